#pragma once

#include "platform/Error.h"
#include "platform/audio/AudioResult.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kb {

// Which side of a device an operation is about.
enum class AudioScope { input, output };

// One physical stream format a device can run in one scope.
struct AudioStreamFormat {
    int channelCount = 0;
    double sampleRate = 0;  // Hz
    int bitsPerChannel = 0; // 16, 24 or 32
    bool isFloat = false;

    bool operator==(const AudioStreamFormat&) const = default;
};

// One device as seen from one scope.
struct AudioDeviceDescription {
    // Valid while the device is present; never 0. Ids are not reused within a process.
    std::uint32_t id = 0;
    // Persistent across restarts of the process and of the machine (built from what the
    // hardware calls itself, never from enumeration order). May be empty when the backend
    // knows none; callers then fall back to the decimal id.
    QString uid;
    // The device's name as the system reports it; may be empty.
    QString name;
    // Channels the device currently runs in this scope (what an open stream delivers or
    // takes by default).
    int channelCount = 0;
    // Independent streams the device has in this scope (most have one).
    int streamCount = 1;
    // The rate the device prefers, Hz; 0 when unknown.
    double nominalSampleRate = 0;
    // Every rate the device accepts, ascending.
    std::vector<double> sampleRates;
    // The physical formats of the device's stream in this scope, in the backend's order.
    std::vector<AudioStreamFormat> formats;

    bool operator==(const AudioDeviceDescription&) const = default;
};

// What a backend can do. Callers ask these questions instead of checking backend names.
struct AudioSystemCapabilities {
    // setPhysicalFormat() can widen a device's channels; when false the backend always
    // runs devices at their widest format already.
    bool canSetPhysicalFormat = false;
    // defaultDevice() can name a system default device.
    bool hasSystemDefaultDevice = false;
    // Output streams honour a channel map onto any device channels.
    bool supportsChannelMap = false;
    // Device UIDs stay the same across restarts.
    bool hasPersistentUIDs = false;
    // Devices are simulated (no hardware): clocks and signals are generated.
    bool isSimulated = false;
};

// One buffer of captured audio, valid only during the callback that receives it.
struct AudioInputBuffer {
    const float* const* channels = nullptr; // channelCount planar channels, `frames` samples each
    int channelCount = 0;
    int frames = 0;
    double sampleRate = 0;  // Hz, the stream's rate
    double hostSeconds = 0; // kb::HostClock time at which the first frame was captured
};

// Called on the stream's audio thread for every captured buffer, in order; two calls of
// one stream never overlap. Real-time: no allocation, no blocking, no waiting on locks
// that non-real-time code holds for long.
using AudioInputCallback = std::function<void(const AudioInputBuffer&)>;

// Called on the stream's audio thread for every buffer the device needs: fill `frames`
// samples into each of the `channelCount` planar channels (the stream's source channels;
// the backend maps them to device channels). Same real-time rules as input.
using AudioRenderCallback = std::function<void(float* const* channels, int channelCount, int frames)>;

// Called once when a running stream fails for good (the device vanished, a fatal I/O
// error). After it the stream delivers nothing more; stop() is still allowed. Called on
// the stream's audio thread; it must return quickly (post work elsewhere).
using AudioStreamErrorHandler = std::function<void(const Error&)>;

struct AudioInputRequest {
    std::uint32_t deviceId = 0;
    double sampleRate = 0;       // Hz; 0 = the device's nominal rate
    int channelCount = 0;        // 0 = every channel the device runs; more than it has fails
    int framesPerBuffer = 1024;  // every delivered buffer has exactly this many frames
    AudioInputCallback onBuffer;
    AudioStreamErrorHandler onError;
};

struct AudioOutputRequest {
    std::uint32_t deviceId = 0;
    double sampleRate = 0;   // Hz; 0 = the device's nominal rate
    int channelCount = 2;    // source channels the render callback fills
    int framesPerBuffer = 512;
    // One entry per device channel: the source channel it plays, or -1 for silence.
    // Empty: source channel c plays on device channel c.
    std::vector<int> channelMap;
    AudioRenderCallback onRender;
    AudioStreamErrorHandler onError;
};

