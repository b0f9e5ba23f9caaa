#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace kb {

// The horizontal scale the lanes and the ruler share while recording: the last 300
// seconds of the recording across the lane's width. During the first five minutes the
// drawn history grows from the left edge (drawWidth < width); afterwards it fills the
// lane and scrolls, the right edge being the present moment.
//
// Pure values; a total that is not finite counts as 0.
struct TimelineWindow {
    static constexpr double kLengthSeconds = 300;
    static constexpr double kMinimumSpanSeconds = 0.001;

    double width = 0;                        // the lane's width, pixels
    double startSeconds = 0;                 // the window's left edge, seconds since the zero
    double spanSeconds = kMinimumSpanSeconds; // recorded time inside the window
    double drawWidth = 0;                    // pixels of the lane the history covers

    static TimelineWindow of(double totalSeconds, double width);

    // Where time `seconds` lies, in pixels from the lane's left edge.
    double x(double seconds) const;
    // Whether a marker or sync point at `seconds` is drawn (at or after the left edge).
    bool shows(double seconds) const { return seconds >= startSeconds; }

    // What to ask the track's peak timeline for: one value per whole pixel of drawWidth,
    // from the fraction start / T of the history (0 when T is not positive).
    std::int64_t historyPoints() const;
    static double historyFraction(double startSeconds, double totalSeconds);
};

// The ruler's ticks over a window: the first step of 1, 2, 5, 10, 15, 30, 60, 120, 300,
// 600, 1200, 1800 s giving at most ten per window (30 s for the 300-second window; 3600
// if none would), from the first multiple at or after the window's start to its end.
struct RulerTick {
    double seconds = 0;
    double x = 0;
    QString label; // "%d:%02d": whole minutes (not wrapped at 60) and seconds
};

namespace RulerTicks {

double step(double windowSeconds = TimelineWindow::kLengthSeconds);
std::vector<RulerTick> ticks(const TimelineWindow& window);
QString label(double seconds);

} // namespace RulerTicks
} // namespace kb
