// The multiview on the CPU: sixteen 1080p25 test patterns as live tiles (50 previews a
// second each, every new picture scaled once) and the soundboard tile, in a 1600 × 900
// view offscreen over the studio fixture's real state; the figure is the main thread's
// CPU time over the wall time, with the repaints each tile got, and beside it the CPU of
// the workers that scale the pictures and of the whole process. And the session
// browser's reading of a recording folder of 1000 session folders.
//
// Targets: the multiview at most one core of main-thread CPU; a listing at most 50 ms.
#include "SceneParts.h"
#include "StudioBench.h"
#include "StudioFixture.h"
#include "support/MainThreadLoad.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "ui/DarkAppearance.h"
#include "ui/browser/SessionList.h"
#include "ui/kit/FrameView.h"
#include "ui/multiview/MultiviewTileView.h"
#include "ui/multiview/MultiviewView.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kSources = 16;
constexpr int kRoundMs = 500;
constexpr int kSessionFolders = 1000;
constexpr double kTargetPercent = 100;
constexpr double kTargetListingMs = 50;

double multiviewPercent = -1;
std::string multiviewOffMainThread;
double listingMs = -1;

void BM_Multiview(benchmark::State& state)
{
    kb::test::StudioFixture fixture(kb::test::StudioFixture::Options{false});
    kb::AppState& studio = fixture.state();
    studio.setUp();
    for (int i = 0; i < kSources; ++i)
        studio.addTestPatternSource(1920, 1080, 25);
    studio.audioEngine().addSoundboardTrack();
    const bool pictures = kb::bench::waitForPictures(studio, kSources, std::chrono::seconds(60));
    if (!pictures) {
        state.SkipWithError("the test patterns gave no pictures");
        return;
    }

    kb::MultiviewView view(studio, 6);
    view.resize(1600, 900);
    view.show();
    kb::bench::runEventLoop(1000);
    kb::bench::PaintCounter tiles;
    for (kb::MultiviewTileView* tile : view.tiles())
        tiles.watch(const_cast<kb::FrameView&>(tile->preview()));

    kb::bench::OffMainThreadCpu offMainThread;
    const kb::bench::MainThreadLoad load = kb::bench::measureEventLoop(state, kRoundMs);
    offMainThread.finish(load);
    offMainThread.report(state);
    multiviewOffMainThread = offMainThread.summary();
    multiviewPercent = load.percentOfOneCore();
    state.counters["main_thread_cpu_percent"] = multiviewPercent;
    state.counters["tile_paints_per_s"] = double(tiles.paints) / load.wallSeconds() / kSources;
    state.counters["soundboard_tile"] = view.soundboardTile() ? 1 : 0;
}

void BM_ListSessions(benchmark::State& state)
{
    QTemporaryDir root;
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1741000000);
    for (int i = 0; i < kSessionFolders; ++i) {
        const QString name = QStringLiteral("Session_%1").arg(i, 4, 10, QLatin1Char('0'));
        if (kb::test::SceneParts::writeSessionFolder(root.path(), name, base.addSecs(i)).isEmpty()) {
            state.SkipWithError("the session folders could not be written");
            return;
        }
    }
    double totalMs = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto sessions = kb::listSessions(root.path());
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++runs;
        benchmark::DoNotOptimize(sessions);
    }
    listingMs = totalMs / double(runs);
    state.counters["listing_ms"] = listingMs;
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
    benchmark::RegisterBenchmark("multiview/16_sources_1080p25_1600x900", BM_Multiview)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("session_browser/list_1000_folders", BM_ListSessions)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    if (multiviewPercent >= 0) {
        std::printf("\nMultiview main thread: %.1f %% of one core (target <= %.0f %%: %s)\n", multiviewPercent,
                    kTargetPercent, multiviewPercent <= kTargetPercent ? "met" : "NOT met");
        std::printf("Beside it: %s\n", multiviewOffMainThread.c_str());
    }
    if (listingMs >= 0)
        std::printf("Listing 1000 session folders: %.2f ms (target <= %.0f ms: %s)\n", listingMs, kTargetListingMs,
                    listingMs <= kTargetListingMs ? "met" : "NOT met");
    benchmark::Shutdown();
    return 0;
}
