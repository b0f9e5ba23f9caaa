#pragma once

// Fixtures for the audio engine tests: a manual-clocked virtual studio installed as the
// process's audio system, an audio system wrapper that injects faults, fake sinks, and a
// restart timer stepped by hand.

#include "capture/audio/AudioCallReturnSink.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioDeviceManager.h"
#include "capture/audio/AudioRecordingSink.h"
#include "capture/audio/DelayedCall.h"
#include "platform/UserDefaults.h"
#include "platform/audio/virtual/VirtualAudioSystem.h"

#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace kb::test {

// An AudioSystem over a virtual one, with faults to switch on.
class FaultyAudioSystem final : public AudioSystem {
public:
    explicit FaultyAudioSystem(std::shared_ptr<VirtualAudioSystem> inner);

    std::uint32_t hiddenDevice = 0;      // device() answers none for it (listed all the same)
    std::uint32_t rateless = 0;          // device() reports it without a rate
    QString hiddenAfterListings;         // this UID vanishes from devices() after...
    int listingsBeforeHiding = 0;        // ...this many input listings
    bool throwOnOpen = false;            // openInput() throws std::runtime_error("tap refused")
    bool failStart = false;              // streams refuse to start
    bool hangListings = false;           // devices() blocks until release()

    void release();
    int finishedListings() const { return finishedListings_.load(); }

    QString backendName() const override { return QStringLiteral("faulty"); }
    AudioSystemCapabilities capabilities() const override { return inner_->capabilities(); }
    std::vector<AudioDeviceDescription> devices(AudioScope scope) const override;
    std::optional<AudioDeviceDescription> device(std::uint32_t id, AudioScope scope) const override;
    std::optional<std::uint32_t> defaultDevice(AudioScope scope) const override { return inner_->defaultDevice(scope); }
    std::optional<Error> setPhysicalFormat(std::uint32_t id, AudioScope scope, const AudioStreamFormat& format) override
    {
        return inner_->setPhysicalFormat(id, scope, format);
    }
    AudioResult<std::unique_ptr<AudioStream>> openInput(AudioInputRequest request) override;
    AudioResult<std::unique_ptr<AudioStream>> openOutput(AudioOutputRequest request) override
    {
        return inner_->openOutput(std::move(request));
    }
    int addDeviceChangeListener(DeviceChangeListener listener) override
    {
        return inner_->addDeviceChangeListener(std::move(listener));
    }
    void removeDeviceChangeListener(int token) override { inner_->removeDeviceChangeListener(token); }

private:
    std::shared_ptr<VirtualAudioSystem> inner_;
    mutable std::mutex mutex_;
    mutable std::condition_variable released_;
    bool isReleased_ = false;
    mutable std::atomic<int> listings_{0};
    mutable std::atomic<int> finishedListings_{0};
};

// A manual-clocked virtual studio (device list as KESTRELBLOOM_VIRTUAL_AUDIO writes it)
// installed as the audio system, with a settings store of its own.
struct Studio {
    explicit Studio(const QString& devices, bool faulty = false);
    ~Studio();

    // Moves the virtual clock on in steps of at most one buffer, so buffers arrive as
    // they would in real time.
    void advance(double seconds);
    QString uid(const QString& name) const { return VirtualAudioSystem::uidForName(name); }

    QTemporaryDir dir;
    UserDefaults defaults;
    std::shared_ptr<VirtualAudioSystem> system;
    std::shared_ptr<FaultyAudioSystem> faults; // set when made faulty
    AudioSystem::ScopedOverride installed;
};

// Stores presets as the engine's stored track set-up.
void storeTracks(UserDefaults& defaults, const std::vector<AudioTrackPreset>& presets);
AudioTrackPreset preset(const QString& name, const QString& deviceUID, std::int64_t channel, std::int64_t channels = 1,
                        bool armed = true);

// Remembers what the tap hands over.
class FakeRecordingSink final : public AudioRecordingSink {
public:
    void engineDidCaptureAudio(const AudioInputBuffer& widened,
                               const std::shared_ptr<const AudioMixSnapshot>& controls) override;

    std::atomic<int> calls{0}; // read across threads on the real clock
    int zeroFrameCalls = 0;
    int lastChannels = 0;
    int lastFrames = 0;
    std::vector<std::vector<float>> lastBuffer; // per channel
    // The last kHistoryFrames frames per channel, across buffers (emptied when the
    // channel count changes).
    static constexpr std::size_t kHistoryFrames = 4096;
    std::vector<std::vector<float>> history;
    std::shared_ptr<const AudioMixSnapshot> lastControls;
};

class FakeCallReturnSink final : public AudioCallReturnSink {
public:
    void engineDidMixMinus(const AudioInputBuffer& stereo) override;

    int calls = 0;
    std::vector<float> left;
    std::vector<float> right;
};

// A restart timer on a clock of its own.
class SteppedCall final : public DelayedCall {
public:
    void schedule(double delaySeconds, std::function<void()> work) override;
    void cancel() override;
    bool isPending() const override { return work_ != nullptr; }

    // Moves the clock on and runs the call when it falls due.
    void advance(double seconds);
    int scheduled = 0;

private:
    double now_ = 0;
    double due_ = 0;
    std::function<void()> work_;
};

// The largest absolute sample.
float loudest(const std::vector<float>& samples);

// The amplitude of a sine of `hz` in samples at 48 kHz (0.25 for a virtual device's tone
// of that pitch, near 0 for silence, another pitch or a constant level).
float toneAmplitude(const std::vector<float>& samples, double hz);

// Runs what other threads and the engine itself have posted to the main thread.
void flushMainThread();

// The root mean square of the samples (0 for none).
double rms(const std::vector<float>& samples);

// A ring source that always delivers one level on every channel (the soundboard's
// renderer as the engine sees it).
class ConstantRing final : public AudioRingSource {
public:
    ConstantRing(QString uid, QString name, std::int64_t channels, float level)
        : uid_(std::move(uid)), name_(std::move(name)), channels_(channels), level_(level) {}
    QString uid() const override { return uid_; }
    QString displayName() const override { return name_; }
    std::int64_t channelCount() const override { return channels_; }
    void read(std::int64_t frames, std::span<float* const> channels) override;

private:
    QString uid_, name_;
    std::int64_t channels_;
    float level_;
};

// Fills a network ring with `seconds` of one level on every channel.
void feed(NetworkAudioRing& ring, float level, double seconds = 0.4);

} // namespace kb::test
