#pragma once

#include "capture/audio/AudioCallReturnSink.h"
#include "capture/audio/AudioMeterQueue.h"
#include "capture/audio/AudioMixSnapshot.h"
#include "capture/audio/AudioRecordingSink.h"
#include "capture/audio/MonitorOutput.h"
#include "capture/audio/RealtimeSlot.h"
#include "capture/audio/WidenedLayout.h"
#include "platform/audio/AudioSystem.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>

namespace kb {

// The engine's input tap: what happens to every captured input buffer, on the input
// stream's audio thread. For each buffer it
//   1. widens it with the channels of every ring of the current layout;
//   2. hands the widened buffer and the mix snapshot to the recording sink (also a
//      buffer of 0 frames, which then goes nowhere else);
//   3. measures peak and RMS per channel and, while a recording runs, appends to the
//      peak timelines of the armed tracks;
//   4. mixes the monitor, guest and soundboard sends into their rings while they run;
//   5. mixes the guests' mix-minus for the call-return sink;
//   6. queues the tracks' meter values for the main thread.
//
// Real-time: no allocation and no lock but the short pointer-copy locks of its slots
// (and the rings', sends' and timelines' own short locks). Everything it reads that other
// threads change is published whole: the layout, the mix snapshot and the sinks through
// RealtimeSlots, the flags as atomics. Shared by the engine (main thread) and the input
// stream's callback; the engine stops the stream before it lets the tap go.
class AudioInputTap {
public:
    enum class Send { monitor = 0, call = 1, soundboard = 2 };

    AudioInputTap(std::shared_ptr<MonitorOutput> monitor, std::shared_ptr<MonitorOutput> callSend,
                  std::shared_ptr<MonitorOutput> soundboardSend);

    // Tap thread.
    void process(const AudioInputBuffer& buffer);

    RealtimeSlot<WidenedLayout>& layout() { return layout_; }
    RealtimeSlot<const AudioMixSnapshot>& controls() { return controls_; }
    RealtimeSlot<AudioRecordingSink>& recordingSink() { return recordingSink_; }
    RealtimeSlot<AudioCallReturnSink>& callReturnSink() { return callReturnSink_; }
    AudioMeterQueue& meters() { return meters_; }

    // While set, every armed, resolved track's timeline gets the entry of each buffer:
    // entry k for the k-th buffer since the flag was set, so a timeline that joins late
    // (a track added or resolved during the recording) still lines up with the others.
    // Main thread.
    void setTimelineActive(bool active);
    bool timelineActive() const { return timelineActive_.load(); }
    // A send is mixed only while its flag is set and its output has a ring.
    void setSendActive(Send send, bool active) { sendActive_[index(send)].store(active); }
    bool sendActive(Send send) const { return sendActive_[index(send)].load(); }
    MonitorOutput& output(Send send) { return *outputs_[index(send)]; }

    // The input shape (channels, frames) of a buffer that the current layout did not fit,
    // once; none otherwise. Such a buffer reached only the recording sink, unwidened.
    // Main thread, which then publishes a layout that fits.
    struct Shape {
        int channels = 0;
        int frames = 0;
    };
    std::optional<Shape> takeLayoutRequest();

    // Buffers processed, for diagnostics and tests.
    std::uint64_t processedBuffers() const { return processed_.load(std::memory_order_relaxed); }

    // Releases retired layouts, snapshots, sinks and send rings (main thread).
    void collect();

private:
    static std::size_t index(Send send) { return static_cast<std::size_t>(send); }
    AudioInputBuffer widen(WidenedLayout& layout, const AudioInputBuffer& input) const;
    void mixSends(WidenedLayout& layout, const AudioInputBuffer& widened, const AudioMixSnapshot& controls);
    void queueMeters(WidenedLayout& layout, const AudioMixSnapshot& controls, std::int64_t channels);

    RealtimeSlot<WidenedLayout> layout_;
    RealtimeSlot<const AudioMixSnapshot> controls_;
    RealtimeSlot<AudioRecordingSink> recordingSink_;
    RealtimeSlot<AudioCallReturnSink> callReturnSink_;
    AudioMeterQueue meters_;
    const std::shared_ptr<const AudioMixSnapshot> emptyControls_;
    const std::array<std::shared_ptr<MonitorOutput>, 3> outputs_;
    std::array<std::atomic<bool>, 3> sendActive_{};
    std::atomic<bool> timelineActive_{false};
    std::atomic<std::int64_t> timelineBuffers_{0}; // buffers given timeline entries; written by the tap
    std::atomic<bool> layoutRequested_{false};
    std::atomic<int> requestedChannels_{0};
    std::atomic<int> requestedFrames_{0};
    std::atomic<std::uint64_t> processed_{0};
};

} // namespace kb
