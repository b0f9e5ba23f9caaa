#pragma once

#include "call/MediaRoom.h"
#include "platform/FrameScaler.h"
#include "platform/PixelBuffer.h"
#include "platform/SerialQueue.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

namespace kb {

// The program picture sent back into the call's room: a buffer-fed video track named
// "program", fed at the program frame rate with the newest program picture scaled to
// 720 lines (aspect kept, width made even; a 720-line picture goes as it is). Ticks
// start at once and the track is published 400 ms later; a failed publish is logged
// and ends the return, the call goes on without it. One per call.
//
// Main thread: the ticks and the provider run there. Scaling (2–4 ms per 1080-line
// picture, every tick at 50 Hz) runs on a worker of the publisher's own, one picture at
// a time: a tick that finds the previous picture still being scaled is skipped and
// counted, so a slow machine sends fewer pictures instead of piling them up.
class CallProgramPublisher : public QObject {
public:
    static constexpr int kReturnHeight = 720;
    static constexpr int kPublishDelayMilliseconds = 400;

    // `fps` at most 1 ticks once a second.
    CallProgramPublisher(std::shared_ptr<MediaRoom> room, double fps, std::function<PixelBufferRef()> frameProvider);
    ~CallProgramPublisher() override;

    // `done` once the track is published or has failed (main thread).
    void start(std::function<void()> done);
    // Stops the ticks and unpublishes the track; `done` once unpublished (main thread).
    void stop(std::function<void()> done);

    // The return width of a picture: width / height × 720 rounded half away from zero,
    // then made even by dropping the remainder modulo 2.
    static int returnWidth(int width, int height);
    int tickIntervalMilliseconds() const;
    // Ticks skipped because the previous picture was still being scaled.
    std::uint64_t skippedTicks() const { return skippedTicks_; }
    // Whether a scaler exists (none while every picture is already 720 lines high).
    bool hasScaler() const { return scaler_ != nullptr; }

private:
    void publish(std::function<void()> done);
    void tick();

    const std::shared_ptr<MediaRoom> room_;
    const std::function<PixelBufferRef()> frameProvider_;
    const double fps_;
    std::shared_ptr<LocalVideoTrack> track_;
    QTimer* timer_ = nullptr;
    std::shared_ptr<const FrameScaler> scaler_;
    std::shared_ptr<std::atomic<bool>> scaling_ = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t skippedTicks_ = 0;
    // Last: destroyed first, so a scale under way finishes before the rest goes.
    std::unique_ptr<SerialQueue> worker_;
};

} // namespace kb
