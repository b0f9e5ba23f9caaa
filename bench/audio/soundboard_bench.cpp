// The soundboard's two costs.
//
// Decoding, on the decode queue when a sound is added or the engine's rate changes: a
// 10-minute stereo WAV (48 kHz, 16-bit) and a 10-minute stereo MP3 (44.1 kHz, 256 kbit/s,
// converted to 48 kHz) to a clip at 48 kHz. The files are made once before timing (the
// MP3 through LAME, some seconds). Reported, no target.
//
// The renderer's pull on the audio thread: 1024 frames with both voices in a fade (one
// fading out, one in), as in the middle of a cross-fade. Target: at most 20 us per pull
// and no allocation. Every eighth pull (untimed) a new trigger is posted, so that the
// pulls stay inside the 12000-frame cross-fade; the pull that applies it is timed.
#include "capture/audio/SoundboardClip.h"
#include "capture/audio/SoundboardRenderer.h"
#include "SoundFiles.h"
#include "support/AllocationCounter.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr double kEngineRate = 48000;
constexpr std::int64_t kPullFrames = 1024;
constexpr double kTargetMicroseconds = 20;
constexpr std::int64_t kTenMinutes = 600;

struct Files {
    QTemporaryDir dir;
    QString wav;
    QString mp3;
    bool ok = false;
};

Files& files()
{
    static Files made = [] {
        Files f;
        f.wav = f.dir.filePath(QStringLiteral("bed.wav"));
        f.mp3 = f.dir.filePath(QStringLiteral("bed.mp3"));
        const auto sine = kb::test::sine(440, 48000, 0.5f);
        const auto sineCD = kb::test::sine(440, 44100, 0.5f);
        f.ok = kb::test::writeWav(f.wav, 48000, 2, kTenMinutes * 48000, sine)
               && kb::test::writeCompressed(f.mp3, "mp3", 44100, 2, kTenMinutes * 44100, sineCD);
        return f;
    }();
    return made;
}

struct Summary {
    double wavSeconds = 0;
    double mp3Seconds = 0;
    double pullMicros = 0;
    double allocationsPerPull = 0;
    bool pulled = false;
} summary;

void decodeFile(benchmark::State& state, const QString& path, double& figure)
{
    if (!files().ok) {
        state.SkipWithError("the test files could not be made");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto clip = kb::SoundboardClip::decode(path, QUuid::createUuid(), kEngineRate);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!clip) {
            state.SkipWithError(qPrintable(clip.error().description()));
            return;
        }
        benchmark::DoNotOptimize(clip.value()->frameCount());
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    figure = total / double(state.iterations());
    state.counters["seconds_per_decode"] = figure;
}

void BM_DecodeWav(benchmark::State& state) { decodeFile(state, files().wav, summary.wavSeconds); }
void BM_DecodeMp3(benchmark::State& state) { decodeFile(state, files().mp3, summary.mp3Seconds); }

std::shared_ptr<const kb::SoundboardClip> toneClip(float level)
{
    auto samples = std::make_shared<const std::vector<float>>(std::size_t(kEngineRate * 30), level);
    return std::make_shared<kb::SoundboardClip>(QUuid::createUuid(), samples, samples, kEngineRate);
}

void BM_RendererCrossfade(benchmark::State& state)
{
    kb::SoundboardRenderer renderer;
    const std::array<std::shared_ptr<const kb::SoundboardClip>, 2> clips{toneClip(0.3f), toneClip(0.2f)};
    std::vector<float> left(kPullFrames);
    std::vector<float> right(kPullFrames);
    const std::array<float*, 2> channels{left.data(), right.data()};
    renderer.postTrigger(clips[0], 1.0f, true, false);
    renderer.read(kPullFrames, channels);
    std::uint64_t pulls = 0;
    std::uint64_t allocations = 0;
    double seconds = 0;
    for (auto _ : state) {
        if (pulls % 8 == 0)
            renderer.postTrigger(clips[(pulls / 8 + 1) % 2], 0.9f, true, false);
        const auto before = kb::bench::allocationCount();
        const auto start = std::chrono::steady_clock::now();
        renderer.read(kPullFrames, channels);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        allocations += kb::bench::allocationCount() - before;
        benchmark::DoNotOptimize(left.data());
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        ++pulls;
    }
    summary.pullMicros = 1e6 * seconds / double(pulls);
    summary.allocationsPerPull = double(allocations) / double(pulls);
    summary.pulled = true;
    state.counters["us_per_pull"] = summary.pullMicros;
    state.counters["allocs_per_pull"] = summary.allocationsPerPull;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RegisterBenchmark("renderer/pull_1024_mid_crossfade", BM_RendererCrossfade)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("decode/wav_10min_stereo_48k", BM_DecodeWav)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    benchmark::RegisterBenchmark("decode/mp3_10min_stereo_44k1", BM_DecodeMp3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    benchmark::RunSpecifiedBenchmarks();
    if (summary.pulled)
        std::printf("\nRenderer pull of 1024 frames mid-crossfade: %.2f us (target <= %.0f us) %s, "
                    "%.3f allocations per pull (target 0) %s\n",
                    summary.pullMicros, kTargetMicroseconds,
                    summary.pullMicros <= kTargetMicroseconds ? "(met)" : "(NOT met)",
                    summary.allocationsPerPull, summary.allocationsPerPull == 0 ? "(met)" : "(NOT met)");
    if (summary.wavSeconds > 0 || summary.mp3Seconds > 0)
        std::printf("Decode of 10 minutes of stereo to a 48 kHz clip: WAV %.2f s, MP3 %.2f s\n", summary.wavSeconds,
                    summary.mp3Seconds);
    benchmark::Shutdown();
    return 0;
}
