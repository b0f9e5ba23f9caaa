#pragma once

#include "platform/audio/AudioBufferOps.h"
#include "platform/audio/AudioSystem.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

struct _snd_pcm; // NOLINT(bugprone-reserved-identifier): ALSA's own type name

namespace kb::alsa {

// What a stream is opened with, already checked against the device.
struct StreamSetup {
    QString pcmName;
    QString deviceName;
    AudioScope scope = AudioScope::input;
    int deviceChannels = 0; // the PCM always runs its widest channel count
    int channels = 0;       // delivered (input) or rendered source channels (output)
    double sampleRate = 0;
    int framesPerBuffer = 1024;
    int preferredBits = 0;  // from setPhysicalFormat(); 0 = widest available
    std::vector<int> channelMap; // output: one entry per device channel
    AudioInputCallback onBuffer;
    AudioRenderCallback onRender;
    AudioStreamErrorHandler onError;
};

// One ALSA PCM opened for capture or playback, serviced by a thread of its own that
// polls the PCM (so stop() never waits longer than one poll interval) and converts
// between the device's interleaved format and planar float.
class AlsaStream final : public AudioStream {
public:
    static AudioResult<std::unique_ptr<AudioStream>> open(StreamSetup setup);
    ~AlsaStream() override;

    std::optional<Error> start() override;
    void stop() override;
    bool isRunning() const override { return running_.load(); }
    int channelCount() const override { return setup_.channels; }
    double sampleRate() const override { return setup_.sampleRate; }
    int framesPerBuffer() const override { return setup_.framesPerBuffer; }

private:
    AlsaStream(StreamSetup setup, _snd_pcm* pcm, AudioBufferOps::SampleLayout layout, long periodFrames);

    void runCapture();
    void runPlayback();
    // Brings the PCM back after an overrun, underrun or suspend; false (with the error
    // reported) when the device is gone or broken.
    bool recover(long status);
    void fail(long status);

    StreamSetup setup_;
    _snd_pcm* pcm_ = nullptr;
    AudioBufferOps::SampleLayout layout_;
    long periodFrames_ = 0;
    std::vector<unsigned char> raw_;
    std::vector<float> planar_;
    std::vector<float*> pointers_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::thread thread_;
};

} // namespace kb::alsa
