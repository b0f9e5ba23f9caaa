/*
 * Takes each input buffer through a fixed sequence: widen it to the track layout, hand it to the
 * recording sink, measure levels, then feed the timelines, the sends, the mix-minus and the
 * meters. Layout, controls and sinks are acquired anew for each buffer, so they can be replaced
 * between buffers. When the layout does not fit the input, the sink still gets the raw buffer, the
 * later stages are skipped, and the needed shape is left for takeLayoutRequest().
 */
#include "capture/audio/AudioInputTap.h"

#include "capture/audio/AudioMix.h"
#include "platform/audio/AudioBufferOps.h"

#include <algorithm>
#include <cstring>

namespace kb {

// The order of outputs_ must agree with index(), which mixSends() uses to find the output for each
// Send value.
AudioInputTap::AudioInputTap(std::shared_ptr<MonitorOutput> monitor, std::shared_ptr<MonitorOutput> callSend,
                             std::shared_ptr<MonitorOutput> soundboardSend)
    : emptyControls_(std::make_shared<const AudioMixSnapshot>())
    , outputs_{std::move(monitor), std::move(callSend), std::move(soundboardSend)}
{
}

namespace {

// Channel `source` of the input into `out`, or silence when the input has no such channel.
void copyInputChannel(const AudioInputBuffer& input, int source, float* out)
{
    if (source >= 0 && source < input.channelCount)
        std::memcpy(out, input.channels[source], static_cast<std::size_t>(input.frames) * sizeof(float));
    else
        std::fill_n(out, input.frames, 0.0f);
}

} // namespace

// Hardware sources come first, then the ring slots in order: with two sources and one stereo slot,
// the slot fills channels 2 and 3. The result points into the layout's own buffers, so the next
// call on that layout overwrites it.
AudioInputBuffer AudioInputTap::widen(WidenedLayout& layout, const AudioInputBuffer& input) const
{
    float* const* out = layout.widenedChannels();
    const auto& sources = layout.hardwareSources();
    for (std::size_t c = 0; c < sources.size(); ++c)
        copyInputChannel(input, sources[c], out[c]);
    std::size_t index = sources.size();
    for (const auto& slot : layout.ringSlots()) {
        const auto width = static_cast<std::size_t>(slot.channels);
        // Without a ring, a device slot is copied straight from consecutive input channels. Any
        // other slot passes -1 and becomes silence, so stale samples never remain in the buffer.
        if (slot.ring)
            slot.ring->read(input.frames, std::span<float* const>(out + index, width));
        else
            for (std::size_t c = 0; c < width; ++c)
                copyInputChannel(input, slot.isDevice && slot.inputChannel >= 0 ? slot.inputChannel + int(c) : -1,
                                 out[index + c]);
        index += width;
    }
    AudioInputBuffer widened = input;
    widened.channels = out;
    widened.channelCount = layout.totalChannels();
    return widened;
}

void AudioInputTap::process(const AudioInputBuffer& input)
{
    processed_.fetch_add(1, std::memory_order_relaxed);
    const auto layout = layout_.acquire();
    const bool fits = layout && input.channels && input.frames >= 0 && input.channelCount == layout->inputChannels()
                      && input.frames <= layout->frameCapacity();
    // The shape is stored before the flag is released, so whoever sees the flag also sees the
    // shape. While a request is pending, later misfits leave it alone.
    if (!fits && input.frames > 0 && !layoutRequested_.load(std::memory_order_relaxed)) {
        requestedChannels_.store(input.channelCount, std::memory_order_relaxed);
        requestedFrames_.store(input.frames, std::memory_order_relaxed);
        layoutRequested_.store(true, std::memory_order_release);
    }
    const AudioInputBuffer widened = fits && !layout->passesInputThrough() ? widen(*layout, input) : input;

    auto controls = controls_.acquire();
    // A non-null fallback lets everything below dereference controls without checking.
    if (!controls)
        controls = emptyControls_;
    if (const auto sink = recordingSink_.acquire())
        sink->engineDidCaptureAudio(widened, controls);

    // The stages from here on need the layout's scratch buffers, which are missing or too small if
    // the input does not fit.
    if (!fits || widened.frames <= 0 || !widened.channels)
        return;
    const int channels = widened.channelCount;
    const int frames = widened.frames;
    float* peaks = layout->peaks();
    float* rms = layout->rms();
    AudioBufferOps::measureChannels(widened.channels, channels, frames, peaks, rms);

    // Pairs with the release in setTimelineActive(), so the counter reset is visible before the
    // first entry is taken.
    if (timelineActive_.load(std::memory_order_acquire)) {
        // One index per buffer is shared by all timelines and advances even when a target is
        // skipped, which keeps the tracks aligned.
        const std::int64_t entry = timelineBuffers_.fetch_add(1, std::memory_order_relaxed);
        for (const auto& target : controls->timelines) {
            // Guards against controls that are newer or older than the layout: a stereo target at
            // channel 3 of a 4-channel buffer needs 5 channels and is skipped.
            if (target.first < 0 || target.first + target.channels > channels)
                continue;
            const auto first = static_cast<std::size_t>(target.first);
            const auto last = static_cast<std::size_t>(target.first + target.channels - 1);
            target.timeline->appendAt(entry, std::max(peaks[first], peaks[last]), std::max(rms[first], rms[last]));
        }
    }

    mixSends(*layout, widened, *controls);

    // Reuses the left and right scratch buffers of mixSends(), so it must run after the sends have
    // been written to their rings.
    if (const auto sink = callReturnSink_.acquire()) {
        AudioMix::mix(controls->entries, widened.channels, channels, frames, AudioMix::Filter::noRange,
                      controls->guestRanges, layout->left(), layout->right());
        // This array and the buffers behind it are temporary, so the sink must finish with them
        // before it returns.
        const float* stereo[] = {layout->left(), layout->right()};
        AudioInputBuffer mixMinus = widened;
        mixMinus.channels = stereo;
        mixMinus.channelCount = 2;
        sink->engineDidMixMinus(mixMinus);
    }

    queueMeters(*layout, *controls, channels);
}

void AudioInputTap::mixSends(WidenedLayout& layout, const AudioInputBuffer& widened, const AudioMixSnapshot& controls)
{
    for (const Send send : {Send::monitor, Send::call, Send::soundboard}) {
        if (!sendActive_[index(send)].load(std::memory_order_relaxed))
            continue;
        AudioMix::Filter filter = AudioMix::Filter::all;
        std::span<const AudioChannelRange> ranges;
        if (send == Send::call) {
            filter = AudioMix::Filter::anyRange;
            ranges = controls.guestRanges;
        } else if (send == Send::soundboard) {
            // Silent (nothing written) while no soundboard ring is registered.
            if (!controls.soundboardRange)
                continue;
            filter = AudioMix::Filter::anyRange;
            ranges = std::span<const AudioChannelRange>(&*controls.soundboardRange, 1);
        }
        // Checked before mixing, so a send without a ring costs no mix.
        const auto ring = outputs_[index(send)]->ring();
        if (!ring)
            continue;
        AudioMix::mix(controls.entries, widened.channels, widened.channelCount, widened.frames, filter, ranges,
                      layout.left(), layout.right());
        AudioMix::interleave(layout.left(), layout.right(), widened.frames, layout.interleaved());
        // Left and right samples alternate, so 480 frames make 960 floats.
        ring->write(std::span<const float>(layout.interleaved(), static_cast<std::size_t>(2 * widened.frames)));
    }
}

void AudioInputTap::queueMeters(WidenedLayout& layout, const AudioMixSnapshot& controls, std::int64_t channels)
{
    if (controls.meters.empty())
        return;
    auto* frame = meters_.beginWrite();
    // With no free frame, these readings are dropped and counted; nothing here waits for the
    // reader.
    if (!frame) {
        meters_.noteDropped();
        return;
    }
    const float* peaks = layout.peaks();
    const float* rms = layout.rms();
    int count = 0;
    for (const auto& target : controls.meters) {
        if (count == AudioMeterQueue::kMaxReadings)
            break;
        // Skipped targets do not advance the count, so the readings stay contiguous from 0.
        if (target.first < 0 || target.first + target.channels > channels)
            continue;
        auto& reading = frame->readings[static_cast<std::size_t>(count++)];
        const auto first = static_cast<std::size_t>(target.first);
        reading.trackID = target.trackID;
        reading.peak = peaks[first];
        reading.rms = rms[first];
        reading.stereo = target.channels == 2;
        // A mono reading repeats its one level on the right side.
        reading.peakRight = reading.stereo ? peaks[first + 1] : reading.peak;
        reading.rmsRight = reading.stereo ? rms[first + 1] : reading.rms;
    }
    frame->count = count;
    meters_.commitWrite();
}

void AudioInputTap::setTimelineActive(bool active)
{
    // Only the change from off to on restarts the numbering; repeating the call during a recording
    // leaves it running.
    if (active && !timelineActive_.load()) // a new recording: its first buffer is entry 0
        timelineBuffers_.store(0, std::memory_order_relaxed);
    timelineActive_.store(active, std::memory_order_release);
}

std::optional<AudioInputTap::Shape> AudioInputTap::takeLayoutRequest()
{
    if (!layoutRequested_.load(std::memory_order_acquire))
        return std::nullopt;
    // Read the shape before clearing the flag: once it is clear, process() may store a new one,
    // and the two values could come from different requests.
    Shape shape{requestedChannels_.load(std::memory_order_relaxed), requestedFrames_.load(std::memory_order_relaxed)};
    layoutRequested_.store(false, std::memory_order_release);
    return shape;
}

// Not called from process(); the owner has to call it separately.
void AudioInputTap::collect()
{
    layout_.collect();
    controls_.collect();
    recordingSink_.collect();
    callReturnSink_.collect();
    for (const auto& output : outputs_)
        output->collect();
}

} // namespace kb
