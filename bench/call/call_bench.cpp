// The call's media paths, per picture and per buffer:
//  - a guest's 1080p I420 picture to BGRA: target ≤ 4 ms;
//  - 10 ms of a guest's 16-bit stereo sound into its ring: target ≤ 10 µs;
//  - one program return tick, 1080p scaled to 720 lines: target ≤ 4 ms.
#include "call/CallProgramPublisher.h"
#include "call/GuestAudioRenderer.h"
#include "call/GuestFrameConverter.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/NetworkAudioRing.h"
#include "platform/FrameScaler.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_GuestI420ToBGRA1080p(benchmark::State& state)
{
    const int width = 1920, height = 1080;
    std::vector<std::uint8_t> y(std::size_t(width * height), 90), u(std::size_t(width * height / 4), 120),
        v(std::size_t(width * height / 4), 140);
    kb::MediaRoomVideoFrame frame;
    frame.format = kb::MediaRoomVideoFrame::Format::i420;
    frame.width = width;
    frame.height = height;
    frame.planes = {y.data(), u.data(), v.data()};
    frame.bytesPerRow = {width, width / 2, width / 2};
    kb::GuestFrameConverter converter;
    for (auto _ : state) {
        kb::PixelBufferRef picture = converter.convert(frame);
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(BM_GuestI420ToBGRA1080p)->Unit(benchmark::kMillisecond);

void BM_GuestAudio10ms(benchmark::State& state)
{
    kb::AudioCaptureEngine engine;
    const auto ring = engine.registerNetworkAudio("call:guest:bench", "Guest", 2);
    std::vector<std::int16_t> interleaved(960, 1000);
    const void* channels[] = {interleaved.data()};
    const kb::MediaRoomAudioBuffer buffer{kb::MediaRoomAudioBuffer::SampleFormat::int16, true, 2, 480, 48'000,
                                          channels};
    kb::GuestAudioRenderer renderer([&](const kb::GuestAudioRenderer::Planar& audio) {
        ring->write(audio.base, audio.channelStrideBytes, audio.frames, audio.sampleRate, 48'000);
    });
    // A full ring drops its oldest frames, as when the tap falls behind: the same work.
    for (auto _ : state)
        renderer.renderAudio(buffer);
}
BENCHMARK(BM_GuestAudio10ms)->Unit(benchmark::kMicrosecond);

void BM_ReturnTick1080pTo720p(benchmark::State& state)
{
    auto program = kb::PixelBuffer::create(1920, 1080);
    program->fill(0xff3060a0);
    const kb::PixelBufferRef picture(std::move(program));
    kb::FrameScaler scaler(kb::CallProgramPublisher::returnWidth(1920, 1080), kb::CallProgramPublisher::kReturnHeight);
    for (auto _ : state) {
        kb::WritablePixelBuffer scaled = scaler.scale(*picture);
        benchmark::DoNotOptimize(scaled);
    }
}
BENCHMARK(BM_ReturnTick1080pTo720p)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
