// The audio timeline's half-second redraw: sixteen tracks, each with a recorded history of
// 1,000,000 entries, in the whole timeline shown offscreen over the studio fixture's
// state; each round hands the ruler and every lane a moment half a second later (as the
// timeline's timer does) and repaints the view, history reads included. The figure is the
// main thread's CPU time per redraw (its wall time, which other work on the machine
// stretches, is shown beside it).
//
// Target: one redraw of the sixteen tracks at most 20 ms of CPU time.

#include "StudioFixture.h"
#include "support/MainThreadLoad.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "capture/audio/SoundboardEngine.h"
#include "ui/DarkAppearance.h"
#include "ui/audio/AudioTimelineView.h"
#include "ui/audio/TimelineTrackArea.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kTracks = 16;
constexpr double kTargetMs = 20;
double redrawMs = -1;

void BM_TimelineRedraw(benchmark::State& state)
{
    kb::test::StudioFixture fixture;
    kb::AudioCaptureEngine& engine = fixture.state().audioEngine();
    fixture.state().soundboard().setListExpanded(false);
    std::vector<kb::AudioTrackPreset> presets;
    for (int i = 0; i < kTracks; ++i)
        presets.push_back({QStringLiteral("Track %1").arg(i + 1), std::nullopt, true, 0, i, 1 + i % 2, false});
    engine.applyTrackPresets(presets);
    for (const auto& track : engine.tracks()) {
        kb::PeakTimeline& timeline = track->timeline();
        timeline.reset();
        for (std::size_t i = 0; i < kb::PeakTimeline::kMaxEntries; ++i) {
            const auto level = float(0.4 + 0.35 * std::sin(double(i) * 0.003 + double(track->colorIndex())));
            timeline.append(level, level / 2);
        }
    }
    const double total = double(kb::PeakTimeline::kMaxEntries) * 1024.0 / 48000.0;
    kb::AudioTimelineView timeline(fixture.state(), fixture.prompts, fixture.playback);
    timeline.resize(1400, 1200);
    timeline.show();
    kb::bench::runEventLoop(200);

    long round = 0;
    double cpuMs = 0;
    double wallMs = 0;
    for (auto _ : state) {
        const kb::TimelineMoment moment{true, total + double(++round) * 0.5, {{total - 100, "Intro", "red"}},
                                        {total - 50}};
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = kb::bench::threadCpuMs();
        timeline.trackArea().setMoment(moment);
        timeline.repaint();
        cpuMs += kb::bench::threadCpuMs() - cpuStart;
        wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    redrawMs = cpuMs / double(std::max<long>(round, 1));
    state.counters["redraw_cpu_ms"] = redrawMs;
    state.counters["redraw_wall_ms"] = wallMs / double(std::max<long>(round, 1));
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
    benchmark::RegisterBenchmark("timeline/16_tracks_over_1000000_entries", BM_TimelineRedraw)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    if (redrawMs >= 0)
        std::printf("\nTimeline redraw: %.3f ms of CPU time (target <= %.0f ms: %s)\n", redrawMs, kTargetMs,
                    redrawMs <= kTargetMs ? "met" : "NOT met");
    benchmark::Shutdown();
    return 0;
}
