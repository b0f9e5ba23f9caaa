// The audio pane on the CPU: the mixer rail with eight stereo strips whose meters get new
// values 30 times a second, live in a window offscreen over the studio fixture's state
// (the figure is the main thread's CPU time over the wall time); and one lane redrawn
// over a recorded history of 1,000,000 entries (the figure is the CPU time of one redraw,
// the history read included).
//
// Targets: the meters at most 2 % of one core; a lane redraw at most 3 ms.
#include "StudioBench.h"
#include "StudioFixture.h"
#include "support/MainThreadLoad.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "ui/DarkAppearance.h"
#include "ui/audio/AudioMixerRailView.h"
#include "ui/audio/ChannelLaneView.h"
#include "ui/audio/LogMeterView.h"
#include "ui/audio/MixerStripView.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kStrips = 8;
constexpr int kMeterHz = 30;
constexpr int kRoundMs = 1000;
constexpr double kMeterTargetPercent = 2;
constexpr double kLaneTargetMs = 3;
constexpr int kLaneWidth = 1000;
constexpr int kLaneHeight = 54;

double meterPercent = -1;
double laneMs = -1;

void BM_Meters(benchmark::State& state)
{
    kb::test::StudioFixture fixture(kb::test::StudioFixture::Options{false});
    kb::AudioCaptureEngine& engine = fixture.state().audioEngine();
    std::vector<kb::AudioTrackPreset> presets;
    for (int i = 0; i < kStrips; ++i)
        presets.push_back({QStringLiteral("Track %1").arg(i + 1), std::nullopt, true, 0, i, 2, false});
    engine.applyTrackPresets(presets);

    // 0: the rail shown; 1: hidden, so only the values' way to the tracks is measured.
    const bool shown = state.range(0) == 0;
    kb::AudioMixerRailView rail(fixture.state());
    rail.resize(kStrips * 100 + 100, 330);
    rail.setVisible(shown);
    kb::bench::runEventLoop(500);
    kb::bench::PaintCounter meters;
    for (kb::MixerStripView* strip : rail.strips())
        meters.watch(strip->meter());

    // New values for every strip at 30 Hz, as a slowed engine would post them.
    kb::bench::MeterFeed feed(engine, kMeterHz);
    feed.start();

    const kb::bench::MainThreadLoad load = kb::bench::measureEventLoop(state, kRoundMs);
    feed.stop();
    if (shown)
        meterPercent = load.percentOfOneCore();
    state.counters["main_thread_cpu_percent"] = load.percentOfOneCore();
    state.counters["meter_paints_per_s"] = double(meters.paints) / load.wallSeconds() / kStrips;
}

void BM_LaneOverMillionEntries(benchmark::State& state)
{
    auto track = std::make_shared<kb::AudioTrack>(QStringLiteral("Host"), std::nullopt, 1, false, true);
    kb::PeakTimeline& timeline = track->timeline();
    timeline.reset();
    for (std::size_t i = 0; i < kb::PeakTimeline::kMaxEntries; ++i) {
        const auto level = float(0.4 + 0.35 * std::sin(double(i) * 0.003));
        timeline.append(level, level / 2);
    }
    const double total = double(kb::PeakTimeline::kMaxEntries) * 1024.0 / 48000.0;
    kb::ChannelLaneView lane(track, {true, total, {{total - 100, "Intro", "red"}}, {total - 50}});
    lane.resize(kLaneWidth, kLaneHeight);
    lane.show();
    kb::bench::runEventLoop(200);

    // Each redraw a little later, as the timeline's half-second ticks give it, so the
    // history is read every time.
    long round = 0;
    const int readsBefore = lane.historyReads();
    double redrawMs = 0;
    for (auto _ : state) {
        lane.setMoment({true, total + double(++round) * 0.5, {{total - 100, "Intro", "red"}}, {total - 50}});
        const double start = kb::bench::threadCpuMs();
        lane.repaint();
        redrawMs += kb::bench::threadCpuMs() - start;
    }
    laneMs = redrawMs / double(std::max<long>(round, 1));
    state.counters["redraw_cpu_ms"] = laneMs;
    state.counters["history_reads"] = double(lane.historyReads() - readsBefore);
    state.counters["points"] = double(lane.historyRequest().points);
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("KESTRELBLOOM_AUDIO_BACKEND", "virtual", 0);
    QApplication application(argc, argv);
    kb::DarkAppearance::apply(application);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RegisterBenchmark("meters/8_stereo_strips_30hz", BM_Meters)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("meters/values_without_the_rail", BM_Meters)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("lane/redraw_over_1000000_entries", BM_LaneOverMillionEntries)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    if (meterPercent >= 0)
        std::printf("\nMeters: %.2f %% of one core (target <= %.0f %%: %s)\n", meterPercent, kMeterTargetPercent,
                    meterPercent <= kMeterTargetPercent ? "met" : "NOT met");
    if (laneMs >= 0)
        std::printf("Lane redraw: %.3f ms of CPU time (target <= %.0f ms: %s)\n", laneMs, kLaneTargetMs,
                    laneMs <= kLaneTargetMs ? "met" : "NOT met");
    benchmark::Shutdown();
    return 0;
}
