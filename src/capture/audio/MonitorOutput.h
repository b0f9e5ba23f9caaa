#pragma once

#include "capture/audio/MonitorOutputRing.h"
#include "capture/audio/RealtimeSlot.h"
#include "platform/Error.h"
#include "platform/audio/AudioSystem.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace kb {

// One output send of the engine (the monitor, the guests' send or the soundboard send):
// an output stream of its own on any output device that plays a two-second stereo ring
// which the engine's input tap fills after every input buffer.
//
// start(), stop() and the volume run on the main thread. The render callback runs on
// the output stream's thread and reads the ring; the tap takes the ring through ring().
// A ring is made by every start() and dropped by stop(); each holder keeps it alive for
// as long as it uses it, so replacing it never frees a ring in use.
class MonitorOutput {
public:
    using RingBuffer = MonitorOutputRing;

    // The error domain of a send ("MonitorOutput").
    static constexpr const char* kErrorDomain = "MonitorOutput";

    // `label` names the send in log lines: "Medlyt", "Call-output", "Soundboard-output".
    explicit MonitorOutput(QString label, double volume = 0.8);
    ~MonitorOutput();
    MonitorOutput(const MonitorOutput&) = delete;
    MonitorOutput& operator=(const MonitorOutput&) = delete;

    const QString& label() const { return label_; }

    // Plays the ring, written at `sampleRate` Hz, on the output device from channel
    // `channelOffset` (0-based) on: a pair, or one channel (the send's left) when `mono`.
    // Gives the error that kept it from playing; it is then stopped (the new ring stays).
    [[nodiscard]] std::optional<Error> start(std::uint32_t deviceID, double sampleRate, std::int64_t channelOffset,
                                             bool mono);
    // Stops playing and drops the ring. Always succeeds.
    void stop();
    bool isRunning() const { return stream_ != nullptr; }

    // Linear output gain (the controls offer 0 to 1); takes effect at once.
    double volume() const { return volume_.load(); }
    void setVolume(double volume);

    // The ring to write into, none while stopped. Any thread (the tap: no allocation).
    std::shared_ptr<RingBuffer> ring() const { return ring_.acquire(); }
    // Releases rings that nobody uses any more (main thread).
    void collect() { ring_.collect(); }

    // The device channel map for a send from `leftChannel` on a device of `deviceChannels`
    // output channels: source 0 (left) on leftChannel and, unless mono, source 1 (right)
    // on the next; -1 elsewhere. Empty when the device lacks those channels (the send
    // then plays on channels 1 and 2).
    static std::vector<int> channelMap(std::int64_t deviceChannels, std::int64_t leftChannel, bool mono);

private:
    const QString label_;
    std::atomic<double> volume_;
    RealtimeSlot<RingBuffer> ring_;
    std::shared_ptr<RingBuffer> playing_; // the ring the running stream reads
    std::unique_ptr<AudioStream> stream_;
};

} // namespace kb
