#pragma once

#include "ui/audio/TimelineMoment.h"

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

namespace kb {

class AudioTrack;

// The waveform lane of one track in the audio timeline. While idle it shows the track's
// rolling live waveform (the last 240 peak and RMS values) across the whole lane; while
// recording, the recorded level history in the window of the last 300 seconds
// (TimelineWindow), asked of the track's peak timeline at one value per pixel of the
// drawn width, never whole, with the markers and the dashed sync lines. Envelopes are
// the track's colour (40 % outer, solid RMS), red while it clips; a faint mid-line;
// background (23, 26, 33) in a box with 3-pixel round corners.
//
// The moment (recording or not, the total, markers, sync points) is handed in as a value
// by the host, which redraws the lane with a fresh total every half second; the lane
// redraws itself when the live waveform (only while idle), the clip state or the colour
// changes.
//
// Main thread only; holds the track for its own life. The history is read through the
// timeline's own lock (PeakTimeline::downsampled) and never while painting under it.
class ChannelLaneView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCornerRadius = 3;
    static QColor backgroundColor();

    explicit ChannelLaneView(std::shared_ptr<AudioTrack> track, QWidget* parent = nullptr);
    ChannelLaneView(std::shared_ptr<AudioTrack> track, TimelineMoment moment, QWidget* parent = nullptr);

    const std::shared_ptr<AudioTrack>& track() const { return track_; }
    const TimelineMoment& moment() const { return moment_; }
    void setMoment(TimelineMoment moment);

    // What the next paint asks of the history: (points, start fraction); (0, 0) while
    // idle. For tests and the benchmark.
    struct HistoryRequest {
        std::int64_t points = 0;
        double fromFraction = 0;
        bool operator==(const HistoryRequest&) const = default;
    };
    HistoryRequest historyRequest() const;
    // How many times the history was read (a repaint with the same request reuses it).
    int historyReads() const { return historyReads_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintEnvelopes(QPainter& painter, const std::vector<float>& peaks, const std::vector<float>& rms,
                        double drawWidth) const;
    void paintMarks(QPainter& painter) const;

    const std::shared_ptr<AudioTrack> track_;
    TimelineMoment moment_;
    // The last history read, kept for repaints between the host's ticks (a clip change).
    HistoryRequest cachedRequest_;
    std::int64_t cachedCount_ = -1;
    std::vector<float> cachedPeaks_;
    std::vector<float> cachedRMS_;
    int historyReads_ = 0;
};

} // namespace kb
