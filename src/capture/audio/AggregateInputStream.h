#pragma once

#include "capture/audio/AudioClockEstimator.h"
#include "capture/audio/DriftCompensatedFeed.h"
#include "platform/audio/AudioSystem.h"

#include <atomic>
#include <memory>
#include <vector>

namespace kb {

// The input stream of a private aggregate: several devices delivered as one widened
// input. The first device is the clock master: every delivered buffer is one buffer of
// the master, at its rate and length, with its channels first; each further device's
// channels follow in order, resampled onto the master's timeline by a
// DriftCompensatedFeed so that sound captured at the same host time lands in the same
// frame on every channel.
//
// To have every device's sound for a moment before delivering it, the aggregate holds
// the master's frames back by two buffers; the stamp of a delivered buffer is the host
// time of its first frame, so the delay is visible to nobody who uses the stamps.
//
// Callbacks run on the master's audio thread. A failure of any device (it vanished)
// is reported once through the request's error handler; channels of a device that has
// stopped delivering are silence.
class AggregateInputStream final : public AudioStream {
public:
    struct SubDevice {
        AudioDeviceDescription device; // input scope
        bool compensateDrift = true;   // ignored for the first (master) device
    };

    static AudioResult<std::unique_ptr<AudioStream>> open(AudioSystem& system, const std::vector<SubDevice>& devices,
                                                          AudioInputRequest request);
    ~AggregateInputStream() override;

    std::optional<Error> start() override;
    void stop() override;
    bool isRunning() const override { return running_.load(); }
    int channelCount() const override { return deliveredChannels_; }
    double sampleRate() const override { return masterRate_; }
    int framesPerBuffer() const override { return frames_; }

    // The feed of sub-device `index` (1 = the first after the master), for diagnostics.
    const DriftCompensatedFeed* feed(int index) const;

    // Master frames held back before delivery.
    int latencyFrames() const { return 2 * frames_; }

private:
    AggregateInputStream() = default;
    void onMasterBuffer(const AudioInputBuffer& buffer);
    void reportError(const Error& error);

    struct Slave {
        std::unique_ptr<DriftCompensatedFeed> feed;
        std::unique_ptr<AudioStream> stream;
        int firstChannel = 0;
        int channels = 0;
    };

    std::unique_ptr<AudioStream> master_;
    std::vector<Slave> slaves_;
    int masterChannels_ = 0;
    int totalChannels_ = 0;
    int deliveredChannels_ = 0;
    double masterRate_ = 0;
    int frames_ = 0;
    AudioInputCallback onBuffer_;
    AudioStreamErrorHandler onError_;
    std::atomic<bool> errorReported_{false};
    std::atomic<bool> running_{false};

    // Master thread only.
    std::unique_ptr<AudioClockEstimator> masterClock_;
    std::vector<float> delay_; // masterChannels_ × delayCapacity_ frames
    std::int64_t delayCapacity_ = 0;
    std::int64_t masterFrames_ = 0;
    std::vector<float> output_;
    std::vector<float*> outputPointers_;
};

} // namespace kb
