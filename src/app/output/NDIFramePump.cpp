/*
 * Feeds an NDI sender from a clock thread that picks up the store's latest frame at each tick.
 * run() may be called repeatedly to swap the store, rate or target size while the sender stays up;
 * stop() ends the sender and the clock together. A tick copies the shared state under mutex_ and
 * does the scaling and sending with only presentMutex_ held.
 */
#include "app/output/NDIFramePump.h"

#include "capture/video/ndi/NDISender.h"
#include "log/Log.h"
#include "platform/FrameScaler.h"

#include <QString>

namespace kb {

NDIFramePump::NDIFramePump(NDIRuntime* runtime)
    : runtime_(runtime)
{
}

NDIFramePump::~NDIFramePump()
{
    // Joins the clock's thread while the mutexes and other fields its handler uses still exist.
    stop();
}

void NDIFramePump::run(std::shared_ptr<FrameStore> store, double fps, std::optional<std::pair<int, int>> targetSize)
{
    std::lock_guard present(presentMutex_);
    std::lock_guard lock(mutex_);
    store_ = std::move(store);
    fps_ = fps <= 1 ? 1.0 : fps;
    // The scaler is tied to one target size, so it is dropped only when that changes, including a
    // change to or from none.
    if (targetSize != targetSize_) {
        targetSize_ = targetSize;
        scaler_.reset();
    }
    // A running sender is kept, so a new rate or size does not restart the stream. One that fails
    // to start is dropped with the local pointer, leaving sender_ empty for the next attempt.
    if (!sender_) {
        auto sender = std::make_unique<NDISender>(QString::fromLatin1(kStreamName), runtime_);
        if (sender->start())
            sender_ = std::move(sender);
    }
    // A clock is created only once there is a sender, and stop() drops both, so an existing clock
    // implies a sender.
    if (clock_) {
        clock_->reschedule(fps_);
    } else if (sender_) {
        clock_ = std::make_unique<FramePumpClock>("kb.ndi-pump");
        clock_->start(fps_, [this] { tick(); });
    }
}

void NDIFramePump::stop()
{
    std::unique_ptr<FramePumpClock> clock;
    {
        std::lock_guard present(presentMutex_);
        std::lock_guard lock(mutex_);
        clock = std::move(clock_);
        if (clock)
            clock->cancel();
        if (sender_) {
            sender_->stop();
            sender_.reset();
        }
        store_.reset();
        scaler_.reset();
    }
    // Dropping the clock joins its thread, so it happens outside the locks: a tick that
    // waited for them finds no sender and returns.
    clock.reset();
}

void NDIFramePump::tick()
{
    std::lock_guard present(presentMutex_);
    std::optional<VideoFrame> frame;
    NDISender* sender = nullptr;
    double fps = 0;
    std::shared_ptr<FrameScaler> scaler;
    std::optional<std::pair<int, int>> target;
    {
        std::lock_guard lock(mutex_);
        if (store_)
            frame = store_->latest();
        // The raw pointer stays valid after mutex_ is released, because only stop() destroys the
        // sender and it needs presentMutex_, which this tick holds.
        sender = sender_.get();
        fps = fps_;
        target = targetSize_;
        scaler = scaler_;
    }
    if (!frame || !frame->pixelBuffer || !sender)
        return;

    PixelBufferRef picture = frame->pixelBuffer;
    // With a target of 1280x720, a 1920x1080 picture is scaled and a 1280x720 one goes out as it
    // is.
    if (target && (picture->width() != target->first || picture->height() != target->second)) {
        if (!scaler) {
            scaler = std::make_shared<FrameScaler>(target->first, target->second);
            std::lock_guard lock(mutex_);
            scaler_ = scaler;
        }
        PixelBufferRef scaled = scaler->scale(*picture);
        // A picture that could not be scaled is skipped and not counted; the next tick tries
        // again.
        if (!scaled)
            return;
        picture = std::move(scaled);
    }
    sender->sendPixelBuffer(picture, fps);

    long count = 0;
    {
        std::lock_guard lock(mutex_);
        count = ++sentCount_;
    }
    // Logs sends 1, 500, 1000 and so on. The count carries on across stop() and run(), so the
    // first-send message appears once per pump.
    if (count == 1 || count % 500 == 0)
        qCInfo(Log::video, "NDI-pumpe: %ld frames sendt", count);
}

bool NDIFramePump::isSending() const
{
    std::lock_guard lock(mutex_);
    return sender_ && sender_->isActive();
}

bool NDIFramePump::hasClock() const
{
    std::lock_guard lock(mutex_);
    return clock_ != nullptr;
}

long NDIFramePump::sentCount() const
{
    std::lock_guard lock(mutex_);
    return sentCount_;
}

double NDIFramePump::fps() const
{
    std::lock_guard lock(mutex_);
    return fps_;
}

} // namespace kb
