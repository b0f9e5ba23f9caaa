#pragma once

#include "capture/video/VideoSource.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace kb::test {

// A delegate that keeps what a source hands over, notes whether two deliveries ever
// overlapped, and can take a while to return (delayMicros) like a slow consumer.
struct FrameCollector final : VideoSourceDelegate {
    void videoSourceDidProduce(VideoSource&, const VideoFrame& frame) override
    {
        if (inFlight.fetch_add(1) != 0)
            overlapped = true;
        {
            std::lock_guard lock(mutex);
            frames.push_back(frame);
        }
        if (delayMicros > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(delayMicros));
        inFlight.fetch_sub(1);
    }
    void videoSourceSignalStateChanged(VideoSource&, const VideoSignalState& state) override
    {
        std::lock_guard lock(mutex);
        states.push_back(state);
    }
    std::size_t frameCount()
    {
        std::lock_guard lock(mutex);
        return frames.size();
    }

    std::mutex mutex;
    std::vector<VideoFrame> frames;
    std::vector<VideoSignalState> states;
    std::atomic<int> inFlight{0};
    std::atomic<bool> overlapped{false};
    int delayMicros = 0;
};

} // namespace kb::test
