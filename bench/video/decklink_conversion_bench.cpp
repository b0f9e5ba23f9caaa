// The cost of turning one 1080p DeckLink input picture into BGRA on the capture thread:
// 8-bit '2vuy' (target at most 0.5 ms) and 10-bit 'v210' (at most 1.5 ms), plus the
// output side's BGRA to '2vuy' for a card that does not take BGRA. The input is the fake
// driver's 75 % colour bars; conversions go into one reused picture, as into the pool.
#include "capture/video/decklink/DeckLinkPictureConverter.h"
#include "capture/video/decklink/UyvyOutputConverter.h"
#include "FakePicture.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace kb;

void convertInput(benchmark::State& state, dl::FourCC pixelFormat)
{
    const auto picture = fake::paintPicture("bars75", pixelFormat, 1920, 1080, false);
    auto target = PixelBuffer::create(1920, 1080);
    for (auto _ : state) {
        const bool converted = DeckLinkPictureConverter::toBGRA(pixelFormat, picture->bytes.data(), picture->rowBytes,
                                                                1920, 1080, *target);
        if (!converted)
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(target->data());
        benchmark::ClobberMemory();
    }
}

void BM_Input2vuyToBGRA(benchmark::State& state)
{
    convertInput(state, dl::kPixel8BitYUV);
}
BENCHMARK(BM_Input2vuyToBGRA)->Unit(benchmark::kMillisecond);

void BM_InputV210ToBGRA(benchmark::State& state)
{
    convertInput(state, dl::kPixel10BitYUV);
}
BENCHMARK(BM_InputV210ToBGRA)->Unit(benchmark::kMillisecond);

void BM_InputR210ToBGRA(benchmark::State& state)
{
    convertInput(state, dl::kPixel10BitRGB);
}
BENCHMARK(BM_InputR210ToBGRA)->Unit(benchmark::kMillisecond);

void BM_OutputBGRATo2vuy(benchmark::State& state)
{
    auto picture = PixelBuffer::create(1920, 1080);
    picture->fill(0xffbf0000);
    std::vector<std::uint8_t> frame(std::size_t(1920) * 2 * 1080);
    UyvyOutputConverter converter;
    for (auto _ : state) {
        if (!converter.convert(*picture, frame.data(), 1920 * 2))
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OutputBGRATo2vuy)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
