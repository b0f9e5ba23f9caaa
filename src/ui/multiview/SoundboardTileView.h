#pragma once

#include "ui/multiview/SoundboardTileModel.h"

#include <QTimer>
#include <QWidget>

class QLabel;

namespace kb {

class DotBadge;
class SoundboardTileProgressView;

// The multiview's last tile while the studio has a soundboard track and the setting asks
// for it: on the canvas colour, rounded 6 and framed by a 1-pixel gray line at 35 %, a
// centred column 14 pixels in from the sides holding "–" (title 2, bold, secondary) while
// nothing plays, or the sound's name (title 3, bold, one line) over its progress (at most
// 220 wide); top left the "SOUNDBOARD" badge with a dot in the soundboard accent while a
// sound plays, gray otherwise. "SOUNDBOARD" and "–" are not translated. No click action.
//
// It reads its model when made, every second while shown and on refresh().
//
// Main thread only.
class SoundboardTileView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCornerRadius = 6;
    static constexpr double kBorderOpacity = 0.35;
    static constexpr int kSidePadding = 14;
    static constexpr int kColumnSpacing = 8;
    static constexpr int kMaximumProgressWidth = 220;
    static constexpr int kOverlayInset = 7;
    static constexpr int kRefreshMs = 1000;

    explicit SoundboardTileView(SoundboardTileModel model, QWidget* parent = nullptr);
    ~SoundboardTileView() override;

    const SoundboardTileContent& content() const { return content_; }
    // Reads the model again and shows what it gives.
    void refresh();

    const QLabel& titleLabel() const { return *title_; }
    const DotBadge& badge() const { return *badge_; }
    // The progress of the playing sound; null while nothing plays.
    SoundboardTileProgressView* progressView() const { return progress_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void display(const SoundboardTileContent& content);
    bool displayed_ = false;
    void layoutContent();

    SoundboardTileModel model_;
    SoundboardTileContent content_;
    QLabel* title_ = nullptr;
    SoundboardTileProgressView* progress_ = nullptr;
    DotBadge* badge_ = nullptr;
    QTimer timer_;
};

} // namespace kb
