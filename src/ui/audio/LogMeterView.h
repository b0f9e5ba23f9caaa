#pragma once

#include "ui/audio/MeterCanvas.h"

#include <QWidget>

#include <memory>

namespace kb {

class AudioTrack;

// A mixer strip's meter (MeterCanvas) following one track: its left (or mono) peak, for
// a stereo track also its right peak, and its clip state. A meter value the engine posts
// repaints only the segments whose look it changes (nothing when it lights the same
// segments), and nothing outside this widget.
//
// Main thread only; holds the track for its own life.
class LogMeterView final : public QWidget {
    Q_OBJECT
public:
    explicit LogMeterView(std::shared_ptr<AudioTrack> track, QWidget* parent = nullptr);

    // The strip's dimming, applied while painting (an effect over the strip would
    // repaint all of it with every meter value).
    void setOpacity(double opacity);
    // The solid colour behind the meter where its host draws it; valid: the meter paints
    // it first and is opaque, so a new level repaints the meter alone, nothing under it.
    // Invalid (the default): the host shows through.
    void setBackdrop(const QColor& colour);
    const MeterCanvas& canvas() const { return canvas_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the meter shows for the track's values now.
    struct Look {
        int columns = 1;
        int lit[2] = {0, 0};
        bool clipping = false;
        bool operator==(const Look& other) const
        {
            return columns == other.columns && lit[0] == other.lit[0] && lit[1] == other.lit[1]
                   && clipping == other.clipping;
        }
    };
    Look currentLook() const;
    // Asks for a repaint of what changed since the look last asked for.
    void followTrack();

    const std::shared_ptr<AudioTrack> track_;
    Look shown_;
    MeterCanvas canvas_;
    double opacity_ = 1;
    QColor backdrop_;
};

} // namespace kb
