#pragma once

#include "call/fake/FakeRemoteTracks.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kb {

// The pictures and sound of the fake call's scripted guest, sent in real time on a thread
// of its own into the guest's tracks of the fake room, as a room client's delivery
// threads would: BGRA pictures of colour bars with a sliding white square, and a sine
// tone as mono 32-bit float in 10 ms buffers; the pictures one by one or in bursts.
//
// Made and destroyed on one thread (the main thread); the destructor stops the thread
// before it returns, so nothing is delivered afterwards.
class FakeGuestFeed {
public:
    struct Options {
        int width = 1280;
        int height = 720;
        double fps = 25;
        // Pictures go out this many at a time, each group when its last picture is due,
        // as a congested network hands them over.
        int burst = 1;
        double toneHz = 440;
        float toneAmplitude = 0.5f; // peak, full scale 1
        double sampleRate = 48'000; // Hz
    };

    FakeGuestFeed(std::shared_ptr<FakeRemoteVideoTrack> video, std::shared_ptr<FakeRemoteAudioTrack> audio,
                  Options options);
    ~FakeGuestFeed();
    FakeGuestFeed(const FakeGuestFeed&) = delete;
    FakeGuestFeed& operator=(const FakeGuestFeed&) = delete;

    // Picture `index` into `bgra` (width × height × 4 bytes, rows packed): the bars, and
    // the square at the place it has `index` pictures in at `fps` (one crossing a second).
    static void drawPicture(std::vector<std::uint8_t>& bgra, int width, int height, std::int64_t index, double fps);

private:
    void run();
    void sendPicture(std::int64_t index, std::vector<std::uint8_t>& bgra) const;
    void sendSound(std::int64_t firstFrame, std::vector<float>& samples) const;

    const std::shared_ptr<FakeRemoteVideoTrack> video_;
    const std::shared_ptr<FakeRemoteAudioTrack> audio_;
    const Options options_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace kb
