#pragma once

#include "app/output/FramePumpClock.h"
#include "capture/video/FrameStore.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kb {

class FrameScaler;
class NDIRuntime;
class NDISender;

// Sends the newest frame of one frame store as the NDI stream "Program" at a set rate,
// scaled to a target size when one is set (none: every picture at its own size).
//
// Threads: run() and stop() on the main thread; tick() on the pump's own clock thread.
// mutex_ guards the fields; presentMutex_ is held by a tick while it sends and by run()
// and stop() for their whole work (taken before mutex_), so the sender is never stopped
// or destroyed under a send. Without a runtime (or when the sender does not start) there
// is neither sender nor clock, and the next run() tries again.
class NDIFramePump {
public:
    static constexpr const char* kStreamName = "Program";

    // Over the process's runtime, or over `runtime` (which must outlive the pump).
    explicit NDIFramePump(NDIRuntime* runtime = nullptr);
    ~NDIFramePump();
    NDIFramePump(const NDIFramePump&) = delete;
    NDIFramePump& operator=(const NDIFramePump&) = delete;

    // `fps` below 1 counts as 1. `targetSize` none: pictures go at their own size.
    void run(std::shared_ptr<FrameStore> store, double fps, std::optional<std::pair<int, int>> targetSize);
    void stop();
    // One send: the store's newest picture, scaled when needed. The clock calls it.
    void tick();

    bool isSending() const;
    bool hasClock() const;
    long sentCount() const;
    double fps() const;

private:
    NDIRuntime* runtime_;
    std::unique_ptr<FramePumpClock> clock_;
    mutable std::mutex presentMutex_;
    mutable std::mutex mutex_;
    std::shared_ptr<FrameStore> store_;
    double fps_ = 25;
    std::optional<std::pair<int, int>> targetSize_;
    std::shared_ptr<FrameScaler> scaler_;
    std::unique_ptr<NDISender> sender_;
    long sentCount_ = 0;
};

} // namespace kb
