#pragma once

#include <QTimer>

#include <chrono>

// Shared set-up of the benchmarks that run views over the studio fixture's real state.
namespace kb {
class AppState;
class AudioCaptureEngine;
} // namespace kb

namespace kb::bench {

// Waits, running events, until the studio has `count` sources and each has a picture;
// false when that took longer than `timeout`.
bool waitForPictures(AppState& studio, int count, std::chrono::seconds timeout);

// Gives every track of the engine new stereo meter values `hz` times a second while it
// runs, as the engine posts them: slow sine waves, different per track.
class MeterFeed {
public:
    MeterFeed(AudioCaptureEngine& engine, int hz);
    void start() { timer_.start(); }
    void stop() { timer_.stop(); }

private:
    void post();

    AudioCaptureEngine& engine_;
    QTimer timer_;
    long tick_ = 0;
};

} // namespace kb::bench
