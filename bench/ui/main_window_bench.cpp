// The whole main window idle on the CPU: four 1080p25 test patterns in the source grid
// beside the program monitor, eight stereo tracks metering at 30 Hz in the mixer rail, the
// session browser and the status bar, at 1280 × 760 offscreen over the studio fixture's
// real state. The event loop runs as in the application; the figures are the main
// thread's CPU time over the wall time and per picture painted, beside the pictures that
// reached the live views and those painted: a run that paints less than 90 % of what
// arrived skipped work and does not meet the target. The previews' scaling runs on
// workers: their CPU, and the whole process's, is reported beside.
//
// Target: the main thread at most 40 % of one core.
#include "StudioBench.h"
#include "StudioFixture.h"
#include "support/MainThreadLoad.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "ui/DarkAppearance.h"
#include "ui/MainWindow.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kSources = 4;
constexpr int kTracks = 8;
constexpr int kMeterHz = 30;
constexpr int kRoundMs = 500;
constexpr double kTargetPercent = 40;

double lastPercent = -1;
double lastMsPerPicture = 0;
std::string lastVerdict;
std::string lastOffMainThread;
bool lastSkipped = false;

void BM_MainWindow(benchmark::State& state)
{
    kb::test::StudioFixture fixture(kb::test::StudioFixture::Options{false});
    kb::AppState& studio = fixture.state();
    studio.setUp();
    for (int i = 0; i < kSources; ++i)
        studio.addTestPatternSource(1920, 1080, 25);
    kb::AudioCaptureEngine& engine = studio.audioEngine();
    std::vector<kb::AudioTrackPreset> presets;
    for (int i = 0; i < kTracks; ++i)
        presets.push_back({QStringLiteral("Track %1").arg(i + 1), std::nullopt, true, 0, i, 2, false});
    engine.applyTrackPresets(presets);
    if (!kb::bench::waitForPictures(studio, kSources, std::chrono::seconds(30))) {
        state.SkipWithError("the test patterns gave no pictures");
        return;
    }

    kb::MainWindow window(studio, fixture.quitGuard(), fixture.services());
    window.resize(kb::MainWindow::kMinimumWidth, kb::MainWindow::kMinimumHeight);
    window.show();
    kb::bench::runEventLoop(1000);

    // New meter values for every track at 30 Hz, as the engine posts them.
    kb::bench::MeterFeed feed(engine, kMeterHz);
    feed.start();

    const kb::bench::PictureTally pictures(kb::bench::liveViews(window));
    kb::bench::OffMainThreadCpu offMainThread;
    const kb::bench::MainThreadLoad load = kb::bench::measureEventLoop(state, kRoundMs);
    feed.stop();
    offMainThread.finish(load);
    lastOffMainThread = offMainThread.summary();
    offMainThread.report(state);
    lastPercent = load.percentOfOneCore();
    lastMsPerPicture = pictures.painted() > 0 ? load.cpuMs / double(pictures.painted()) : 0;
    lastVerdict = pictures.verdict();
    lastSkipped = pictures.skippedWork();
    state.counters["main_thread_cpu_percent"] = lastPercent;
    pictures.report(state, load.cpuMs);
    if (lastSkipped)
        state.SetLabel("SKIPPED WORK");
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
    benchmark::RegisterBenchmark("main_window/4_sources_1080p25_8_tracks_idle", BM_MainWindow)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    if (lastPercent >= 0) {
        std::printf("\nLive views: %s; %.3f ms of main-thread CPU per picture painted\n", lastVerdict.c_str(),
                    lastMsPerPicture);
        const bool met = lastPercent <= kTargetPercent && !lastSkipped;
        std::printf("Main thread: %.1f %% of one core (target <= %.0f %% with every picture painted: %s)\n",
                    lastPercent, kTargetPercent, met ? "met" : lastSkipped ? "NOT met, pictures skipped" : "NOT met");
        std::printf("Beside it: %s\n", lastOffMainThread.c_str());
    }
    benchmark::Shutdown();
    return 0;
}
