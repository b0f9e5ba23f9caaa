// Float → 24-bit conversion of WAV writing (target ≥ 200 M samples/s), and the CPU one
// movie writer spends per 1080p picture for each codec, next to the ffmpeg command line
// doing the same encode in the same run: from raw BGRA through its own scaler
// (ffmpeg_cli_ms_per_frame, target: ratio ≤ 1.1), and from pictures converted beforehand
// into the encoder's format (ffmpeg_cli_yuv_ms_per_frame, ratio_yuv), which compares the
// encoders like for like: the writer's figure still includes its own conversion.
//
// --frames=N sets the pictures per encode (default 200; 10 in the smoke run).
#include "BenchSupport.h"
#include "recording/EncoderThreadBudget.h"
#include "recording/FFmpegMovieSink.h"
#include "recording/ISOVideoWriter.h"
#include "recording/WavFileWriter.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kb;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kFps = 25.0;
constexpr int kDistinctPictures = 25;

int g_frames = 200;

const std::vector<PixelBufferRef>& pictures()
{
    static const std::vector<PixelBufferRef> all = bench::cameraLikePictures(kWidth, kHeight, kDistinctPictures, kFps);
    return all;
}

void BM_ConvertToInt24(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    constexpr int kFrames = 1024;
    std::vector<std::vector<float>> input(static_cast<std::size_t>(channels), std::vector<float>(kFrames));
    std::vector<const float*> planes;
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < kFrames; ++i)
            input[std::size_t(c)][std::size_t(i)] = float(std::sin(0.01 * i + c)) * 1.1f; // some beyond full scale
        planes.push_back(input[std::size_t(c)].data());
    }
    std::vector<std::uint8_t> out(std::size_t(kFrames) * std::size_t(channels) * 3);
    for (auto _ : state) {
        WavFileWriter::convertToInt24(planes.data(), channels, 0, kFrames, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames * channels);
}
BENCHMARK(BM_ConvertToInt24)->Arg(1)->Arg(2);

VideoEncodingSettings settingsFor(VideoCodecOption codec)
{
    VideoEncodingSettings settings;
    settings.codec = codec;
    settings.quality.resolution = RecordingQuality::ResolutionOption::hd1080;
    settings.quality.frameRate = RecordingQuality::FrameRateOption::fps25;
    return settings;
}

// The benchmark's own folder for its raw pictures (removed at exit), so that runs side by
// side never share or remove each other's files.
const QTemporaryDir& workFolder()
{
    static const QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("kb_writer_bench_XXXXXX")));
    return folder;
}

// The pictures as raw BGRA, written once; empty when that failed.
QString rawBgra()
{
    static const QString path = [] {
        const QString file = workFolder().filePath(QStringLiteral("pictures.bgra"));
        return workFolder().isValid() && bench::writeRawPictures(pictures(), file) ? file : QString();
    }();
    return path;
}

// The ffmpeg options that read g_frames pictures, looped, from a raw file of `pixelFormat`.
QStringList rawInput(const QString& pixelFormat, const QString& raw)
{
    return {QStringLiteral("-y"), QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
            QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), pixelFormat,
            QStringLiteral("-s"), QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), QStringLiteral("-r"),
            QString::number(kFps), QStringLiteral("-stream_loop"), QStringLiteral("-1"), QStringLiteral("-i"), raw,
            QStringLiteral("-frames:v"), QString::number(g_frames)};
}

// The pictures converted once (not timed) into `pixelFormat` by the command line's own
// scaler, as raw YUV for the encoder alone; empty when that failed.
QString rawYuv(const QString& pixelFormat)
{
    static std::map<QString, QString> made;
    if (const auto found = made.find(pixelFormat); found != made.end())
        return found->second;
    const QString file = workFolder().filePath(QStringLiteral("pictures.%1").arg(pixelFormat));
    QStringList args = rawInput(QStringLiteral("bgra"), rawBgra());
    args.replace(args.indexOf(QStringLiteral("-frames:v")) + 1, QString::number(kDistinctPictures));
    args << QStringLiteral("-vf") << QStringLiteral("scale=out_color_matrix=bt709:out_range=tv:flags=bilinear")
         << QStringLiteral("-pix_fmt") << pixelFormat << QStringLiteral("-f") << QStringLiteral("rawvideo") << file;
    const bool ok = !rawBgra().isEmpty() && bench::runChild(QStringLiteral("ffmpeg"), args).exitCode == 0;
    return made[pixelFormat] = ok ? file : QString();
}

