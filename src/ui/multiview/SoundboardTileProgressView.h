#pragma once

#include "capture/audio/SoundboardRenderer.h"

#include <QColor>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace kb {

// The progress of the playing sound inside the multiview's soundboard tile, two lines:
// the time left ("-0:25", 15-pixel bold monospaced, secondary colour) with the "repeat"
// symbol after it for a looping sound (help "Loop: remaining time of the current pass"),
// and under it a 3-pixel bar over the full width: a white capsule at 12 % and, from the
// left, the accent capsule, progress × width wide but never narrower than 2 pixels.
//
// It reads the renderer's snapshot when made and again every second while shown; a
// snapshot of another sound counts as nothing playing (progress 0, "–:––").
//
// Main thread only.
class SoundboardTileProgressView final : public QWidget {
    Q_OBJECT
public:
    using Snapshot = SoundboardRenderer::PlayingSnapshot;
    using SnapshotReader = std::function<std::optional<Snapshot>()>;

    static constexpr int kRefreshMs = 1000;
    static constexpr int kLineSpacing = 6;
    static constexpr int kLabelSpacing = 5;
    static constexpr int kBarHeight = 3;
    static constexpr double kMinimumFillWidth = 2;
    static constexpr int kLabelPixelSize = 15;

    SoundboardTileProgressView(const QUuid& soundID, const QColor& accent, bool loop, SnapshotReader snapshot,
                               QWidget* parent = nullptr);

    // positionFrames / totalFrames, at most 1; 0 without a snapshot or a length.
    static double progress(const std::optional<Snapshot>& snapshot);

    const QUuid& soundID() const { return soundID_; }
    bool isLooping() const { return loop_; }
    void setSound(const QUuid& soundID, const QColor& accent, bool loop);
    double currentProgress() const { return progress_; }
    QString remainingText() const { return remaining_; }
    // The accent capsule's width at the current size.
    double fillWidth() const;
    bool isTicking() const { return timer_.isActive(); }
    // Reads the snapshot and redraws, as each tick does.
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int labelHeight() const;
    QRectF repeatRect() const;

    QUuid soundID_;
    QColor accent_;
    bool loop_ = false;
    SnapshotReader snapshot_;
    double progress_ = 0;
    QString remaining_;
    QTimer timer_;
};

} // namespace kb
