// The audio engine's input tap, per 1024-frame buffer at 48 kHz: 32 hardware channels
// widened with three rings (a guest of 1 channel, an NDI source and the soundboard of 2),
// 16 tracks (10 mono and 3 stereo on the hardware, one on each ring), all handed to a
// recording sink, metered into peak timelines, mixed into the three sends and the
// guests' mix-minus, and queued for the meters. Targets: at most 100 us per buffer
// (under 0.5 % of the 21.3 ms a buffer lasts) and no allocation once running.
//
// Only the tap is timed (manual time); the producers' ring writes and the main thread's
// meter drain between buffers are not.
#include "capture/audio/AudioInputTap.h"
#include "capture/audio/NetworkAudioRing.h"
#include "platform/audio/virtual/VirtualAudioSystem.h"
#include "support/AllocationCounter.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Measures one call of the input tap on a complete rig, with network rings or with hardware
// channels alone, and prints whether time and allocations meet their targets. Rig publishes the
// layout, the mix controls and the sinks to the tap and starts its three sends. BM_TapBuffer then
// alternates betweenBuffers, which refills the rings and empties the meter queue, with process,
// the only step inside the clock and the allocation count. Summary collects the figures from the
// finished runs and prints them at the end.
constexpr int kFrames = 1024;
constexpr int kHardwareChannels = 32;
constexpr int kWarmUpBuffers = 200;

// What a recorder's sink does at the least: look at every channel.
class TouchingSink final : public kb::AudioRecordingSink {
public:
    void engineDidCaptureAudio(const kb::AudioInputBuffer& widened, const std::shared_ptr<const kb::AudioMixSnapshot>&) override
    {
        // Reads the last frame of each channel, so a buffer must hold at least one frame. The sum
        // is a member and goes through DoNotOptimize, which keeps the compiler from dropping the
        // reads.
        for (int c = 0; c < widened.channelCount; ++c)
            sum_ += widened.channels[c][widened.frames - 1];
        benchmark::DoNotOptimize(sum_);
    }

private:
    float sum_ = 0;
};

class TouchingCallSink final : public kb::AudioCallReturnSink {
public:
    void engineDidMixMinus(const kb::AudioInputBuffer& stereo) override { benchmark::DoNotOptimize(stereo.channels[0][0]); }
};

// The soundboard's renderer as the tap sees it: a copy from memory under a short lock.
class RendererRing final : public kb::AudioRingSource {
public:
    // Two planar channels of 1024 frames, filled once; each read hands out the same block from its
    // start.
    RendererRing()
        : samples_(2 * kFrames)
    {
        for (std::size_t i = 0; i < samples_.size(); ++i)
            samples_[i] = 0.3f * static_cast<float>(std::sin(double(i) * 0.003));
    }
    QString uid() const override { return QStringLiteral("sb:soundboard"); }
    QString displayName() const override { return QStringLiteral("Soundboard"); }
    std::int64_t channelCount() const override { return 2; }
    void read(std::int64_t frames, std::span<float* const> channels) override
    {
        // Nothing else takes this mutex, so the cost measured is that of a lock without
        // contention.
        std::lock_guard lock(mutex_);
        // Channel c is copied from c * 1024, so frames must not exceed 1024: a longer read would
        // run from the first channel into the second, and from the second past the end of the
        // vector. A caller that passes fewer than two channels gets only those.
        for (std::size_t c = 0; c < 2 && c < channels.size(); ++c)
            std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(c * kFrames), frames, channels[c]);
    }

private:
    std::mutex mutex_;
    std::vector<float> samples_;
};