// The ffmpeg command line for the encode the writer does with `config`: from raw BGRA
// through the command line's scaler (yuv false), or from pictures already in the
// encoder's format (yuv true), which leaves the encoder alone to compare.
QStringList cliArguments(const VideoEncoderConfiguration& config, int threads, bool yuv, const QString& out)
{
    QStringList args = yuv ? rawInput(config.pixelFormat, rawYuv(config.pixelFormat))
                           : rawInput(QStringLiteral("bgra"), rawBgra());
    if (!yuv)
        args << QStringLiteral("-vf") << QStringLiteral("scale=out_color_matrix=bt709:out_range=tv:flags=bilinear");
    args << QStringLiteral("-pix_fmt") << config.pixelFormat << QStringLiteral("-color_primaries")
         << QStringLiteral("bt709") << QStringLiteral("-color_trc") << QStringLiteral("bt709")
         << QStringLiteral("-colorspace") << QStringLiteral("bt709") << QStringLiteral("-c:v") << config.encoderName
         << QStringLiteral("-threads") << QString::number(threads);
    if (config.proResProfile >= 0)
        args << QStringLiteral("-profile:v") << QString::number(config.proResProfile);
    if (const char* preset = FFmpegMovieSink::livePreset(config.encoderName))
        args << QStringLiteral("-preset") << QString::fromLatin1(preset) << QStringLiteral("-bf") << QStringLiteral("0");
    if (config.averageBitRate)
        args << QStringLiteral("-b:v") << QString::number(*config.averageBitRate);
    if (config.maxKeyFrameInterval)
        args << QStringLiteral("-g") << QString::number(*config.maxKeyFrameInterval);
    if (config.encoderName == QLatin1String("libx265"))
        args << QStringLiteral("-x265-params") << QStringLiteral("log-level=error:pools=%1").arg(threads);
    if (!config.codecTag.isEmpty())
        args << QStringLiteral("-tag:v") << config.codecTag;
    args << QStringLiteral("-f") << QStringLiteral("mov") << QStringLiteral("-movflags") << QStringLiteral("+empty_moov")
         << QStringLiteral("-frag_duration") << QStringLiteral("5000000") << out;
    return args;
}

// CPU seconds per picture of one ISO writer encoding g_frames pictures as fast as it takes them.
double writerCpuPerFrame(VideoCodecOption codec, const QString& folder)
{
    const auto& all = pictures();
    const double before = bench::processCpuSeconds();
    {
        ISOVideoWriter writer(QStringLiteral("Bench"), folder + QStringLiteral("/writer.mov"), settingsFor(codec), 0.0,
                              std::chrono::system_clock::now(), kFps);
        for (int i = 0; i < g_frames; ++i) {
            while (writer.pendingCount() >= writer.maxPendingFrames())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            writer.append(VideoFrame{all[std::size_t(i % kDistinctPictures)], i / kFps});
        }
        std::promise<void> done;
        writer.finish([&done] { done.set_value(); });
        done.get_future().wait();
        if (writer.failed() || writer.droppedFrames() != 0)
            std::fprintf(stderr, "writer failed or dropped pictures\n");
    }
    return (bench::processCpuSeconds() - before) / g_frames;
}

void BM_WriterCpuPerFrame(benchmark::State& state, VideoCodecOption codec)
{
    QTemporaryDir dir;
    const bool cli = !rawBgra().isEmpty() && bench::haveTool(QStringLiteral("ffmpeg"));
    const auto config = settingsFor(codec).videoOutputSettings(kWidth, kHeight);
    int threads = 0;
    {
        EncoderThreadBudget::Registration one; // the writer's share when it records alone
        threads = EncoderThreadBudget::threadsPerEncoder();
    }
    // CPU seconds per picture of the command line's encode, 0 when it failed.
    const auto cliCpuPerFrame = [&](bool yuv) {
        if (yuv && rawYuv(config.pixelFormat).isEmpty())
            return 0.0;
        const auto run = bench::runChild(QStringLiteral("ffmpeg"),
                                         cliArguments(config, threads, yuv, dir.filePath(QStringLiteral("cli.mov"))),
                                         dir.filePath(QStringLiteral("cli.log")));
        return run.exitCode == 0 ? run.cpuSeconds / g_frames : 0.0;
    };
    double ours = 0;
    double fromBgra = 0;
    double fromYuv = 0;
    for (auto _ : state) {
        ours = writerCpuPerFrame(codec, dir.path());
        if (cli) {
            fromBgra = cliCpuPerFrame(false);
            fromYuv = cliCpuPerFrame(true);
        }
    }
    state.counters["writer_ms_per_frame"] = ours * 1000;
    if (fromBgra > 0) {
        state.counters["ffmpeg_cli_ms_per_frame"] = fromBgra * 1000;
        state.counters["ratio"] = ours / fromBgra;
    }
    if (fromYuv > 0) {
        state.counters["ffmpeg_cli_yuv_ms_per_frame"] = fromYuv * 1000;
        state.counters["ratio_yuv"] = ours / fromYuv;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts for the test pattern
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--frames=", 9) == 0) {
            g_frames = std::max(1, std::atoi(argv[i] + 9));
            continue;
        }
        if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0 && std::atof(argv[i] + 21) < 0.1)
            g_frames = std::min(g_frames, 10); // the smoke run
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    for (const auto& [name, codec] : std::map<std::string, VideoCodecOption>{
             {"ProRes422", VideoCodecOption::proRes422}, {"ProRes422LT", VideoCodecOption::proRes422LT},
             {"ProRes422Proxy", VideoCodecOption::proResProxy}, {"HEVC", VideoCodecOption::hevc},
             {"H264", VideoCodecOption::h264}}) {
        benchmark::RegisterBenchmark(("BM_WriterCpuPerFrame/" + name).c_str(), BM_WriterCpuPerFrame, codec)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
