// The real-time audio path: network ring write + read of 1024 frames × 2 channels, the
// level measurement of a 32-channel input buffer, peak-timeline appends and one buffer
// of a two-device private aggregate (virtual devices, +100 ppm on the second). Target
// for each: no allocation per buffer once running. The main-thread meter update of 32
// tracks is measured too (allocations there are allowed, but counted).
#include "capture/audio/AggregateInputStream.h"
#include "capture/audio/AudioDeviceManager.h"
#include "capture/audio/AudioTrack.h"
#include "capture/audio/NetworkAudioRing.h"
#include "capture/audio/PeakTimeline.h"
#include "platform/audio/AudioBufferOps.h"
#include "platform/audio/virtual/VirtualAudioSystem.h"
#include "support/AllocationCounter.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs benchmark cases for the parts of the audio path and then prints a table that judges them
// against zero allocations. Each case builds its objects and input first, reads the allocation
// count, runs its loop and hands that count to reportAllocations, which publishes the average as a
// counter. AllocationReporter finds that counter in the finished runs by its name, so both places
// must spell it alike. The summary is complete only after the run has passed through the reporter.
constexpr int kFrames = 1024;

// Call it after the loop, with a count taken once the setup is done. The result is an average over
// the iterations: 3 allocations in 1000 iterations give 0.003. Allocations made while timing is
// paused are in the difference too.
void reportAllocations(benchmark::State& state, std::uint64_t before)
{
    state.counters["allocs_per_buffer"] = benchmark::Counter(
        static_cast<double>(kb::bench::allocationCount() - before) / static_cast<double>(state.iterations()));
}

// The layout is planar: channel c starts at c * frames. One sine runs on through the whole vector,
// so the channels hold different stretches of it; with 2 channels of 1024 frames the second starts
// at sample 1024.
std::vector<float> signal(int channels, int frames)
{
    std::vector<float> s(static_cast<std::size_t>(channels * frames));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = 0.5f * static_cast<float>(std::sin(double(i) * 0.01));
    return s;
}

void BM_RingWriteRead(benchmark::State& state)
{
    const double sourceRate = static_cast<double>(state.range(0));
    kb::NetworkAudioRing ring(QStringLiteral("ndi:Bench"), QStringLiteral("Bench"), 2);
    const auto input = signal(2, kFrames);
    std::vector<float> left(kFrames), right(kFrames);
    float* out[] = {left.data(), right.data()};
    const auto before = kb::bench::allocationCount();
    for (auto _ : state) {
        // The stride is in bytes from one channel to the next: 1024 frames of 4-byte floats make
        // 4096, which matches the planar layout of signal().
        ring.write(input.data(), kFrames * static_cast<std::ptrdiff_t>(sizeof(float)), kFrames, sourceRate, 48000);
        ring.read(kFrames, out);
        benchmark::DoNotOptimize(left.data());
    }
    reportAllocations(state, before);
}

void BM_MeasureChannels(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const auto input = signal(channels, kFrames);
    // The pointer list and both result vectors get their full size before the count is taken, so
    // their own growth stays out of the figure.
    std::vector<const float*> pointers;
    for (int c = 0; c < channels; ++c)
        pointers.push_back(input.data() + static_cast<std::size_t>(c * kFrames));
    std::vector<float> peaks(static_cast<std::size_t>(channels)), rms(static_cast<std::size_t>(channels));
    const auto before = kb::bench::allocationCount();
    for (auto _ : state) {
        kb::AudioBufferOps::measureChannels(pointers.data(), channels, kFrames, peaks.data(), rms.data());
        benchmark::DoNotOptimize(peaks.data());
    }
    reportAllocations(state, before);
}

void BM_TimelineAppend(benchmark::State& state)
{
    kb::PeakTimeline timeline;
    timeline.reset();
    const auto before = kb::bench::allocationCount();
    std::int64_t n = 0;
    for (auto _ : state) {
        timeline.append(0.5f, 0.25f);
        if (++n == 999'999) { // stay below the limit so every append does its work
            // Pausing keeps the reset out of the time but not out of the allocation count, which
            // runs from before the loop to its end.
            state.PauseTiming();
            timeline.reset();
            n = 0;
            state.ResumeTiming();
        }
    }
    reportAllocations(state, before);
}

// One iteration updates the whole list, so the time and the allocations are per pass over all
// tracks, not per track.
void BM_TrackMeterUpdate(benchmark::State& state)
{
    const int tracks = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<kb::AudioTrack>> list;
    for (int i = 0; i < tracks; ++i)
        list.push_back(std::make_unique<kb::AudioTrack>(QStringLiteral("Track %1").arg(i + 1), std::nullopt, 1, false, true));
    const auto before = kb::bench::allocationCount();
    float level = 0.1f;
    for (auto _ : state) {
        // The level climbs by 0.01 until it passes 0.9 and then starts again at 0.1, so two
        // successive updates carry different values.
        level = level > 0.9f ? 0.1f : level + 0.01f;
        for (auto& t : list)
            t->updateMeter(level, level / 2);
    }
    reportAllocations(state, before);
}

