// The cost of one test-pattern picture at 50 fps: the whole drawing with QPainter (bars,
// square, band and text every time, as the source drew its pictures before), the
// source's own drawing now (TestPatternPainter: the background once a second, then only
// the square's rows), and a plain memcpy of a picture of the same size for scale.
// Pictures go into pool buffers while a consumer holds the last few, as in the studio.
#include "capture/video/TestPatternPainter.h"
#include "capture/video/TestPatternSource.h"
#include "platform/PixelBufferPool.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace {

using namespace kb;

constexpr double kFps = 50.0;

void setSize(benchmark::State& state, int* width, int* height)
{
    *width = static_cast<int>(state.range(0));
    *height = static_cast<int>(state.range(1));
    state.SetLabel(std::to_string(*width) + "x" + std::to_string(*height));
}

// Every part drawn anew for each picture, into buffers recycled through a pool.
void BM_FullDraw(benchmark::State& state)
{
    int width = 0;
    int height = 0;
    setSize(state, &width, &height);
    auto pool = PixelBufferPool::create(width, height, PixelBufferPool::retainedBuffersFor(kFps));
    std::deque<WritablePixelBuffer> held;
    std::int64_t index = 0;
    for (auto _ : state) {
        WritablePixelBuffer buffer = pool->acquire();
        benchmark::DoNotOptimize(TestPatternSource::drawPicture(*buffer, 1, index++, kFps));
        held.push_back(std::move(buffer));
        if (held.size() > 3)
            held.pop_front();
    }
}
BENCHMARK(BM_FullDraw)->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond);

// Only what changed redrawn; the label's change once a second is in the average.
void BM_Painter(benchmark::State& state)
{
    int width = 0;
    int height = 0;
    setSize(state, &width, &height);
    auto pool = PixelBufferPool::create(width, height, PixelBufferPool::retainedBuffersFor(kFps));
    TestPatternPainter painter(1, kFps);
    std::deque<WritablePixelBuffer> held;
    std::int64_t index = 0;
    for (auto _ : state) {
        WritablePixelBuffer buffer = pool->acquire();
        benchmark::DoNotOptimize(painter.draw(*buffer, index++));
        held.push_back(std::move(buffer));
        if (held.size() > 3)
            held.pop_front();
    }
    state.counters["background_copies_per_s"] =
        benchmark::Counter(double(painter.backgroundCopies()) * kFps / double(std::max<std::int64_t>(index, 1)));
}
BENCHMARK(BM_Painter)->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state)
{
    int width = 0;
    int height = 0;
    setSize(state, &width, &height);
    auto from = PixelBuffer::create(width, height);
    auto to = PixelBuffer::create(width, height);
    from->fill(0xFF336699u);
    for (auto _ : state) {
        std::memcpy(to->data(), from->data(), from->byteCount());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy)->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // text needs a GUI application
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
