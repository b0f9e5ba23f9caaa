// Fade blending and aspect-fit scaling of BGRA frames against a plain memcpy of one frame
// of the same size. Prints the ratios of CPU time at the end (medians with
// --benchmark_repetitions); targets: 1080p blend ≤ 2× memcpy, 1080p → 720p fit ≤ 4×
// memcpy, and no allocation per frame once running.
#include "platform/FrameScaler.h"
#include "rendering/FrameBlender.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using kb::PixelBuffer;
using kb::VideoFrame;

// Makes an opaque test picture whose bytes depend on position and seed. Values wrap at 256: with
// seed 1, column 300 stores 301 - 256 = 45 as its blue. Different seeds give pictures that differ
// in blue and green, while red depends on the position alone.
kb::WritablePixelBuffer patterned(int w, int h, int seed)
{
    auto buffer = PixelBuffer::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = buffer->row(y) + x * 4;
            p[0] = std::uint8_t(x + seed);
            p[1] = std::uint8_t(y + seed);
            p[2] = std::uint8_t(x ^ y);
            p[3] = 255;
        }
    return buffer;
}

// Spreads the allocations counted since `before` over the iterations. Call it after the timing
// loop, when iterations() is final, with a `before` taken after the warm-up call, so the first
// filling of a pool isn't charged to the frames.
void reportAllocations(benchmark::State& state, std::uint64_t before)
{
    state.counters["allocs_per_frame"] = benchmark::Counter(
        static_cast<double>(kb::bench::allocationCount() - before) / static_cast<double>(state.iterations()));
}

// "hot" runs reuse one source picture, which stays in the CPU caches; "cold" runs cycle
// through enough pictures to miss them, as fresh frames from a capture device do.
constexpr int kColdFrames = 8;

// Makes `count` separate buffers with consecutive seeds, so a cold run really walks through
// different memory instead of reading one picture again.
std::vector<kb::WritablePixelBuffer> sources(int w, int h, int count, int seed)
{
    std::vector<kb::WritablePixelBuffer> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(patterned(w, h, seed + i));
    return frames;
}

void BM_Memcpy(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    // The third argument is the number of pictures, 1 for hot and 8 for cold. The targets are
    // filled too, so their memory has been written once before the timing starts.
    const auto src = sources(w, h, static_cast<int>(state.range(2)), 1);
    const auto dst = sources(w, h, static_cast<int>(state.range(2)), 1);
    std::size_t i = 0;
    for (auto _ : state) {
        std::memcpy(dst[i]->data(), src[i]->data(), src[i]->byteCount());
        // Together these two lines make the compiler treat the copied bytes as read, so it can't
        // drop a copy whose result nobody uses.
        benchmark::DoNotOptimize(dst[i]->data());
        benchmark::ClobberMemory();
        // With one picture the index stays 0; with eight it runs 0 to 7 and starts over.
        i = (i + 1) % src.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src[0]->byteCount()));
}

void BM_Blend(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const auto froms = sources(w, h, static_cast<int>(state.range(2)), 1);
    // The seeds start at 100 rather than 1, so the two sides of the blend hold different values.
    const auto tos = sources(w, h, static_cast<int>(state.range(2)), 100);
    kb::FrameBlender blender;
    benchmark::DoNotOptimize(blender.blend(VideoFrame{froms[0], 0}, VideoFrame{tos[0], 0}, 0.5)); // warm the pool
    // Must stay below the warm-up blend, or that call's allocations would count against the
    // frames.
    const auto before = kb::bench::allocationCount();
    double alpha = 0.0;
    std::size_t i = 0;
    for (auto _ : state) {
        // The step comes before the blend, so the first weight is 0.05, not 0. It rises by 0.05
        // and returns to 0.05 once past 0.95, so the time covers many mixes instead of one weight.
        alpha = alpha > 0.95 ? 0.05 : alpha + 0.05;
        auto out = blender.blend(VideoFrame{froms[i], 0}, VideoFrame{tos[i], 0}, alpha);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % froms.size();
    }
    reportAllocations(state, before);
}