// Members are built in the order of their declaration, and the rig depends on it: the virtual
// system is installed before the outputs and the tap exist, and the tap takes its outputs from the
// array before it. Destruction runs the other way, so the tap goes first and the system last.
struct Rig {
    explicit Rig(bool withRings)
        : system(std::make_shared<kb::VirtualAudioSystem>(kb::parseVirtualDevices(QStringLiteral("Out:2/out")).value(),
                                                          kb::VirtualAudioSystem::Clocking::manual))
        , installed(system)
        , outputs{std::make_shared<kb::MonitorOutput>(QStringLiteral("Medlyt")),
                  std::make_shared<kb::MonitorOutput>(QStringLiteral("Call-output")),
                  std::make_shared<kb::MonitorOutput>(QStringLiteral("Soundboard-output"))}
        , tap(outputs[0], outputs[1], outputs[2])
        , hardware(static_cast<std::size_t>(kHardwareChannels * kFrames))
    {
        for (std::size_t i = 0; i < hardware.size(); ++i)
            hardware[i] = 0.4f * static_cast<float>(std::sin(double(i) * 0.01));
        // These point into hardware, which must not be resized afterwards. Channel 3, for example,
        // starts at sample 3072.
        for (int c = 0; c < kHardwareChannels; ++c)
            pointers.push_back(hardware.data() + static_cast<std::size_t>(c * kFrames));
        producerBlock.assign(2 * kFrames, 0.2f);

        std::vector<kb::AudioRingSlot> ringList;
        kb::AudioMixSnapshot controls;
        // Adds one track to the mix, meter and timeline lists together, so all three describe the
        // same channel range. first counts in the widened buffer, where the ring channels follow
        // the 32 hardware channels.
        const auto addTrack = [&](std::int64_t first, std::int64_t channels) {
            const QUuid id = QUuid::createUuid();
            auto timeline = std::make_shared<kb::PeakTimeline>();
            timeline->reset();
            timelines.push_back(timeline);
            controls.entries.push_back({first, channels, 0.8f, false});
            controls.meters.push_back({id, first, channels});
            controls.timelines.push_back({timeline, first, channels});
        };
        // The mono tracks take channels 0 to 9 and the stereo tracks start at 10, 12 and 14, so
        // the hardware is used up to channel 15.
        for (int t = 0; t < 10; ++t)
            addTrack(t, 1);
        for (int t = 0; t < 3; ++t)
            addTrack(10 + 2 * t, 2);
        if (withRings) {
            guest = std::make_shared<kb::NetworkAudioRing>(QStringLiteral("call:guest"), QStringLiteral("Guest"), 1);
            ndi = std::make_shared<kb::NetworkAudioRing>(QStringLiteral("ndi:Camera"), QStringLiteral("Camera"), 2);
            // The order of this list fixes the widened channels that the tracks below rely on:
            // guest at 32, NDI at 33 and 34, soundboard at 35 and 36. Reordering it means changing
            // the offsets and ranges too.
            ringList = {{guest, guest->uid(), 1}, {ndi, ndi->uid(), 2}, {std::make_shared<RendererRing>(), QStringLiteral("sb:soundboard"), 2}};
            addTrack(kHardwareChannels, 1);
            addTrack(kHardwareChannels + 1, 2);
            addTrack(kHardwareChannels + 3, 2);
            // Ranges exclude their end: 32 to 33 is the guest's one channel, and 35 to 37 the
            // soundboard's two.
            controls.guestRanges = {{kHardwareChannels, kHardwareChannels + 1}};
            controls.soundboardRange = kb::AudioChannelRange{kHardwareChannels + 3, kHardwareChannels + 5};
        } else {
            // Three more stereo tracks on channels 16 to 21 stand in for the ring tracks, so both
            // variants mix 16 tracks.
            for (int t = 0; t < 3; ++t)
                addTrack(16 + 2 * t, 2);
        }
        // ringList and controls are moved from here on, so each track and range has to be added
        // before this point.
        tap.layout().publish(std::make_shared<kb::WidenedLayout>(kHardwareChannels, kFrames, std::move(ringList)));
        tap.controls().publish(std::make_shared<const kb::AudioMixSnapshot>(std::move(controls)));
        tap.recordingSink().publish(std::make_shared<TouchingSink>());
        tap.callReturnSink().publish(std::make_shared<TouchingCallSink>());
        // The dereference relies on the device named "Out" in the list given to the virtual system
        // above; the two names must change together.
        const auto out = *system->idForUID(QStringLiteral("virtual:Out"));
        for (auto send : {kb::AudioInputTap::Send::monitor, kb::AudioInputTap::Send::call, kb::AudioInputTap::Send::soundboard}) {
            // A result that tests true means the send did not start. The constructor only notes it
            // in ok, and the benchmark checks that before it measures.
            if (tap.output(send).start(out, 48000, 0, false))
                ok = false;
            tap.setSendActive(send, true);
        }
        tap.setTimelineActive(true);
    }

