#pragma once

#include "capture/audio/AudioClockEstimator.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

struct SwrContext;

namespace kb {

// Brings one sub-device of the private aggregate into the clock master's timeline.
//
// The sub-device's thread push()es its buffers; they go into a ring (its own short lock,
// held only to copy) together with a filtered map of its frames to host time. The
// master's thread pull()s exactly the frames that line up with a given host time at the
// master's rate: libswresample converts the rate, and its compensation
// (swr_set_compensation) stretches or squeezes the stream by a few parts per million so
// that the position of the next output frame follows the host time the master asks for.
// Feed-forward uses the two estimated clock rates; a proportional term removes the
// remaining position error over about two seconds. Errors beyond 20 ms (start, a
// stalled device) are corrected at once by skipping input or inserting silence.
//
// prepare() allocates everything (call it off the audio threads); push() and pull()
// then never allocate.
class DriftCompensatedFeed {
public:
    struct Config {
        int channels = 0;
        double inputRate = 0;        // the sub-device stream's nominal rate, Hz
        int inputFramesPerBuffer = 0;
        double outputRate = 0;       // the master's nominal rate, Hz
        int maxOutputFrames = 0;     // the longest pull()
        bool compensateDrift = true; // false: nominal ratio only (jumps when off by 20 ms)
    };

    explicit DriftCompensatedFeed(const Config& config);
    ~DriftCompensatedFeed();
    DriftCompensatedFeed(const DriftCompensatedFeed&) = delete;
    DriftCompensatedFeed& operator=(const DriftCompensatedFeed&) = delete;

    // Sets up the resampler; false when libswresample refuses the format.
    bool prepare();

    // Sub-device thread: one buffer of `frames` frames per channel, stamped `hostSeconds`.
    void push(const float* const* channels, int frames, double hostSeconds);

    // Master thread: fills `frames` frames into out[0 .. channels-1], the sound that the
    // sub-device captured from host time `hostSeconds` on, at `masterFramesPerSecond`.
    // Frames it does not have (yet) are silence.
    void pull(float* const* out, int frames, double hostSeconds, double masterFramesPerSecond);

    const Config& config() const { return config_; }

    // The position error measured by the last pull(), in seconds: positive when the
    // sub-device's channels carried later sound than the master's at the same frame.
    double lastErrorSeconds() const { return lastErrorSeconds_.load(std::memory_order_relaxed); }
    // The compensation applied by the last pull(), in parts per million.
    double lastCompensationPpm() const { return lastCompensationPpm_.load(std::memory_order_relaxed); }
    // Frames of silence given out because input was missing, and hard corrections made.
    std::int64_t underrunFrames() const { return underrunFrames_.load(std::memory_order_relaxed); }
    std::int64_t resyncs() const { return resyncs_.load(std::memory_order_relaxed); }

private:
    std::int64_t readRaw(int frames); // ring → rawScratch_, returns frames read
    void skipRaw(std::int64_t frames);
    double swrDelayFrames() const;
    void fillFifo(int wanted);
    void takeFifo(float* const* out, int offset, int frames);

    Config config_;
    SwrContext* swr_ = nullptr;

    // The ring of pushed frames, by absolute sub-device frame index.
    mutable std::mutex ringMutex_;
    std::vector<float> ring_;
    std::int64_t ringCapacity_ = 0;
    std::int64_t ringRead_ = 0;
    std::int64_t ringWrite_ = 0;
    AudioClockEstimator estimator_;
    AudioClockEstimator::Snapshot clock_;
    bool clockValid_ = false;

    // Master-thread state.
    std::vector<float> rawScratch_;
    std::vector<const float*> rawPointers_;
    std::vector<float> fifo_;
    std::vector<float*> fifoPointers_;
    int fifoCapacity_ = 0;
    int fifoFrames_ = 0;
    std::int64_t fed_ = 0; // next sub-device frame to go into the resampler
    bool started_ = false;
    double advance_ = 1; // input frames per output frame, as last set

    std::atomic<double> lastErrorSeconds_{0};
    std::atomic<double> lastCompensationPpm_{0};
    std::atomic<std::int64_t> underrunFrames_{0};
    std::atomic<std::int64_t> resyncs_{0};
};

} // namespace kb
