#pragma once

#include "platform/audio/AudioSystem.h"
#include "platform/audio/virtual/VirtualDeviceSetup.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kb {

namespace virtualaudio {
struct Core;
}

// Simulated audio devices: the backend of headless runs, CI and tests, reached through
// the same AudioSystem interface as real hardware.
//
// Each input device generates its signal (VirtualDeviceSetup::signal) as the "sound of
// the room" on the host clock, sampled by the device's own clock, which runs at its
// rate × (1 + skew / 1e6) host seconds: two devices with different skews drift apart
// exactly as two real interfaces do. Buffers are due when their last frame has been
// "captured"; each is stamped with the host time of its first frame.
//
// Clocking:
// - realTime: one clock thread delivers every stream's buffers when they fall due on
//   kb::HostClock; callbacks run on that thread.
// - manual: nothing moves until advance(), which delivers every buffer that falls due
//   within the step, across all streams in host-time order, on the calling thread. The
//   virtual clock starts at kb::HostClock::now() at construction; now() reads it (tests
//   that want HostClock to agree install HostClock::ScopedOverride with now()).
//
// Faults: removeDevice() makes every stream on the device fail with
// AudioSystemErrors::vanished(), reported on the stream's delivery thread exactly as the
// ALSA backend reports an unplugged interface, and tells the device-change listeners.
class VirtualAudioSystem final : public AudioSystem {
public:
    enum class Clocking { realTime, manual };

    explicit VirtualAudioSystem(std::vector<VirtualDeviceSetup> devices = defaultVirtualDevices(),
                                Clocking clocking = Clocking::realTime);
    ~VirtualAudioSystem() override;

    // The devices of KESTRELBLOOM_VIRTUAL_AUDIO; the defaults when it is unset, and (with
    // a warning on the "audio" log) when it cannot be read.
    static std::vector<VirtualDeviceSetup> devicesFromEnvironment();

    // The UID a device of that name gets ("virtual:" + name; a repeated name gets
    // "#2", "#3", ... in list order).
    static QString uidForName(const QString& name, int occurrence = 1);

    QString backendName() const override;
    AudioSystemCapabilities capabilities() const override;
    std::vector<AudioDeviceDescription> devices(AudioScope scope) const override;
    std::optional<AudioDeviceDescription> device(std::uint32_t id, AudioScope scope) const override;
    std::optional<std::uint32_t> defaultDevice(AudioScope scope) const override;
    std::optional<Error> setPhysicalFormat(std::uint32_t id, AudioScope scope, const AudioStreamFormat& format) override;
    AudioResult<std::unique_ptr<AudioStream>> openInput(AudioInputRequest request) override;
    AudioResult<std::unique_ptr<AudioStream>> openOutput(AudioOutputRequest request) override;
    int addDeviceChangeListener(DeviceChangeListener listener) override;
    void removeDeviceChangeListener(int token) override;

    Clocking clocking() const;
    // The backend's host time: kb::HostClock::now() (realTime) or the stepped clock (manual).
    double now() const;
    // Manual clocking only (ignored otherwise): moves the clock `seconds` ahead,
    // delivering what falls due. Not reentrant: do not call it from a stream callback.
    void advance(double seconds);

    // Hot-plugging. addDevice() returns the new device's id; removeDevice() returns
    // whether a device with that UID was present.
    std::uint32_t addDevice(const VirtualDeviceSetup& spec);
    bool removeDevice(const QString& uid);
    // Changes a device's clock skew from the next buffer of every running stream on it.
    void setSkewPpm(const QString& uid, double ppm);
    void setSignal(const QString& uid, VirtualSignal signal);
    std::optional<std::uint32_t> idForUID(const QString& uid) const;

    // What output streams on the device have played: the frames rendered so far and the
    // last buffer as interleaved device channels (after the channel map).
    std::uint64_t renderedFrames(const QString& uid) const;
    std::vector<float> lastRendered(const QString& uid) const;

    // How long a record of played audio reaches back: every output stream keeps the last
    // this many seconds it played (bounded memory however long it runs).
    static constexpr double kPlayedSeconds = 2.0;
    // What one output stream played, one list of samples per device channel (after the
    // channel map), oldest first, all of one length.
    struct PlayedAudio {
        double sampleRate = 0;
        std::vector<std::vector<float>> channels;
        // Frames played since the stream started (more than the lists hold once it has
        // run longer than kPlayedSeconds).
        std::uint64_t totalFrames = 0;
    };
    // The last `seconds` (at most kPlayedSeconds) that the output stream started last on
    // the device played; empty lists when none has started there. Any thread.
    PlayedAudio played(const QString& uid, double seconds = kPlayedSeconds) const;

private:
    std::shared_ptr<virtualaudio::Core> core_;
};

} // namespace kb
