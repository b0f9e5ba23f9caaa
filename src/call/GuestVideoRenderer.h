#pragma once

#include "call/GuestFrameConverter.h"
#include "call/MediaRoomTracks.h"

#include <functional>
#include <optional>

namespace kb {

// Receives one guest's decoded pictures from the room client, converts each to BGRA and
// keeps a running average of the arrival rate: none until the second picture, then the
// first instantaneous rate; after that the gap between pictures is averaged (0.9 × average
// gap + 0.1 × gap) and the rate is its inverse. Averaging gaps rather than rates keeps a
// burst of pictures (network jitter hands several over at once) from reading as thousands
// of pictures a second; a steady stream gives the same figure either way. Gaps shorter
// than 0.1 ms count as 0.1 ms. Pictures that cannot be converted are dropped and not
// counted.
//
// Thread: renderFrame() on the room client's video delivery thread, one call at a time;
// `onFrame` runs there too.
class GuestVideoRenderer : public MediaRoomVideoRenderer {
public:
    static constexpr double kShortestGapSeconds = 0.0001;

    using FrameHandler = std::function<void(const PixelBufferRef& picture, std::optional<double> fps)>;

    // `clock`: host-clock seconds; empty means HostClock::now().
    explicit GuestVideoRenderer(FrameHandler onFrame, std::function<double()> clock = {});

    void renderFrame(const MediaRoomVideoFrame& frame) override;

    // The next running average given the previous one and the gap since the last picture.
    static double nextAverageFPS(std::optional<double> averageFPS, double gapSeconds);

    const GuestFrameConverter& converter() const { return converter_; }

private:
    const FrameHandler onFrame_;
    const std::function<double()> clock_;
    GuestFrameConverter converter_;
    std::optional<double> lastArrival_;
    std::optional<double> averageFPS_;
};

} // namespace kb
