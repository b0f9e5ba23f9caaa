#pragma once

#include <QWidget>

namespace kb {

class SessionPlayback;

// The seek bar of a session being played back: 22 pixels high over the width given; a
// dark rounded track, the played part in the accent at 28 %, a white tick at each sync
// point, a tick in its colour at each marker (over the sync ticks) and the playhead.
// Pressing anywhere on the bar, and dragging, seeks to the time under the pointer,
// unclamped (the player clamps), also when the pointer has left the bar.
//
// Hovering a marker's tick shows the marker's name, as plain text; elsewhere the bar
// explains itself.
//
// Main thread only; the player must outlive the view.
class PlaybackScrubberView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 22;
    static constexpr double kCornerRadius = 4;
    static constexpr double kSyncTickWidth = 1.5;
    static constexpr double kMarkerTickWidth = 3;
    static constexpr double kPlayheadWidth = 2;
    // How far beside a marker's tick the pointer still shows its name.
    static constexpr double kMarkerHoverSlack = 2;

    explicit PlaybackScrubberView(SessionPlayback& player, QWidget* parent = nullptr);

    // The seconds a press at `x` pixels from the bar's left edge asks for: length × x /
    // width, with a length not yet known (or not a number) taken as 0, so such a press
    // asks for 0; 0 on a bar of no width.
    double seekTarget(double x) const;
    // The tooltip at `position`: the topmost marker under it (by name, as plain text
    // made safe for rich-text display), else the bar's own help.
    QString toolTipAt(QPointF position) const;

    QSize sizeHint() const override { return {400, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // The drawing length: the player's length, at least 0.001 s.
    double drawingDuration() const;
    // The index of the topmost marker whose tick lies under `x`, or -1.
    int markerAt(double x) const;

    SessionPlayback& player_;
};

} // namespace kb
