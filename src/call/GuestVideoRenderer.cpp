/*
 * Conversion comes before the clock reading, so a dropped picture leaves the last arrival and the
 * average as they were and the next gap spans the loss.
 */
#include "call/GuestVideoRenderer.h"

#include "platform/HostClock.h"

#include <algorithm>

namespace kb {

GuestVideoRenderer::GuestVideoRenderer(FrameHandler onFrame, std::function<double()> clock)
    : onFrame_(std::move(onFrame))
    , clock_(std::move(clock))
{
}

double GuestVideoRenderer::nextAverageFPS(std::optional<double> averageFPS, double gapSeconds)
{
    const double gap = std::max(gapSeconds, kShortestGapSeconds);
    if (!averageFPS || !(*averageFPS > 0))
        return 1.0 / gap;
    const double averageGap = 1.0 / *averageFPS;
    // At 30 pictures a second, a gap of 0.1 s gives 0.03 + 0.01 = 0.04 s, so the rate reads 25.
    return 1.0 / (averageGap * 0.9 + gap * 0.1);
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
