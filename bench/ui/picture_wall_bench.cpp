// The picture wall on the CPU: the source grid with eight tiles of 1080p25 test patterns
// (25 previews a second each) beside the program monitor (50 a second), live in a
// 1600 × 900 window offscreen, over the studio fixture's real state. The event loop runs
// as in the application; the figures are the main thread's CPU time over the wall time
// and per picture painted, beside the pictures that arrived and those painted: a run that
// paints less than 90 % of what arrived skipped work and does not meet the target. The
// previews' scaling runs on workers: their CPU, and the whole process's, is reported beside.
//
// Target: the main thread at most 20 % of one core.
#include "StudioBench.h"
#include "StudioFixture.h"
#include "support/MainThreadLoad.h"

#include "app/state/AppState.h"
#include "ui/DarkAppearance.h"
#include "ui/kit/FrameView.h"
#include "ui/program/ProgramView.h"
#include "ui/sources/SourceGridView.h"
#include "ui/sources/SourceTileView.h"

#include <QApplication>
#include <QHBoxLayout>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kTiles = 8;
constexpr int kRoundMs = 500;
constexpr double kTargetPercent = 20;

double lastPercent = -1;
double lastMsPerPicture = 0;
std::string lastVerdict;
std::string lastOffMainThread;
bool lastSkipped = false;

void BM_PictureWall(benchmark::State& state)
{
    kb::test::StudioFixture fixture(kb::test::StudioFixture::Options{false});
    kb::AppState& studio = fixture.state();
    studio.setUp();
    for (int i = 0; i < kTiles; ++i)
        studio.addTestPatternSource(1920, 1080, 25);
    if (!kb::bench::waitForPictures(studio, kTiles, std::chrono::seconds(30))) {
        state.SkipWithError("the test patterns gave no pictures");
        return;
    }

    // 0: the whole wall; 1: the tiles alone; 2: the program monitor alone.
    const auto part = state.range(0);
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* grid = new kb::SourceGridView(studio, fixture.services());
    grid->setFixedWidth(600);
    auto* program = new kb::ProgramView(studio);
    row->addWidget(grid);
    row->addWidget(program, 1);
    grid->setVisible(part != 2);
    program->setVisible(part != 1);
    window.resize(1600, 900);
    window.show();
    kb::bench::runEventLoop(1000);

    int visible = 0;
    for (kb::SourceTileView* tile : grid->tiles())
        visible += tile->preview().isTicking() ? 1 : 0;
    const kb::bench::PictureTally pictures(kb::bench::liveViews(window));

    kb::bench::OffMainThreadCpu offMainThread;
    const kb::bench::MainThreadLoad load = kb::bench::measureEventLoop(state, kRoundMs);
    offMainThread.finish(load);
    if (part == 0) {
        lastOffMainThread = offMainThread.summary();
        lastPercent = load.percentOfOneCore();
        lastMsPerPicture = pictures.painted() > 0 ? load.cpuMs / double(pictures.painted()) : 0;
        lastVerdict = pictures.verdict();
        lastSkipped = pictures.skippedWork();
    }
    state.counters["main_thread_cpu_percent"] = load.percentOfOneCore();
    state.counters["tiles_ticking"] = visible;
    offMainThread.report(state);
    pictures.report(state, load.cpuMs);
    if (pictures.skippedWork())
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
    benchmark::RegisterBenchmark("picture_wall/8_tiles_1080p25_and_program_50fps", BM_PictureWall)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("picture_wall/tiles_alone", BM_PictureWall)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("picture_wall/program_alone", BM_PictureWall)
        ->Arg(2)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    if (lastPercent >= 0) {
        std::printf("\nWhole wall: %s; %.3f ms of main-thread CPU per picture painted\n", lastVerdict.c_str(),
                    lastMsPerPicture);
        const bool met = lastPercent <= kTargetPercent && !lastSkipped;
        std::printf("Main thread: %.1f %% of one core (target <= %.0f %% with every picture painted: %s)\n",
                    lastPercent, kTargetPercent, met ? "met" : lastSkipped ? "NOT met, pictures skipped" : "NOT met");
        std::printf("Beside it: %s\n", lastOffMainThread.c_str());
    }
    benchmark::Shutdown();
    return 0;
}