    // The producers' side between two buffers: the rings get their next 1024 frames and
    // the main thread takes the meter values.
    void betweenBuffers()
    {
        // guest and ndi are set together, so one test covers both. The block holds two planar
        // channels, 4096 bytes apart; the guest's ring has one channel and needs only the first
        // half.
        if (guest) {
            guest->write(producerBlock.data(), kFrames * sizeof(float), kFrames, 48000, 48000);
            ndi->write(producerBlock.data(), kFrames * sizeof(float), kFrames, 48000, 48000);
        }
        // Takes out every waiting meter frame, so that the queue does not fill up over a long run;
        // each successful beginRead is paired with an endRead.
        while (tap.meters().beginRead())
            tap.meters().endRead();
    }

    // The same samples are sent each time; only the host time changes from one buffer to the next.
    void process(double hostSeconds)
    {
        kb::AudioInputBuffer b;
        b.channels = pointers.data();
        b.channelCount = kHardwareChannels;
        b.frames = kFrames;
        b.sampleRate = 48000;
        b.hostSeconds = hostSeconds;
        tap.process(b);
    }

    std::shared_ptr<kb::VirtualAudioSystem> system;
    kb::AudioSystem::ScopedOverride installed;
    std::array<std::shared_ptr<kb::MonitorOutput>, 3> outputs;
    kb::AudioInputTap tap;
    std::vector<float> hardware;
    std::vector<const float*> pointers;
    std::vector<float> producerBlock;
    std::shared_ptr<kb::NetworkAudioRing> guest;
    std::shared_ptr<kb::NetworkAudioRing> ndi;
    std::vector<std::shared_ptr<kb::PeakTimeline>> timelines;
    bool ok = true;
};

void BM_TapBuffer(benchmark::State& state)
{
    Rig rig(state.range(0) != 0);
    if (!rig.ok) {
        state.SkipWithError("the sends did not start");
        return;
    }
    // The host time runs on from the warm-up into the measured loop without a jump, in steps of
    // 1024 / 48000 s, about 21.3 ms. The 200 warm-up buffers thus stand for about 4.3 s of sound.
    double host = 0;
    for (int i = 0; i < kWarmUpBuffers; ++i) {
        rig.betweenBuffers();
        rig.process(host += kFrames / 48000.0);
    }
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        rig.betweenBuffers();
        // The allocation count is read outside the clocked span and after betweenBuffers, so
        // neither the refill nor the reading itself adds to the figures.
        const auto before = kb::bench::allocationCount();
        const auto start = std::chrono::steady_clock::now();
        rig.process(host += kFrames / 48000.0);
        const auto end = std::chrono::steady_clock::now();
        allocations += kb::bench::allocationCount() - before;
        // The case is registered with manual time, so the library knows only the duration handed
        // over here.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["allocs_per_buffer"] = double(allocations) / double(state.iterations());
    // The drop count covers the tap's whole life, warm-up included.
    state.counters["meter_drops"] = double(rig.tap.meters().droppedFrames());
}

class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            if (run.error_occurred)
                continue;
            // With repetitions the library also reports aggregates; the median is kept and the
            // others are skipped.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median)
                continue;
            const auto it = run.counters.find("allocs_per_buffer");
            // run_name leaves out the suffix an aggregate adds to its name, so the single runs and
            // their median share one row.
            auto& row = rows_[run.run_name.str()];
            // A median replaces a single run's figures, but no later single run replaces a median.
            // Without repetitions the last run stays.
            if (median || !row.median) {
                // The time comes in the run's own unit and is converted to microseconds through
                // the number of those units in a second.
                row.micros = run.GetAdjustedRealTime() * 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit);
                row.allocations = it == run.counters.end() ? 0 : it->second.value;
                row.median = median;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print() const
    {
        std::printf("\nTap per 1024-frame buffer (targets: <= 100 us, 0 allocations after warm-up):\n");
        for (const auto& [name, row] : rows_)
            std::printf("  %-40s %8.2f us%s  %.3f allocations  %s\n", name.c_str(), row.micros, row.median ? " (median)" : "",
                        row.allocations, row.micros <= 100 && row.allocations == 0 ? "(met)" : "(NOT met)");
    }

private:
    struct Row {
        double micros = 0;
        double allocations = 0;
        bool median = false;
    };
    std::map<std::string, Row> rows_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The argument only switches the rings on or off: 3 selects them, 0 the variant on hardware
    // channels alone.
    benchmark::RegisterBenchmark("tap/32ch_16tracks/rings", BM_TapBuffer)
        ->Arg(3)
        ->Arg(0)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    Summary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print();
    benchmark::Shutdown();
    return 0;
}
