#pragma once

#include <QWidget>

#include <memory>

namespace kb {

class AppState;
class DotBadge;
class FrameView;
class ManagedVideoSource;
class RecIndicator;
class SourceArmButton;

// One source in the multiview: its live picture filling the tile at 50 frames per
// second, rounded 6 and framed inside the edge (red, 3 pixels, while on program; gray at
// 35 %, 1 pixel, otherwise), with overlays 7 pixels in from the edges: top left the
// camera badge (a dot, red on program, "CAM <n> – <name>", the arm toggle), top right the
// REC badge while this source is on program and the recorder records, bottom left
// "RECORD" while the recorder records and the source is armed.
//
// A left press anywhere cuts to the source (on the source already on program that
// changes nothing); the arm toggle takes its own presses and never cuts.
//
// Main thread only. The state must outlive the tile.
class MultiviewTileView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPreviewFPS = 50;
    static constexpr int kCornerRadius = 6;
    static constexpr int kOnAirBorderWidth = 3;
    static constexpr double kIdleBorderOpacity = 0.35;
    static constexpr int kOverlayInset = 7;

    MultiviewTileView(AppState& state, std::shared_ptr<ManagedVideoSource> source, int shortcutNumber,
                      QWidget* parent = nullptr);
    ~MultiviewTileView() override;

    const std::shared_ptr<ManagedVideoSource>& source() const { return source_; }
    int shortcutNumber() const { return shortcutNumber_; }
    void setShortcutNumber(int number);
    bool isOnAir() const;

    // "CAM <n> – <name>".
    static QString cameraText(int shortcutNumber, const QString& name);

    const FrameView& preview() const { return *preview_; }
    SourceArmButton& armButton() const { return *arm_; }
    const DotBadge& cameraBadge() const { return *camera_; }
    bool isRecordBadgeShown() const;
    bool isRecIndicatorShown() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refresh();
    void layoutOverlays();

    AppState& state_;
    const std::shared_ptr<ManagedVideoSource> source_;
    int shortcutNumber_;
    FrameView* preview_ = nullptr;
    DotBadge* camera_ = nullptr;
    SourceArmButton* arm_ = nullptr;
    DotBadge* record_ = nullptr;
    RecIndicator* rec_ = nullptr;
};

} // namespace kb
