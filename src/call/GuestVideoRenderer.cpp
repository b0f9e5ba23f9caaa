#include "call/GuestVideoRenderer.h"

#include "platform/HostClock.h"

#include <algorithm>

namespace kb {

GuestVideoRenderer::GuestVideoRenderer(FrameHandler onFrame, std::function<double()> clock)
    : onFrame_(std::move(onFrame))
    , clock_(std::move(clock))
{
}

double GuestVideoRenderer::nextAverageFPS(std::optional<double> average, double gapSeconds)
{
    const double rate = 1.0 / std::max(gapSeconds, kShortestGapSeconds);
    return average ? *average * 0.9 + rate * 0.1 : rate;
}

void GuestVideoRenderer::renderFrame(const MediaRoomVideoFrame& frame)
{
    PixelBufferRef picture = converter_.convert(frame);
    if (!picture)
        return;
    const double now = clock_ ? clock_() : HostClock::now();
    if (lastArrival_)
        averageFPS_ = nextAverageFPS(averageFPS_, now - *lastArrival_);
    lastArrival_ = now;
    if (onFrame_)
        onFrame_(picture, averageFPS_);
}

} // namespace kb
