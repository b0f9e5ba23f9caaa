/*
 * Drives one card's output from a clock thread that picks up the store's latest frame at each
 * tick. run() sets the size and rate, opens the output and starts or retimes the clock; stop()
 * undoes all of it. Each tick copies the shared state under mutex_, then scales and shows the
 * picture with only presentMutex_ held, so the getters need not wait for the card.
 */
#include "app/output/DeckLinkFramePump.h"

#include "capture/video/decklink/DLDevice.h"
#include "log/Log.h"
#include "platform/FrameScaler.h"

#include <cmath>

namespace kb {

DeckLinkFramePump::DeckLinkFramePump(std::shared_ptr<DLDevice> device)
    : device_(std::move(device))
{
}

DeckLinkFramePump::~DeckLinkFramePump()
{
    // The clock's handler captures this, and clock_ is declared before the mutexes, so it would
    // outlive them in member destruction; its thread has to be joined here first.
    stop();
}

void DeckLinkFramePump::run(std::shared_ptr<FrameStore> store, double fps, int width, int height)
{
    std::lock_guard present(presentMutex_);
    std::lock_guard lock(mutex_);
    store_ = std::move(store);
    const double rate = fps <= 1 ? 1.0 : fps;
    // Stays true for a change of size. At an unchanged size, going from 25 to 29.97 reopens the
    // output, while 25 to 25.005 keeps it open and only retimes the clock.
    bool reopen = true;
    if (width == width_ && height == height_) {
        const double previous = fps_;
        fps_ = rate;
        reopen = std::abs(previous - fps) > 0.01;
    } else {
        fps_ = rate;
        width_ = width;
        height_ = height;
    }
    if (reopen) {
        // A scaler is built for one output size; the next tick that needs one builds it for the
        // new size.
        scaler_.reset();
        closeOutput();
    }
    // Also reached without a reopen: on a first run with the default 1920x1080 at 25, and after an
    // earlier open that failed.
    if (!outputStarted_) {
        startOutput();
        if (!outputStarted_)
            return; // a clock that exists keeps firing and shows nothing
    }
    if (clock_) {
        clock_->reschedule(fps_);
    } else {
        clock_ = std::make_unique<FramePumpClock>("kb.decklink-pump");
        clock_->start(fps_, [this] { tick(); });
    }
}

void DeckLinkFramePump::stop()
{
    std::unique_ptr<FramePumpClock> clock;
    {
        std::lock_guard present(presentMutex_);
        std::lock_guard lock(mutex_);
        // From here hasClock() is false. A second stop() finds no clock and a closed output, and
        // does nothing more.
        clock = std::move(clock_);
        if (clock)
            clock->cancel();
        closeOutput();
        store_.reset();
        scaler_.reset();
    }
    // Joining the clock's thread outside the locks: a tick that waited for them finds
    // the output closed and returns.
    clock.reset();
}

void DeckLinkFramePump::startOutput()
{
    if (const auto error = device_->startOutput(width_, height_, fps_)) {
        lastError_ = error->message;
        qCCritical(Log::video, "DeckLink-output kunne ikke starte: %s", qUtf8Printable(*lastError_));
        return;
    }
    outputStarted_ = true;
    lastError_.reset();
}

void DeckLinkFramePump::closeOutput()
{
    // Keeps stopOutput() paired with a successful startOutput().
    if (!outputStarted_)
        return;
    device_->stopOutput();
    outputStarted_ = false;
}

void DeckLinkFramePump::tick()
{
    // Held to the end of the tick, so run() cannot change the size between the copy below and the
    // storing of a new scaler.
    std::lock_guard present(presentMutex_);
    std::optional<VideoFrame> frame;
    int width = 0;
    int height = 0;
    bool started = false;
    std::shared_ptr<FrameScaler> scaler;
    {
        std::lock_guard lock(mutex_);
        if (store_)
            frame = store_->latest();
        width = width_;
        height = height_;
        started = outputStarted_;
        scaler = scaler_;
    }
    if (!started || !frame || !frame->pixelBuffer)
        return;

    PixelBufferRef picture = frame->pixelBuffer;
    if (picture->width() != width || picture->height() != height) {
        if (!scaler) {
            scaler = std::make_shared<FrameScaler>(width, height);
            std::lock_guard lock(mutex_);
            scaler_ = scaler;
        }
        PixelBufferRef scaled = scaler->scale(*picture);
        if (!scaled)
            return;
        picture = std::move(scaled);
    }
    device_->displayFrame(*picture);

    long count = 0;
    {
        std::lock_guard lock(mutex_);
        // Counts over the pump's whole life; neither run() nor stop() resets it.
        count = ++framesShown_;
    }
    // At 25 frames per second the interval is 40 ms, so this logs about every 20 seconds.
    if (count % 500 == 0)
        qCInfo(Log::video, "DeckLink-pumpe (%s): %ld frames vist", qUtf8Printable(device_->displayName()), count);
}

bool DeckLinkFramePump::outputStarted() const
{
    std::lock_guard lock(mutex_);
    return outputStarted_;
}

std::optional<QString> DeckLinkFramePump::lastError() const
{
    std::lock_guard lock(mutex_);
    return lastError_;
}

long DeckLinkFramePump::framesShown() const
{
    std::lock_guard lock(mutex_);
    return framesShown_;
}

bool DeckLinkFramePump::hasClock() const
{
    std::lock_guard lock(mutex_);
    return clock_ != nullptr;
}

} // namespace kb
