// The picture wall on the CPU: the source grid with eight tiles of 1080p25 test patterns
// (25 previews a second each) beside the program monitor (50 a second), live in a
// 1600 × 900 window offscreen, over the studio fixture's real state. The event loop runs
// as in the application; the figure is the main thread's CPU time over the wall time,
// with the repaints each picture got.
//
// Target: the main thread at most 20 % of one core.
#include "StudioFixture.h"
#include "support/TestSupport.h"

#include "app/AppState.h"
#include "ui/DarkAppearance.h"
#include "ui/kit/FrameView.h"
#include "ui/program/ProgramView.h"
#include "ui/sources/SourceGridView.h"
#include "ui/sources/SourceTileView.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int kTiles = 8;
constexpr int kRoundMs = 500;
constexpr double kTargetPercent = 20;

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Counts the paints of the views it watches.
class PaintCounter final : public QObject {
public:
    void watch(QWidget& widget) { widget.installEventFilter(this); }
    long paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void runEventLoop(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double lastPercent = -1;

void BM_PictureWall(benchmark::State& state)
{
    kb::test::StudioFixture fixture(kb::test::StudioFixture::Options{false});
    kb::AppState& studio = fixture.state();
    studio.setUp();
    for (int i = 0; i < kTiles; ++i)
        studio.addTestPatternSource(1920, 1080, 25);
    const bool pictures = kb::test::waitUntil(
        [&studio] {
            kb::test::flushEvents();
            for (const auto& source : studio.sources())
                if (!source->frameStore()->latest())
                    return false;
            return int(studio.sources().size()) == kTiles;
        },
        std::chrono::seconds(30));
    if (!pictures) {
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
    runEventLoop(1000);

    PaintCounter tiles;
    PaintCounter monitor;
    int visible = 0;
    for (kb::SourceTileView* tile : grid->tiles()) {
        tiles.watch(const_cast<kb::FrameView&>(tile->preview()));
        visible += tile->preview().isTicking() ? 1 : 0;
    }
    if (auto* live = program->findChild<kb::FrameView*>(QStringLiteral("programLive")))
        monitor.watch(*live);

    double cpuMs = 0;
    double wallMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        runEventLoop(kRoundMs);
        cpuMs += threadCpuMs() - cpuStart;
        wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double seconds = wallMs / 1e3;
    if (part == 0)
        lastPercent = 100.0 * cpuMs / wallMs;
    state.counters["main_thread_cpu_percent"] = 100.0 * cpuMs / wallMs;
    state.counters["tile_paints_per_s"] = double(tiles.paints) / seconds / kTiles;
    state.counters["program_paints_per_s"] = double(monitor.paints) / seconds;
    state.counters["tiles_ticking"] = visible;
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
    if (lastPercent >= 0)
        std::printf("\nMain thread: %.1f %% of one core (target <= %.0f %%: %s)\n", lastPercent, kTargetPercent,
                    lastPercent <= kTargetPercent ? "met" : "NOT met");
    benchmark::Shutdown();
    return 0;
}
