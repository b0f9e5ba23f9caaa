#pragma once

#include <QColor>
#include <QWidget>

namespace kb {

// The small vertical level meter of a track header: a bar that fills from the bottom
// over -48…0 dB, red while the track clips or above -6 dB, yellow above -18 dB, green
// below, on black at 60 %, in a rounded box. It takes its whole size from its container.
//
// Main thread only. The opacity lets a dimmed header (an unarmed track) draw the meter at
// its own opacity without an effect over the whole header, which would repaint with
// every meter value.
class LevelMeterView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kFloorDB = -48;
    static constexpr double kCornerRadius = 2;

    explicit LevelMeterView(QWidget* parent = nullptr);

    float level() const { return level_; }
    bool clipping() const { return clipping_; }
    // `level` is a linear peak (0…1); one that is not finite fills nothing.
    void setLevel(float level, bool clipping);
    void setOpacity(double opacity);

    // The filled part of the height, 0…1: (dB + 48) / 48.
    static double fillFraction(float level);
    static QColor fillColor(float level, bool clipping);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float level_ = 0;
    bool clipping_ = false;
    double opacity_ = 1;
};

} // namespace kb
