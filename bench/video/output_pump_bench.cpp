// Tick timing of the output pumps: three pump clocks at 50 frames per second (an NDI
// stream and two cards), each tick doing a pump's work on a 1080p program picture (the
// newest frame from its store, scaled to 720 lines for one of them, 1080 for the others
// from a 720-line source). Jitter is how late each tick starts after its absolute slot
// (the clock's start + n × 20 ms). Target: p99 < 2 ms.
#include "app/output/FramePumpClock.h"
#include "capture/video/FrameStore.h"
#include "platform/FrameScaler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

kb::WritablePixelBuffer picture(int width, int height, std::uint32_t argb)
{
    auto buffer = kb::PixelBuffer::create(width, height);
    buffer->fill(argb);
    return buffer;
}

struct PumpLoad {
    PumpLoad(std::shared_ptr<kb::FrameStore> source, int width, int height)
        : store(std::move(source))
        , scaler(width, height)
    {
    }
    void tick()
    {
        const auto now = Clock::now();
        if (auto frame = store->latest()) {
            const auto& buffer = frame->pixelBuffer;
            if (buffer->width() != scaler.width() || buffer->height() != scaler.height())
                benchmark::DoNotOptimize(scaler.scale(*buffer));
        }
        std::lock_guard lock(mutex);
        starts.push_back(now);
    }
    std::shared_ptr<kb::FrameStore> store;
    kb::FrameScaler scaler;
    std::mutex mutex;
    Clock::time_point origin;
    std::vector<Clock::time_point> starts;
};

void BM_ThreePumpsAt50fps(benchmark::State& state)
{
    auto program = std::make_shared<kb::FrameStore>();
    program->setLatest(kb::VideoFrame{picture(1920, 1080, 0xFF336699u), 0.0});
    auto camera = std::make_shared<kb::FrameStore>();
    camera->setLatest(kb::VideoFrame{picture(1280, 720, 0xFF996633u), 0.0});
    const std::chrono::milliseconds interval = kb::FramePumpClock::pumpInterval(50);
    std::vector<double> lateMicros;
    for (auto _ : state) {
        PumpLoad loads[3] = {{program, 1280, 720}, {camera, 1920, 1080}, {program, 1920, 1080}};
        {
            kb::FramePumpClock clocks[3] = {kb::FramePumpClock("bench.ndi"), kb::FramePumpClock("bench.card-1"),
                                            kb::FramePumpClock("bench.card-2")};
            for (int i = 0; i < 3; ++i) {
                loads[i].origin = Clock::now();
                clocks[i].start(50, [&load = loads[i]] { load.tick(); });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
        }
        for (PumpLoad& load : loads) {
            if (load.starts.empty())
                continue;
            // The first tick is due at once (the slot at the origin); a tick that ran late for
            // several slots continues at the next slot, so each start is matched to the
            // latest slot at or before it.
            for (const auto start : load.starts) {
                const auto slots = std::max<std::int64_t>(0, (start - load.origin) / interval);
                const auto slot = load.origin + slots * interval;
                lateMicros.push_back(std::chrono::duration<double, std::micro>(start - slot).count());
            }
        }
    }
    std::sort(lateMicros.begin(), lateMicros.end());
    const auto at = [&](double q) {
        return lateMicros.empty() ? 0.0 : lateMicros[std::min(lateMicros.size() - 1, std::size_t(q * lateMicros.size()))];
    };
    state.counters["ticks"] = double(lateMicros.size());
    state.counters["p50_late_us"] = at(0.50);
    state.counters["p99_late_us"] = at(0.99);
    state.counters["max_late_us"] = lateMicros.empty() ? 0.0 : lateMicros.back();
    state.counters["min_late_us"] = lateMicros.empty() ? 0.0 : lateMicros.front();
}
// Argument: milliseconds the pumps run per iteration.
BENCHMARK(BM_ThreePumpsAt50fps)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
BENCHMARK_MAIN();
