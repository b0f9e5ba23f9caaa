#pragma once

#include "app/output/FramePumpClock.h"
#include "capture/video/FrameStore.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace kb {

class DLDevice;
class FrameScaler;

// Shows the newest frame of one frame store on one DeckLink card's output, scaled to the
// output size, at a set rate. Holds the card for its whole life.
//
// run() opens the output (again) only when the size changes or the rate moves by more
// than 0.01; a failed open is kept in lastError() and logged, and a later run() with the
// same size and rate tries again.
//
// Threads: run() and stop() on the main thread; tick() on the pump's own clock thread.
// mutex_ guards the fields; presentMutex_ is held by a tick while it shows a picture and
// by run() and stop() for their whole work (taken before mutex_), so the output is never
// closed under a picture being shown.
class DeckLinkFramePump {
public:
    explicit DeckLinkFramePump(std::shared_ptr<DLDevice> device);
    ~DeckLinkFramePump();
    DeckLinkFramePump(const DeckLinkFramePump&) = delete;
    DeckLinkFramePump& operator=(const DeckLinkFramePump&) = delete;

    const std::shared_ptr<DLDevice>& device() const { return device_; }

    // `fps` below 1 counts as 1; width and height are the output size in pixels.
    void run(std::shared_ptr<FrameStore> store, double fps, int width, int height);
    void stop();
    void tick();

    bool outputStarted() const;
    std::optional<QString> lastError() const;
    long framesShown() const;
    bool hasClock() const;

private:
    // Under both locks.
    void startOutput();
    void closeOutput();

    const std::shared_ptr<DLDevice> device_;
    std::unique_ptr<FramePumpClock> clock_;
    mutable std::mutex presentMutex_;
    mutable std::mutex mutex_;
    std::shared_ptr<FrameStore> store_;
    double fps_ = 25;
    int width_ = 1920;
    int height_ = 1080;
    std::shared_ptr<FrameScaler> scaler_;
    bool outputStarted_ = false;
    long framesShown_ = 0;
    std::optional<QString> lastError_;
};

} // namespace kb
