// Cost of routing one picture through the video router at 1080p: without a fade (the
// per-picture overhead: table lookups, recorder hand-off, program store) and during a
// fade (the same plus the blend). Also the whole per-picture path of a managed source
// (frame store, route, format check). Targets: route without a fade ≤ 2 µs and no
// allocation per picture.
#include "app/sources/ManagedVideoSource.h"
#include "app/sources/VideoRouter.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using kb::VideoFrame;

// A recorder that takes every picture and does nothing with it, so the figures show the
// router's own cost.
class NullRecorder final : public kb::VideoRecorder {
public:
    class Writer final : public kb::ProgramVideoWriter {
    public:
        void appendVideo(const VideoFrame& frame) override { benchmark::DoNotOptimize(frame.hostSeconds); }
    };
    void appendVideo(const VideoFrame& frame, const QUuid&) override { benchmark::DoNotOptimize(frame.hostSeconds); }
    std::shared_ptr<kb::ProgramVideoWriter> activeProgramWriter() const override { return writer_; }

private:
    const std::shared_ptr<Writer> writer_ = std::make_shared<Writer>();
};

kb::WritablePixelBuffer picture(int width, int height, std::uint32_t argb)
{
    auto buffer = kb::PixelBuffer::create(width, height);
    buffer->fill(argb);
    return buffer;
}

void reportAllocations(benchmark::State& state, std::uint64_t before)
{
    state.counters["allocs_per_frame"] = benchmark::Counter(
        static_cast<double>(kb::bench::allocationCount() - before) / static_cast<double>(state.iterations()));
}

// A router with `sources` registered sources (the first on program), a recorder, and
// optionally a fade from the second source to the first that lasts far beyond the run.
struct Setup {
    Setup(int sources, bool fading, int width, int height)
    {
        router.setRecorder(recorder);
        for (int i = 0; i < sources; ++i) {
            ids.push_back(QUuid::createUuid());
            stores.push_back(std::make_shared<kb::FrameStore>());
            router.registerSource(ids.back(), stores.back());
        }
        stores[1]->setLatest(VideoFrame{picture(width, height, 0xFF0000FFu), 0.0});
        if (fading)
            router.beginTransition(ids[1], ids[0], 1e9);
        router.setProgramSourceID(ids[0]);
    }

    std::shared_ptr<NullRecorder> recorder = std::make_shared<NullRecorder>();
    kb::VideoRouter router;
    std::vector<QUuid> ids;
    std::vector<std::shared_ptr<kb::FrameStore>> stores;
};

void BM_Route(benchmark::State& state)
{
    const bool fading = state.range(0) != 0;
    const bool onProgram = state.range(1) != 0;
    Setup setup(8, fading, 1920, 1080);
    const QUuid source = onProgram ? setup.ids[0] : setup.ids[2];
    // During the fade the picture sits halfway through it, so every route blends half and half.
    const auto transition = setup.router.transition();
    const double stamp = transition ? transition->startHost + transition->durationSeconds / 2 : 1.0;
    const VideoFrame frame{picture(1920, 1080, 0xFFFF0000u), stamp};
    setup.router.route(frame, source); // warm the tables and the blender's pool
    setup.router.route(frame, source);
    const auto before = kb::bench::allocationCount();
    for (auto _ : state)
        setup.router.route(frame, source);
    reportAllocations(state, before);
}

// What a source's delivery thread pays per picture in the managed wrapper.
class SteadySource final : public kb::VideoSource {
public:
    QString displayName() const override { return QStringLiteral("Bench"); }
    kb::VideoSourceKind kind() const override { return kb::VideoSourceKind::camera; }
    std::optional<double> nominalFPS() const override { return 50.0; }
    std::optional<kb::Error> start() override { return std::nullopt; }
    void stop() override {}
    void produce(const VideoFrame& frame) { deliverFrame(frame); }
};

void BM_ManagedSourcePicture(benchmark::State& state)
{
    auto source = std::make_shared<SteadySource>();
    auto managed = kb::ManagedVideoSource::create(source);
    auto recorder = std::make_shared<NullRecorder>();
    auto router = std::make_shared<kb::VideoRouter>();
    router->setRecorder(recorder);
    router->registerSource(managed->id(), managed->frameStore());
    router->setProgramSourceID(managed->id());
    managed->setRouter(router);
    const VideoFrame frame{picture(1920, 1080, 0xFFFF0000u), 1.0};
    source->produce(frame); // the first picture sets the format text
    const auto before = kb::bench::allocationCount();
    for (auto _ : state)
        source->produce(frame);
    reportAllocations(state, before);
}

void registerAll()
{
    // Medians of five runs each; the console shows the aggregates only.
    auto repeated = [](benchmark::internal::Benchmark* b) { b->Repetitions(5)->ReportAggregatesOnly(true); };
    repeated(benchmark::RegisterBenchmark("route/1080p/no_fade/program", BM_Route)->Args({0, 1}));
    repeated(benchmark::RegisterBenchmark("route/1080p/no_fade/iso_only", BM_Route)->Args({0, 0}));
    repeated(benchmark::RegisterBenchmark("route/1080p/fade", BM_Route)->Args({1, 1})->Unit(benchmark::kMicrosecond));
    repeated(benchmark::RegisterBenchmark("managed_source/1080p/picture", BM_ManagedSourcePicture));
}

// Keeps the median of each benchmark so the targets can be checked at the end.
class TargetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const std::string& name = run.run_name.function_name;
            if (!median && (run.run_type != Run::RT_Iteration || medians_.contains(name)))
                continue;
            medians_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const auto allocs = run.counters.find("allocs_per_frame");
            if (allocs != run.counters.end())
                allocations_[name] = allocs->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printTargets() const
    {
        std::printf("\nMedian cost per picture at 1080p:\n");
        for (const auto& [name, seconds] : medians_) {
            const double micros = seconds * 1e6;
            const auto allocs = allocations_.find(name);
            const double perFrame = allocs == allocations_.end() ? 0.0 : allocs->second;
            std::printf("  %-32s %9.3f us  %.2f allocations", name.c_str(), micros, perFrame);
            if (name.starts_with("route/1080p/no_fade"))
                std::printf("  (target <= 2 us and no allocation: %s)", micros <= 2.0 && perFrame < 0.01 ? "met" : "not met");
            std::printf("\n");
        }
    }

private:
    std::map<std::string, double> medians_;
    std::map<std::string, double> allocations_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerAll();
    TargetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTargets();
    benchmark::Shutdown();
    return 0;
}
