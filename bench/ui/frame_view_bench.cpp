// The live picture view on the CPU: what one new 1080p frame costs a 640 × 360 preview
// (scaled into the kept picture on a worker, then drawn into a window-sized surface),
// what a repaint without a new frame costs (plain, and with the previews' rounded corners
// and border), and a round of sixteen 480 × 270 multiview previews that each got a new
// 1080p frame. Frames cycle through eight different pictures, as fresh frames from capture
// do, so the source is not in the CPU caches.
// Each step waits for its scales to land; the main thread's CPU (median) and the
// scaling workers' (mean) are reported apart, and the targets hold for their sum.
//
// Targets: a new 1080p frame into 640 × 360 ≤ 1 ms of CPU; a round of sixteen views
// inside one 50 Hz tick (20 ms); no picture-sized allocation once warmed up.
#include "capture/video/TestPatternSource.h"
#include "support/AllocationCounter.h"
#include "support/LargeAllocationCounter.h"
#include "support/MainThreadLoad.h"
#include "ui/kit/FrameView.h"
#include "ui/kit/PictureScaler.h"

#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kPictures = 8;

std::vector<kb::PixelBufferRef> pictures()
{
    static const std::vector<kb::PixelBufferRef> made = [] {
        std::vector<kb::PixelBufferRef> all;
        for (int i = 0; i < kPictures; ++i) {
            auto picture = kb::PixelBuffer::create(1920, 1080);
            kb::TestPatternSource::drawPicture(*picture, i + 1, 100 + i * 7, 25.0);
            all.push_back(std::move(picture));
        }
        return all;
    }();
    return made;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Runs events, sleeping between them, until each view shows its newest frame.
void waitForScales(const std::vector<kb::FrameView*>& views)
{
    for (kb::FrameView* view : views) {
        view->pullNewestFrame();
        while (!view->isPictureCurrent())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Runs `step` once per iteration with its thread CPU time taken, after two warm-up
// steps; reports the median, the scaling workers' CPU per step, allocation calls per
// step and picture-sized allocations.
template <class Step>
void measure(benchmark::State& state, Step step)
{
    std::vector<double> cpuMs;
    cpuMs.reserve(1'000'000);
    step(0);
    step(1);
    const auto news = kb::bench::allocationCount();
    const auto large = kb::bench::largeAllocationCount();
    const double scalerStart = kb::PictureScaler::shared().cpuMs();
    std::size_t i = 2;
    for (auto _ : state) {
        const double start = kb::bench::threadCpuMs();
        step(i++);
        if (cpuMs.size() < cpuMs.capacity())
            cpuMs.push_back(kb::bench::threadCpuMs() - start);
    }
    const auto steps = static_cast<double>(state.iterations());
    state.counters["median_cpu_ms"] = median(std::move(cpuMs));
    state.counters["scaler_cpu_ms"] = (kb::PictureScaler::shared().cpuMs() - scalerStart) / steps;
    state.counters["allocs_per_step"] = double(kb::bench::allocationCount() - news) / steps;
    state.counters["large_allocs"] = double(kb::bench::largeAllocationCount() - large);
}

void BM_NewFrame(benchmark::State& state)
{
    const auto frames = pictures();
    auto store = std::make_shared<kb::FrameStore>();
    kb::FrameView view(store, 50);
    view.resize(640, 360);
    QImage surface(640, 360, QImage::Format_ARGB32_Premultiplied);
    measure(state, [&](std::size_t i) {
        store->setLatest(kb::VideoFrame{frames[i % frames.size()], double(i)});
        waitForScales({&view});
        view.render(&surface);
    });
}

// A repaint without a new frame, as a plain view or dressed as the studio's previews are
// (rounded corners and a thin border of translucent grey).
void BM_SameFrame(benchmark::State& state, bool dressed)
{
    auto store = std::make_shared<kb::FrameStore>();
    store->setLatest(kb::VideoFrame{pictures().front(), 0});
    kb::FrameView view(store, 50);
    view.resize(640, 360);
    if (dressed) {
        view.setCornerRadius(6);
        view.setInnerBorder(QColor::fromRgbF(0.56f, 0.56f, 0.58f, 0.5f), 1);
    }
    waitForScales({&view});
    QImage surface(640, 360, QImage::Format_ARGB32_Premultiplied);
    measure(state, [&](std::size_t) { view.render(&surface); });
}

void BM_SixteenViews(benchmark::State& state)
{
    const auto frames = pictures();
    QWidget multiview;
    auto* grid = new QGridLayout(&multiview);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    std::vector<std::shared_ptr<kb::FrameStore>> stores;
    std::vector<kb::FrameView*> views;
    for (int i = 0; i < 16; ++i) {
        stores.push_back(std::make_shared<kb::FrameStore>());
        views.push_back(new kb::FrameView(stores.back(), 50, &multiview));
        views.back()->setFixedSize(480, 270);
        grid->addWidget(views.back(), i / 4, i % 4);
    }
    multiview.resize(1920, 1080);
    grid->activate();
    QImage surface(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    measure(state, [&](std::size_t round) {
        for (std::size_t v = 0; v < stores.size(); ++v)
            stores[v]->setLatest(kb::VideoFrame{frames[(round + v) % frames.size()], double(round)});
        waitForScales(views);
        multiview.render(&surface);
    });
}

class TargetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                figures_[run.benchmark_name()] = {run.counters.at("median_cpu_ms").value,
                                                  run.counters.at("scaler_cpu_ms").value,
                                                  run.counters.at("large_allocs").value};
        ConsoleReporter::ReportRuns(runs);
    }

    void printTargets() const
    {
        std::printf("\nCPU per step (main thread median + scaling workers mean) and picture-sized allocations"
                    " after warm-up:\n");
        for (const auto& [name, figure] : figures_) {
            const auto target = targets().find(name);
            const bool timed = target != targets().end();
            const double total = figure.mainMs + figure.scalerMs;
            const bool met = (!timed || total <= target->second) && figure.large == 0;
            std::printf("  %-36s %7.3f ms (%.3f + %.3f)  %3.0f large allocations", name.c_str(), total,
                        figure.mainMs, figure.scalerMs, figure.large);
            if (timed)
                std::printf("  (target <= %.0f ms, none: %s)\n", target->second, met ? "met" : "NOT met");
            else
                std::printf("  (none: %s)\n", met ? "met" : "NOT met");
        }
    }

private:
    static const std::map<std::string, double>& targets()
    {
        static const std::map<std::string, double> all{{"frame_view/new_1080p_frame/640x360", 1.0},
                                                       {"frame_view/16_views_480x270/round", 20.0}};
        return all;
    }
    struct Figure {
        double mainMs = 0;
        double scalerMs = 0;
        double large = 0;
    };
    std::map<std::string, Figure> figures_;
};

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RegisterBenchmark("frame_view/new_1080p_frame/640x360", BM_NewFrame)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("frame_view/same_frame/640x360", BM_SameFrame, false)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("frame_view/same_frame/640x360_rounded_bordered", BM_SameFrame, true)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("frame_view/16_views_480x270/round", BM_SixteenViews)->Unit(benchmark::kMillisecond);
    TargetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTargets();
    benchmark::Shutdown();
    return 0;
}