// One master buffer of a two-device aggregate: both virtual devices generate their
// sound, the second is resampled with drift compensation, the widened buffer is handed
// to a callback that only looks at it.
void BM_AggregateBuffer(benchmark::State& state)
{
    // With the manual clock the loop decides when a buffer is due, by calling advance().
    auto system = std::make_shared<kb::VirtualAudioSystem>(
        kb::parseVirtualDevices(QStringLiteral("Master:2~noise,Second:8~noise+100ppm")).value(),
        kb::VirtualAudioSystem::Clocking::manual);
    kb::AudioSystem::ScopedOverride installed(system);
    const auto id = kb::AudioDeviceManager::createAggregateDevice(
                        QStringLiteral("Kestrelbloom Input"), {QStringLiteral("virtual:Master"), QStringLiteral("virtual:Second")})
                        .value();
    float sink = 0;
    kb::AudioInputRequest request;
    request.deviceId = id;
    // The last of the 2 + 8 channels belongs to the second device, so this reads resampled sound.
    // The lambda holds sink by reference, so sink must outlive the running stream.
    request.onBuffer = [&](const kb::AudioInputBuffer& b) { sink += b.channels[b.channelCount - 1][0]; };
    auto stream = kb::AudioDeviceManager::openInput(std::move(request)).value();
    // start() returns something that tests true on failure, so this branch is the error path.
    if (stream->start()) {
        state.SkipWithError("the aggregate did not start");
        return;
    }
    // 1024 frames at 48000 Hz last about 21.3 ms; the 5 seconds of warm-up are thus about 234
    // buffers.
    const double period = double(kFrames) / 48000;
    system->advance(5.0); // lock on and grow every buffer
    const auto before = kb::bench::allocationCount();
    for (auto _ : state)
        system->advance(period);
    reportAllocations(state, before);
    // Index 1 is the second device, the one with the +100 ppm clock. The cast is to a reference,
    // so a stream of another type would throw std::bad_cast.
    const auto* feed = dynamic_cast<kb::AggregateInputStream&>(*stream).feed(1);
    state.counters["compensation_ppm"] = feed->lastCompensationPpm();
    state.counters["error_us"] = feed->lastErrorSeconds() * 1e6;
    benchmark::DoNotOptimize(sink);
    // The stream is stopped before the aggregate it reads from is destroyed.
    stream->stop();
    kb::AudioDeviceManager::destroyAggregateDevice(id);
}

class AllocationReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Aggregate rows and failed runs are left out. The key includes the argument, so the 48000
        // and 44100 ring cases get a line each, while repetitions of one case overwrite each other
        // and the last one stays.
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const auto it = run.counters.find("allocs_per_buffer");
                if (it != run.counters.end())
                    allocations_[run.benchmark_name()] = {it->second.value, realTimeMicros(run)};
            }
        // The base class does the normal console output, which would be lost without this call.
        ConsoleReporter::ReportRuns(runs);
    }

    void printSummary() const
    {
        std::printf("\nPer buffer (target: no allocation on the audio thread):\n");
        for (const auto& [name, figures] : allocations_) {
            // This text must stay part of the name registered in main, or the meter update would
            // be judged by the audio thread's target.
            const bool audioThread = name.find("TrackMeterUpdate") == std::string::npos;
            // The comparison is with exactly zero, so one allocation in a long run gives "NOT met"
            // even where the printed figure rounds to 0.000.
            std::printf("  %-32s %9.3f us  %6.3f allocations%s\n", name.c_str(), figures.second, figures.first,
                        audioThread ? (figures.first == 0 ? "  (met)" : "  (NOT met)") : "  (main thread, no target)");
        }
    }

private:
    // The adjusted time is in the run's own unit and the multiplier is how many of that unit make
    // a second: 2500 ns become 2500 * 1e6 / 1e9 = 2.5 us.
    static double realTimeMicros(const Run& run) { return run.GetAdjustedRealTime() * 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit); }
    // Keyed by benchmark name; the pair holds allocations per buffer first and microseconds
    // second.
    std::map<std::string, std::pair<double, double>> allocations_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Initialize removes the flags it knows from argv, so whatever is left over is reported and
    // ends the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RegisterBenchmark("ring/write_read_1024x2/source_rate", BM_RingWriteRead)->Arg(48000);
    benchmark::RegisterBenchmark("ring/write_read_1024x2/source_rate", BM_RingWriteRead)->Arg(44100);
    benchmark::RegisterBenchmark("meter/measure_1024_frames/channels", BM_MeasureChannels)->Arg(32);
    benchmark::RegisterBenchmark("timeline/append", BM_TimelineAppend);
    benchmark::RegisterBenchmark("meter/TrackMeterUpdate/tracks", BM_TrackMeterUpdate)->Arg(32);
    benchmark::RegisterBenchmark("aggregate/buffer/2+8ch", BM_AggregateBuffer)->Unit(benchmark::kMicrosecond);
    AllocationReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
