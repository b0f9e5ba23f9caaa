/*
 * Maps a recording's running time onto a lane that is 300 seconds wide. TimelineWindow::of() turns
 * the total and the lane width into a window; x() then places times in it, while historyPoints()
 * and historyFraction() size and locate the slice of peaks to request. RulerTicks works from the
 * same window and the same x(), so ruler marks line up with what the lanes draw.
 */
#include "ui/audio/TimelineWindow.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kb {

TimelineWindow TimelineWindow::of(double totalSeconds, double width)
{
    const double total = std::isfinite(totalSeconds) ? totalSeconds : 0;
    TimelineWindow window;
    window.width = std::isfinite(width) ? std::max(0.0, width) : 0;
    // At 600 pixels, a total of 150 s gives start 0, span 150 and drawWidth 300; a total of 400 s
    // gives start 100, span 300 and drawWidth 600.
    window.startSeconds = total - kLengthSeconds > 0 ? total - kLengthSeconds : 0;
    window.spanSeconds = std::max(total - window.startSeconds, kMinimumSpanSeconds);
    window.drawWidth = window.width * std::min(1.0, window.spanSeconds / kLengthSeconds);
    return window;
}

double TimelineWindow::x(double seconds) const
{
    return width * (seconds - startSeconds) / kLengthSeconds;
}

std::int64_t TimelineWindow::historyPoints() const
{
    return static_cast<std::int64_t>(std::trunc(drawWidth));
}

double TimelineWindow::historyFraction(double startSeconds, double totalSeconds)
{
    if (!std::isfinite(totalSeconds) || !(totalSeconds > 0))
        return 0;
    return startSeconds / totalSeconds;
}

namespace RulerTicks {

double step(double windowSeconds)
{
    constexpr std::array<double, 12> kSteps{1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1200, 1800};
    for (const double candidate : kSteps)
        if (windowSeconds / candidate <= 10)
            return candidate;
    return 3600;
}

std::vector<RulerTick> ticks(const TimelineWindow& window)
{
    const double every = step();
    const double end = window.startSeconds + TimelineWindow::kLengthSeconds;
    std::vector<RulerTick> out;
    // A start of 100 s with a step of 30 puts the first tick at 30 * ceil(3.33) = 120.
    for (double t = every * std::ceil(window.startSeconds / every); t <= end; t += every)
        out.push_back({t, window.x(t), label(t)});
    return out;
}

QString label(double seconds)
{
    const auto whole = static_cast<long long>(std::floor(std::max(0.0, seconds)));
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

} // namespace RulerTicks
} // namespace kb