// Arguments are source width and height, target width and height, then the number of pictures.
// That count is therefore range(4) here and range(2) in the other two benchmarks.
void BM_Fit(benchmark::State& state)
{
    const auto frames = sources(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                static_cast<int>(state.range(4)), 3);
    // Built outside the loop, so setting up the scaler is not part of the time per frame.
    const kb::FrameScaler scaler(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
    benchmark::DoNotOptimize(scaler.scale(*frames[0])); // warm the pool
    const auto before = kb::bench::allocationCount();
    std::size_t i = 0;
    for (auto _ : state) {
        auto out = scaler.scale(*frames[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % frames.size();
    }
    reportAllocations(state, before);
}

void registerAll()
{
    // One pass registers the hot set and one the cold set. Eight 1080p pictures of 1920 × 1080 × 4
    // bytes come to about 66 MB. The names built here are the keys printRatios() looks up, so a
    // name changed in one place must change in the other.
    for (const auto& [temperature, frames] : {std::pair{"hot", 1}, std::pair{"cold", kColdFrames}}) {
        const std::string t = temperature;
        benchmark::RegisterBenchmark(("memcpy/1080p/" + t).c_str(), BM_Memcpy)->Args({1920, 1080, frames});
        benchmark::RegisterBenchmark(("memcpy/2160p/" + t).c_str(), BM_Memcpy)->Args({3840, 2160, frames});
        benchmark::RegisterBenchmark(("blend/1080p/" + t).c_str(), BM_Blend)->Args({1920, 1080, frames});
        benchmark::RegisterBenchmark(("blend/2160p/" + t).c_str(), BM_Blend)->Args({3840, 2160, frames});
        benchmark::RegisterBenchmark(("fit/1080p_to_720p/" + t).c_str(), BM_Fit)->Args({1920, 1080, 1280, 720, frames});
        benchmark::RegisterBenchmark(("fit/2160p_to_1080p/" + t).c_str(), BM_Fit)->Args({3840, 2160, 1920, 1080, frames});
        benchmark::RegisterBenchmark(("fit/portrait_to_1080p/" + t).c_str(), BM_Fit)->Args({1080, 1920, 1920, 1080, frames});
    }
}

// Keeps each benchmark's CPU time per iteration (the median of the repetitions when there
// are several) so the ratios can be printed at the end. CPU time, as other work on the
// machine stretches wall time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // May be called several times in a run, so results gather in the members. The key is the
    // registered name without the arguments: "blend/1080p/hot", not "blend/1080p/hot/1920/1080/1".
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            // A failed run has no usable time; skipping it leaves its ratio out of the summary.
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // A median replaces whatever is stored, and a single run is kept only while its
            // benchmark has no median. Without repetitions the single run's time stands.
            if (median || (run.run_type == Run::RT_Iteration && !medians_.count(run.run_name.function_name)))
                seconds_[run.run_name.function_name] = run.GetAdjustedCPUTime();
            if (median)
                medians_.insert(run.run_name.function_name);
        }
        // The base class still prints the usual table; this override only listens in.
        ConsoleReporter::ReportRuns(runs);
    }

    // Call after the benchmarks have run, as it reads what ReportRuns() gathered. A target of 0
    // means the ratio is printed without a verdict.
    void printRatios() const
    {
        std::printf("\nRatio of CPU time to a memcpy of one frame of the same size (the source size for fits)%s:\n",
                    medians_.empty() ? "; --benchmark_repetitions=N gives medians" : ", medians of the repetitions");
        for (const char* t : {"hot", "cold"}) {
            const std::string s = t;
            ratio("blend/1080p/" + s, "memcpy/1080p/" + s, 2.0);
            ratio("blend/2160p/" + s, "memcpy/2160p/" + s, 0);
            ratio("fit/1080p_to_720p/" + s, "memcpy/1080p/" + s, 4.0);
            ratio("fit/2160p_to_1080p/" + s, "memcpy/2160p/" + s, 0);
            // A 1080 × 1920 source has as many pixels as a 1920 × 1080 one, so the 1080p memcpy is
            // its base as well.
            ratio("fit/portrait_to_1080p/" + s, "memcpy/1080p/" + s, 0);
        }
    }

private:
    // Prints nothing when either time is missing, as when --benchmark_filter left out the memcpy,
    // or when the base is zero and can't divide. For example, 900 µs against 500 µs prints 1.80x,
    // which meets a target of 2.0.
    void ratio(const std::string& name, const std::string& base, double target) const
    {
        const auto a = seconds_.find(name);
        const auto b = seconds_.find(base);
        if (a == seconds_.end() || b == seconds_.end() || b->second <= 0)
            return;
        const double r = a->second / b->second;
        if (target > 0)
            std::printf("  %-28s %5.2fx  (target <= %.1fx: %s)\n", name.c_str(), r, target, r <= target ? "met" : "not met");
        else
            std::printf("  %-28s %5.2fx\n", name.c_str(), r);
    }

    // CPU time per iteration by registered name, in the run's own time unit. No benchmark here
    // sets a unit, so all share the default and the ratios need no conversion.
    std::map<std::string, double> seconds_;
    std::set<std::string> medians_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize() has taken out the flags it knows, so anything left is a mistyped option and
    // ends the program before any measuring.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
