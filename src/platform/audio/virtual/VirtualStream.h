#pragma once

// Internals of the virtual backend, shared by VirtualAudioSystem.cpp and VirtualStream.cpp.

#include "platform/audio/AudioSystem.h"
#include "platform/audio/virtual/VirtualAudioSystem.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kb::virtualaudio {

inline constexpr std::size_t kMaxActiveStreams = 256;

// The last seconds one output stream played, as interleaved device channels: a ring of
// whole frames sized at open, so the clock thread only copies into it.
struct PlayedRecord {
    PlayedRecord(int deviceChannels, double rate);
    void clear();
    void append(const float* interleaved, int frames);
    VirtualAudioSystem::PlayedAudio recent(double seconds) const;

    const int deviceChannels;
    const double rate;
    const std::int64_t capacityFrames;
    mutable std::mutex mutex;
    std::vector<float> samples;
    std::int64_t writtenFrames = 0; // since the stream's last start
};

// What output streams on one device played; shared by the device and its streams.
struct OutputStats {
    std::atomic<std::uint64_t> frames{0};
    std::mutex mutex;
    std::vector<float> last;              // interleaved device channels of the last buffer
    std::shared_ptr<PlayedRecord> newest; // the record of the stream started last
};

struct Device {
    std::uint32_t id = 0;
    QString uid;
    VirtualDeviceSetup spec;
    int currentInputChannels = 0;
    double nominalRate = 48000;
    std::shared_ptr<OutputStats> output;
};

// One open stream's state, shared by the stream object and the clock while it runs.
// Timing fields are guarded by Core::mutex; the buffers and callbacks by callbackMutex.
struct StreamState {
    bool isInput = true;
    std::uint32_t deviceId = 0;
    QString deviceName;
    int channels = 0;       // delivered (input) or rendered source channels (output)
    int deviceChannels = 0; // output: the device's channels
    double rate = 0;
    int frames = 0;
    double skewPpm = 0;
    std::atomic<VirtualSignal> signal{VirtualSignal::silence};
    int toneHz = 220; // whole hertz: the phase is taken per host second

    AudioInputCallback onBuffer;
    AudioRenderCallback onRender;
    AudioStreamErrorHandler onError;
    std::vector<int> channelMap;
    std::shared_ptr<OutputStats> stats;
    std::shared_ptr<PlayedRecord> record; // output only

    // The device clock: frame n was captured at anchorTime + (n - anchorFrame) / actualRate.
    double anchorTime = 0;
    std::int64_t anchorFrame = 0;
    double actualRate = 0;
    std::int64_t nextFrame = 0;
    bool vanished = false;
    bool errorTaken = false;

    std::atomic<bool> running{false};
    std::mutex callbackMutex;
    std::atomic<std::thread::id> deliveringThread{};

    std::vector<float> storage;
    std::vector<float*> pointers;
    std::vector<float> deviceFrames;
    std::vector<std::uint64_t> noiseState;

    double timeOfFrame(std::int64_t n) const { return anchorTime + double(n - anchorFrame) / actualRate; }
    double dueTime() const { return timeOfFrame(nextFrame + frames); }
    void setSkew(double ppm); // under Core::mutex
};

// One buffer's worth of work taken from a stream under Core::mutex, done outside it.
struct Job {
    std::shared_ptr<StreamState> stream;
    bool reportError = false;
    std::int64_t firstFrame = 0;
    double anchorTime = 0;
    std::int64_t anchorFrame = 0;
    double actualRate = 0;
};

struct Core {
    bool manual = false;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::vector<Device> devices;
    std::uint32_t nextId = 1;
    std::vector<std::shared_ptr<StreamState>> active; // reserved: adding never allocates on the clock
    bool quit = false;
    std::thread clockThread;
    std::atomic<double> manualNow{0};
    std::mutex advanceMutex;

    std::mutex listenerMutex;
    std::map<int, AudioSystem::DeviceChangeListener> listeners;
    int nextListenerToken = 1;

    double now() const;
    Device* find(std::uint32_t id);
    static std::optional<AudioDeviceDescription> describe(const Device& d, AudioScope scope);
    std::shared_ptr<OutputStats> outputStats(const QString& uid) const;
    void notifyListeners();

    AudioResult<std::unique_ptr<AudioStream>> open(const std::shared_ptr<Core>& self, AudioScope scope,
                                                   AudioInputRequest common, AudioOutputRequest output);
    std::optional<Error> start(const std::shared_ptr<StreamState>& stream);
    void stop(const std::shared_ptr<StreamState>& stream);

    // Under mutex: the index in `active` of the stream whose buffer (or error) is due
    // first, and when; -1 when nothing runs.
    int earliest(double& due) const;
    Job take(std::size_t index);
    static void run(Job& job);
    void runClock();
    void advance(double seconds);
};

} // namespace kb::virtualaudio
