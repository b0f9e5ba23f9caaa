// The receive thread's one copy of every NDI picture: a 1080p BGRA frame as the runtime
// hands it over (rows packed at 7680 bytes, or padded) copied row by row into a pool
// buffer while a consumer holds the last few, as in the studio; next to a plain memcpy of
// the same bytes for scale. The target is 0.5 ms per 1080p picture.
#include "capture/video/ndi/NDIApi.h"
#include "capture/video/ndi/NDIReceiver.h"
#include "platform/PixelBufferPool.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <vector>

namespace {

using namespace kb;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kFps = 50.0;

// A received frame over `pixels` with the given row stride.
ndi::VideoFrameV2 receivedFrame(std::vector<std::uint8_t>& pixels, int stride)
{
    pixels.assign(std::size_t(stride) * kHeight, 0x7F);
    ndi::VideoFrameV2 frame;
    frame.xres = kWidth;
    frame.yres = kHeight;
    frame.fourCC = ndi::kFourCCBGRA;
    frame.frameRateN = 50000;
    frame.frameRateD = 1000;
    frame.data = pixels.data();
    frame.lineStrideBytes = stride;
    return frame;
}

void BM_ReceiveCopyIntoPool(benchmark::State& state)
{
    const int stride = kWidth * 4 + int(state.range(0));
    state.SetLabel(state.range(0) == 0 ? "packed rows" : "padded rows");
    std::vector<std::uint8_t> pixels;
    const auto frame = receivedFrame(pixels, stride);
    auto pool = PixelBufferPool::create(kWidth, kHeight, PixelBufferPool::retainedBuffersFor(kFps));
    std::deque<PixelBufferRef> held;
    for (auto _ : state) {
        WritablePixelBuffer buffer = pool->acquire();
        NDIReceiver::copyPicture(frame, *buffer);
        held.push_back(std::move(buffer));
        if (held.size() > 3)
            held.pop_front();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * 4 * kHeight);
}
BENCHMARK(BM_ReceiveCopyIntoPool)->Arg(0)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_PlainMemcpy(benchmark::State& state)
{
    std::vector<std::uint8_t> from(std::size_t(kWidth) * 4 * kHeight, 0x7F);
    std::vector<std::uint8_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(from.size()));
}
BENCHMARK(BM_PlainMemcpy)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
