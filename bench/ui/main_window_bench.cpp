// The whole main window idle on the CPU: four 1080p25 test patterns in the source grid
// beside the program monitor, eight stereo tracks metering at 30 Hz in the mixer rail, the
// session browser and the status bar, at 1280 × 760 offscreen over the studio fixture's
// real state. The event loop runs as in the application; the figure is the main thread's
// CPU time over the wall time.
//
// Target: the main thread at most 40 % of one core.
#include "StudioFixture.h"
#include "support/TestSupport.h"

#include "app/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "ui/DarkAppearance.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int kSources = 4;
constexpr int kTracks = 8;
constexpr int kMeterHz = 30;
constexpr int kRoundMs = 500;
constexpr double kTargetPercent = 40;

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void runEventLoop(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double lastPercent = -1;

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
    const bool pictures = kb::test::waitUntil(
        [&studio] {
            kb::test::flushEvents();
            for (const auto& source : studio.sources())
                if (!source->frameStore()->latest())
                    return false;
            return int(studio.sources().size()) == kSources;
        },
        std::chrono::seconds(30));
    if (!pictures) {
        state.SkipWithError("the test patterns gave no pictures");
        return;
    }

    kb::MainWindow window(studio, fixture.quitGuard(), fixture.services());
    window.resize(kb::MainWindow::kMinimumWidth, kb::MainWindow::kMinimumHeight);
    window.show();
    runEventLoop(1000);

    // New meter values for every track at 30 Hz, as the engine posts them.
    long tick = 0;
    QTimer feed;
    feed.setInterval(1000 / kMeterHz);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        ++tick;
        for (std::size_t i = 0; i < engine.tracks().size(); ++i) {
            const double phase = double(tick) * 0.21 + double(i);
            const auto left = float(0.5 + 0.45 * std::sin(phase));
            const auto right = float(0.5 + 0.45 * std::cos(phase * 1.3));
            engine.tracks()[i]->updateMeter(left, left / 2, right, right / 2);
        }
    });
    feed.start();

    double cpuMs = 0;
    double wallMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        runEventLoop(kRoundMs);
        cpuMs += threadCpuMs() - cpuStart;
        wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    feed.stop();
    lastPercent = 100.0 * cpuMs / wallMs;
    state.counters["main_thread_cpu_percent"] = lastPercent;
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
    if (lastPercent >= 0)
        std::printf("\nMain thread: %.1f %% of one core (target <= %.0f %%: %s)\n", lastPercent, kTargetPercent,
                    lastPercent <= kTargetPercent ? "met" : "NOT met");
    benchmark::Shutdown();
    return 0;
}