// An open stream. Owned by its opener; destroying it stops it. start() and stop() are
// called on one non-real-time thread (usually the main thread).
class AudioStream {
public:
    virtual ~AudioStream() = default;
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // Starts delivery; gives the error when the device refuses.
    [[nodiscard]] virtual std::optional<Error> start() = 0;
    // Stops delivery. When it returns no callback of this stream runs or will run. Called
    // from inside the stream's own callback it only stops further calls.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // The format the stream actually runs: channels delivered (input) or rendered
    // (output, the source channels) and the rate.
    virtual int channelCount() const = 0;
    virtual double sampleRate() const = 0;
    virtual int framesPerBuffer() const = 0;

protected:
    AudioStream() = default;
};

// The process's audio hardware layer: device lists, physical formats, input and output
// streams and device-change notification. One documented interface, implemented by the
// ALSA backend (real devices) and the virtual backend (simulated devices for headless
// runs and tests).
//
// Threads: every operation may be called from any thread except where stated; device
// queries may block briefly (probing hardware), so the real-time path never calls them.
// Units: rates in Hz, times in kb::HostClock seconds, samples as 32-bit float in
// [-1, 1], planar. Errors: failures come back as kb::Error values of the domain
// "AudioSystem" (codes in AudioSystemErrors.h) with English messages; nothing throws.
class AudioSystem {
public:
    virtual ~AudioSystem() = default;
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // The backend's registry name ("alsa", "virtual"); for logs, never for decisions.
    virtual QString backendName() const = 0;
    virtual AudioSystemCapabilities capabilities() const = 0;

    // Devices with at least one channel in `scope`, in the backend's stable order.
    virtual std::vector<AudioDeviceDescription> devices(AudioScope scope) const = 0;
    // One device in one scope; none when it is absent or has no channels there.
    virtual std::optional<AudioDeviceDescription> device(std::uint32_t id, AudioScope scope) const = 0;
    // The system's default device of the scope, when the backend knows one.
    virtual std::optional<std::uint32_t> defaultDevice(AudioScope scope) const = 0;

    // Makes `format` the device's physical format in `scope` (for the next streams; a
    // running stream keeps its format). Fails unless the format is one the device lists.
    [[nodiscard]] virtual std::optional<Error> setPhysicalFormat(std::uint32_t id, AudioScope scope,
                                                                 const AudioStreamFormat& format) = 0;

    [[nodiscard]] virtual AudioResult<std::unique_ptr<AudioStream>> openInput(AudioInputRequest request) = 0;
    [[nodiscard]] virtual AudioResult<std::unique_ptr<AudioStream>> openOutput(AudioOutputRequest request) = 0;

    // Called, on a backend thread, when a device appears, vanishes or changes its
    // configuration. Listeners must return quickly and must not remove themselves from
    // inside the call. Returns a token for removeDeviceChangeListener().
    using DeviceChangeListener = std::function<void()>;
    virtual int addDeviceChangeListener(DeviceChangeListener listener) = 0;
    virtual void removeDeviceChangeListener(int token) = 0;

    // The process-wide system: the backend named by KESTRELBLOOM_AUDIO_BACKEND ("alsa",
    // "virtual"), else the first registered backend that is available, made on first use
    // (thread-safe) and kept for the life of the process.
    static std::shared_ptr<AudioSystem> shared();

    // Replaces shared() for the lifetime of this object (tests only; not nested).
    class ScopedOverride {
    public:
        explicit ScopedOverride(std::shared_ptr<AudioSystem> system);
        ~ScopedOverride();
        ScopedOverride(const ScopedOverride&) = delete;
        ScopedOverride& operator=(const ScopedOverride&) = delete;

    private:
        std::shared_ptr<AudioSystem> previous_;
    };

protected:
    AudioSystem() = default;
};

} // namespace kb
