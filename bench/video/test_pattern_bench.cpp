// The cost of one test-pattern picture: the full drawing with QPainter (bars, square,
// band and text every time, as the pattern first drew them) next to the source's own
// drawing, and a plain memcpy of a picture of the same size for scale.
#include "capture/video/TestPatternSource.h"
#include "platform/PixelBufferPool.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstring>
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

void reportPictures(benchmark::State& state)
{
    state.counters["ms_per_picture"] = benchmark::Counter(static_cast<double>(state.iterations()) / 1000.0,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every part drawn anew for each picture, into buffers recycled through a pool.
void BM_FullDraw(benchmark::State& state)
{
    int width = 0;
    int height = 0;
    setSize(state, &width, &height);
    auto pool = PixelBufferPool::create(width, height);
    std::int64_t index = 0;
    for (auto _ : state) {
        WritablePixelBuffer buffer = pool->acquire();
        benchmark::DoNotOptimize(TestPatternSource::drawPicture(*buffer, 1, index++, kFps));
    }
    reportPictures(state);
}
BENCHMARK(BM_FullDraw)->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond);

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
    reportPictures(state);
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
