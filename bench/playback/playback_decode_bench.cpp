// What the session player's picture thread spends per 1080p picture of a program movie:
// decoding (libavcodec) plus the conversion to BGRA (VideoFrameConverter), for H.264 and
// ProRes 422 movies that the program writer records from camera-like pictures.
//
// Counters: cpu_ms_per_frame, the CPU time of decoding and converting one picture (the
// target: at most 10 ms, so that 50 fps plays on one core); wall_ms_per_frame; and
// convert_ms_per_frame, the conversion alone. Runs with one decoder thread (the one-core
// figure) and with the player's own frame threads. For comparison, when ffmpeg is
// installed, ffmpeg_cli_cpu_ms_per_frame: the ffmpeg command line decoding the same movie
// with as many threads (decoding only, no conversion), without its start-up: the CPU of
// decoding the first picture alone is taken off, and the rest shared by the remaining
// pictures (ffmpeg_cli_startup_cpu_ms shows what was taken off).
//
// --frames=N sets the pictures per movie (default 100; 10 in the smoke run).
#include "recording/BenchSupport.h"
#include "playback/FFmpegMediaPlayer.h"
#include "playback/MovieDemuxer.h"
#include "playback/StreamDecoder.h"
#include "playback/VideoFrameConverter.h"
#include "recording/ProgramWriter.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <thread>

namespace {

using namespace kb;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kFps = 25.0;
constexpr double kRate = 48000.0;
constexpr int kDistinctPictures = 25;

int g_frames = 100;

// Records a program movie of g_frames camera-like pictures and silence; false on failure.
bool recordProgram(VideoCodecOption codec, const QString& path)
{
    static const std::vector<PixelBufferRef> pictures =
        bench::cameraLikePictures(kWidth, kHeight, kDistinctPictures, kFps);
    VideoEncodingSettings encoding;
    encoding.codec = codec;
    encoding.quality.resolution = RecordingQuality::ResolutionOption::hd1080;
    encoding.quality.frameRate = RecordingQuality::FrameRateOption::fps25;
    constexpr double kZero = 1000.0;
    ProgramWriter writer(path, encoding, kZero, std::chrono::system_clock::now(), kRate, kFps, std::nullopt);
    const int blockFrames = int(kRate / kFps);
    for (int i = 0; i < g_frames; ++i) {
        while (writer.pendingCount() >= writer.maxPendingFrames())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        writer.appendVideo(VideoFrame{pictures[std::size_t(i % kDistinctPictures)], kZero + i / kFps});
        writer.appendAudio(std::vector<float>(std::size_t(blockFrames) * 2, 0.0f), blockFrames, kZero + i / kFps);
    }
    std::promise<void> done;
    writer.finish([&done] { done.set_value(); });
    done.get_future().wait();
    return !writer.failed() && writer.appendedFrames() == g_frames;
}

struct Totals {
    int pictures = 0;
    double cpuSeconds = 0;
    double wallSeconds = 0;
    double convertSeconds = 0;
};

// Decodes and converts every picture of `movie` once.
Totals decodeAll(const QString& movie, int threads)
{
    Totals totals;
    const auto demuxer = MovieDemuxer::open(movie.toStdString(), nullptr);
    if (!demuxer || !demuxer->videoStream())
        return totals;
    demuxer->dropAudio();
    const auto decoder = StreamDecoder::open(*demuxer->videoStream(), threads, nullptr);
    if (!decoder)
        return totals;
    VideoFrameConverter converter;
    ffmpeg::PacketPtr packet(av_packet_alloc());
    ffmpeg::FramePtr frame(av_frame_alloc());
    const auto receive = [&] {
        while (decoder->receive(*frame) == 0) {
            const auto before = std::chrono::steady_clock::now();
            const PixelBufferRef picture = converter.convert(*frame);
            totals.convertSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
            totals.pictures += picture ? 1 : 0;
            av_frame_unref(frame.get());
        }
    };
    const double cpuBefore = bench::processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    while (demuxer->read(*packet) == MovieDemuxer::Read::packet) {
        decoder->send(packet.get());
        receive();
    }
    decoder->send(nullptr);
    receive();
    totals.cpuSeconds = bench::processCpuSeconds() - cpuBefore;
    totals.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    return totals;
}

void BM_DecodeAndConvert(benchmark::State& state, VideoCodecOption codec, int threads)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath(QStringLiteral("Program.mov"));
    if (!recordProgram(codec, movie)) {
        state.SkipWithError("the program movie could not be recorded");
        return;
    }
    Totals totals;
    for (auto _ : state)
        totals = decodeAll(movie, threads);
    if (totals.pictures != g_frames) {
        state.SkipWithError("not every picture was decoded");
        return;
    }
    state.counters["cpu_ms_per_frame"] = totals.cpuSeconds * 1000 / totals.pictures;
    state.counters["wall_ms_per_frame"] = totals.wallSeconds * 1000 / totals.pictures;
    state.counters["convert_ms_per_frame"] = totals.convertSeconds * 1000 / totals.pictures;
    if (bench::haveTool(QStringLiteral("ffmpeg")) && g_frames > 1) {
        // The whole movie, and its first picture alone: the difference leaves out what the
        // tool spends starting up and opening the movie.
        const auto decode = [&](int pictures) {
            return bench::runChild(QStringLiteral("ffmpeg"),
                                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-threads"),
                                    QString::number(threads), QStringLiteral("-an"), QStringLiteral("-i"), movie,
                                    QStringLiteral("-frames:v"), QString::number(pictures), QStringLiteral("-f"),
                                    QStringLiteral("null"), QStringLiteral("-")});
        };
        const auto all = decode(g_frames);
        const auto first = decode(1);
        if (all.exitCode == 0 && first.exitCode == 0) {
            state.counters["ffmpeg_cli_cpu_ms_per_frame"] =
                std::max(0.0, all.cpuSeconds - first.cpuSeconds) * 1000 / (g_frames - 1);
            state.counters["ffmpeg_cli_startup_cpu_ms"] = first.cpuSeconds * 1000;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts for the camera-like pictures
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
             {"H264", VideoCodecOption::h264}, {"ProRes422", VideoCodecOption::proRes422}}) {
        for (const int threads : {1, FFmpegMediaPlayer::defaultDecoderThreads()}) {
            benchmark::RegisterBenchmark(("BM_DecodeAndConvert/" + name + "/threads:" + std::to_string(threads)).c_str(),
                                         BM_DecodeAndConvert, codec, threads)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
