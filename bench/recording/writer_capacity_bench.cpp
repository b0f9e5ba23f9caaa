// How many 1080p50 H.264 source writers, together with a 1080p50 program writer with
// sound, record for a minute in real time on this machine without dropping a picture;
// and, for comparison, how many ffmpeg command-line encodes of the same streams (one
// process per stream, read in real time) keep up in the same run: read as raw BGRA and
// converted by the command line's scaler (libswscale, about ten times the cost of the
// writers' converter), and read as raw YUV already in the encoder's format, so that the
// encoders themselves are compared like for like.
//
// Writers and both command lines take turns at each number of sources, from --start on,
// until all have failed one. Options: --seconds=S (default 60), --start=N and --max=N (source
// writers, default 1 and 12), --attempts=K (a size counts as held when one of K runs
// holds it, default 1: on a machine shared with other work a run can be spoilt by it),
// --trace (pending and dropped pictures while recording), --smoke (one source and the
// program, against each command line, for 2 seconds, to keep the benchmark working in CI;
// its figures mean nothing). Each run prints the load average before it.
#include "BenchSupport.h"
#include "support/LoadAverage.h"
#include "platform/HostClock.h"
#include "recording/EncoderThreadBudget.h"
#include "recording/FFmpegMovieSink.h"
#include "recording/ISOVideoWriter.h"
#include "recording/ProgramWriter.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kb;
using Steady = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kFps = 50.0;
constexpr int kDistinctPictures = 50;
constexpr double kRate = 48000.0;
constexpr int kBlock = 1024;
constexpr double kPreRollSeconds = 1.0; // writers are made this long before the recording's zero

bool g_trace = false; // --trace: pending and dropped pictures of every writer, four times a second

VideoEncodingSettings h264At50()
{
    VideoEncodingSettings settings;
    settings.codec = VideoCodecOption::h264;
    settings.quality.resolution = RecordingQuality::ResolutionOption::hd1080;
    settings.quality.frameRate = RecordingQuality::FrameRateOption::fps50;
    return settings;
}

struct Result {
    int sources = 0;
    double coresUsed = 0; // CPU seconds of the process per second of recording
    std::vector<int> dropped; // per source writer, then the program writer
    bool failed = false;
    int total() const
    {
        int sum = 0;
        for (int d : dropped)
            sum += d;
        return sum;
    }
};

template <class Writer>
void finish(Writer& writer)
{
    std::promise<void> done;
    writer.finish([&done] { done.set_value(); });
    done.get_future().wait();
}

Result runWriters(int sources, double seconds, const std::vector<PixelBufferRef>& pictures, const QString& folder)
{
    const double cpuBefore = bench::processCpuSeconds();
    const double zero = HostClock::now() + kPreRollSeconds + 0.1;
    const auto date = std::chrono::system_clock::now();
    std::vector<std::unique_ptr<ISOVideoWriter>> writers;
    for (int i = 0; i < sources; ++i)
        writers.push_back(std::make_unique<ISOVideoWriter>(QStringLiteral("Cam %1").arg(i + 1),
                                                           folder + QStringLiteral("/Cam%1.mov").arg(i + 1), h264At50(),
                                                           zero, date, kFps));
    ProgramWriter program(folder + QStringLiteral("/Program.mov"), h264At50(), zero, date, kRate, kFps,
                          MovieSize{kWidth, kHeight});

    const auto steadyZero = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                                std::chrono::duration<double>(zero - HostClock::now()));
    const auto at = [&](double offset) {
        return steadyZero + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(offset));
    };
    // Sources deliver from the moment the writers exist, a second before the recording's
    // zero, as in the studio: the writers set up on those early pictures.
    const auto frames = static_cast<std::int64_t>(seconds * kFps);
    const auto preRoll = static_cast<std::int64_t>(kPreRollSeconds * kFps);
    std::vector<std::thread> feeders;
    for (int i = 0; i < sources; ++i) {
        feeders.emplace_back([&, i] {
            for (std::int64_t k = -preRoll; k < frames; ++k) {
                std::this_thread::sleep_until(at(double(k) / kFps));
                const VideoFrame frame{pictures[std::size_t((k + preRoll + i * 7) % kDistinctPictures)],
                                       zero + double(k) / kFps};
                writers[std::size_t(i)]->append(frame);
                if (i == 0)
                    program.appendVideo(frame); // the program follows the first source, as the router feeds it
            }
        });
    }
    feeders.emplace_back([&] {
        const auto blocks = static_cast<std::int64_t>(seconds * kRate / kBlock);
        for (std::int64_t b = 0; b < blocks; ++b) {
            const double start = double(b * kBlock) / kRate;
            std::this_thread::sleep_until(at(start + kBlock / kRate));
            std::vector<float> samples(kBlock * 2);
            for (int s = 0; s < kBlock; ++s)
                samples[std::size_t(s) * 2] = samples[std::size_t(s) * 2 + 1] =
                    0.2f * float(std::sin(2 * M_PI * 440 * (start + s / kRate)));
            program.appendAudio(std::move(samples), kBlock, zero + start);
        }
    });
    std::atomic<bool> sampling{g_trace};
    std::thread sampler([&] {
        while (sampling) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            std::fprintf(stderr, "t=%.2f", HostClock::now() - zero);
            for (auto& w : writers) std::fprintf(stderr, " [p%d d%d]", w->pendingCount(), w->droppedFrames());
            std::fprintf(stderr, " prog[p%d d%d]\n", program.pendingCount(), program.droppedFrames());
        }
    });
    for (auto& feeder : feeders)
        feeder.join();
    sampling = false;
    sampler.join();

    Result result;
    result.sources = sources;
    result.coresUsed = (bench::processCpuSeconds() - cpuBefore) / (seconds + kPreRollSeconds);
    for (auto& writer : writers) {
        finish(*writer);
        result.dropped.push_back(writer->droppedFrames());
        result.failed = result.failed || writer->failed();
    }
    finish(program);
    result.dropped.push_back(program.droppedFrames());
    result.failed = result.failed || program.failed();
    return result;
}

// The encoder threads each of `writers` writers gets.
int threadsFor(int writers)
{
    std::vector<std::unique_ptr<EncoderThreadBudget::Registration>> shares;
    for (int i = 0; i < writers; ++i)
        shares.push_back(std::make_unique<EncoderThreadBudget::Registration>());
    return EncoderThreadBudget::threadsPerEncoder();
}

// The pictures in `raw` (BGRA) converted once by the command line's own scaler into raw
// yuv420p at `yuv`, for the encodes that compare the encoder alone; false on failure.
bool convertToYuv(const QString& raw, const QString& yuv)
{
    const QStringList args{QStringLiteral("-y"), QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                           QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                           QStringLiteral("bgra"), QStringLiteral("-s"), QStringLiteral("%1x%2").arg(kWidth).arg(kHeight),
                           QStringLiteral("-i"), raw, QStringLiteral("-vf"),
                           QStringLiteral("scale=out_color_matrix=bt709:out_range=tv:flags=bilinear"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-f"),
                           QStringLiteral("rawvideo"), yuv};
    return bench::runChild(QStringLiteral("ffmpeg"), args).exitCode == 0;
}

// Whether `streams` concurrent ffmpeg processes each encode `seconds` of 1080p50 read in
// real time (-re) without falling behind: each must end within a second of the stream's
// length (plus 1 % for start-up). `pixelFormat` is the raw file's: "bgra" goes through
// the command line's scaler, "yuv420p" straight to the encoder.
bool runCli(int streams, double seconds, const QString& raw, const QString& pixelFormat, const QString& folder,
            double* slowest, double* cores)
{
    const int threads = threadsFor(streams);
    const auto config = h264At50().videoOutputSettings(kWidth, kHeight);
    const bool bgra = pixelFormat == QLatin1String("bgra");
    std::vector<std::future<bench::ChildRun>> runs;
    for (int i = 0; i < streams; ++i) {
        const QStringList args{
            QStringLiteral("-y"), QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
            QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
            pixelFormat, QStringLiteral("-s"), QStringLiteral("%1x%2").arg(kWidth).arg(kHeight),
            QStringLiteral("-r"), QString::number(kFps), QStringLiteral("-stream_loop"), QStringLiteral("-1"),
            QStringLiteral("-i"), raw, QStringLiteral("-t"), QString::number(seconds), QStringLiteral("-vf"),
            bgra ? QStringLiteral("scale=out_color_matrix=bt709:out_range=tv:flags=bilinear") : QStringLiteral("null"),
            QStringLiteral("-pix_fmt"),
            QStringLiteral("yuv420p"), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
            QString::fromLatin1(FFmpegMovieSink::livePreset(config.encoderName)), QStringLiteral("-bf"), QStringLiteral("0"),
            QStringLiteral("-b:v"), QString::number(*config.averageBitRate), QStringLiteral("-g"),
            QString::number(*config.maxKeyFrameInterval), QStringLiteral("-threads"), QString::number(threads),
            QStringLiteral("-f"), QStringLiteral("mov"), QStringLiteral("-movflags"), QStringLiteral("+empty_moov"),
            QStringLiteral("-frag_duration"), QStringLiteral("5000000"), folder + QStringLiteral("/cli%1.mov").arg(i)};
        runs.push_back(std::async(std::launch::async, [args] { return bench::runChild(QStringLiteral("ffmpeg"), args); }));
    }
    bool keptUp = true;
    *slowest = 0;
    *cores = 0;
    for (auto& run : runs) {
        const bench::ChildRun r = run.get();
        *slowest = std::max(*slowest, r.wallSeconds);
        *cores += r.cpuSeconds / seconds;
        keptUp = keptUp && r.exitCode == 0 && r.wallSeconds <= seconds * 1.01 + 1.0;
    }
    return keptUp;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    double seconds = 60;
    int start = 1;
    int max = 12;
    int attempts = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = std::max(1.0, std::atof(argv[i] + 10));
        else if (std::strncmp(argv[i], "--start=", 8) == 0)
            start = std::max(1, std::atoi(argv[i] + 8));
        else if (std::strcmp(argv[i], "--trace") == 0)
            g_trace = true;
        else if (std::strncmp(argv[i], "--max=", 6) == 0)
            max = std::max(1, std::atoi(argv[i] + 6));
        else if (std::strncmp(argv[i], "--attempts=", 11) == 0)
            attempts = std::max(1, std::atoi(argv[i] + 11));
        else if (std::strcmp(argv[i], "--smoke") == 0) {
            seconds = 2;
            start = max = 1;
        }
    }
    std::printf("1080p50 H.264 (Medium) source writers + one program writer with sound, %.0f s each, %d cores\n",
                seconds, EncoderThreadBudget::cores());
    const auto pictures = bench::cameraLikePictures(kWidth, kHeight, kDistinctPictures, kFps);
    // Other work on the machine takes cores from the encoders: show how busy it was.
    const auto load = [] { return bench::loadAverage().toStdString(); };
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("pictures.raw"));
    const QString yuv = dir.filePath(QStringLiteral("pictures.yuv"));
    const bool cli = bench::haveTool(QStringLiteral("ffmpeg")) && bench::writeRawPictures(pictures, raw);
    const bool cliYuv = cli && convertToYuv(raw, yuv);

    // Writers and command line take turns at each size, so both meet much the same
    // machine; a size counts as held when one of `attempts` runs holds it.
    int best = start - 1;
    int bestCli = cli ? start - 1 : -1;
    int bestCliYuv = cliYuv ? start - 1 : -1;
    bool writersHold = true;
    bool cliHolds = cli;
    bool cliYuvHolds = cliYuv;
    for (int sources = start; sources <= max && (writersHold || cliHolds || cliYuvHolds); ++sources) {
        for (int attempt = 1; writersHold && attempt <= attempts; ++attempt) {
            std::printf("[load %s] ", load().c_str());
            const Result r = runWriters(sources, seconds, pictures, dir.path());
            std::printf("writers: %d sources + program: dropped %d (", sources, r.total());
            for (std::size_t i = 0; i < r.dropped.size(); ++i)
                std::printf("%s%d", i ? " " : "", r.dropped[i]);
            std::printf(")%s, %.1f cores busy, %d encoder threads each\n", r.failed ? " FAILED" : "", r.coresUsed,
                        threadsFor(sources + 1));
            std::fflush(stdout);
            for (const auto& entry : QDir(dir.path()).entryList(QStringList{QStringLiteral("*.mov")}, QDir::Files))
                QFile::remove(dir.filePath(entry));
            if (r.total() == 0 && !r.failed) {
                best = sources;
                break;
            }
            writersHold = attempt < attempts;
        }
        // The command line at this size, fed `input` in `pixelFormat`: `best` and `holds` as the writers'.
        const auto tryCli = [&](const char* label, const QString& input, const QString& pixelFormat, int& bestSize,
                                bool& holds) {
            for (int attempt = 1; holds && attempt <= attempts; ++attempt) {
                std::printf("[load %s] ", load().c_str());
                double slowest = 0;
                double cores = 0;
                const bool keptUp = runCli(sources + 1, seconds, input, pixelFormat, dir.path(), &slowest, &cores);
                std::printf("ffmpeg CLI from %s: %d + 1 streams: %s (slowest %.1f s for %.0f s), %.1f cores busy\n",
                            label, sources, keptUp ? "kept up" : "fell behind", slowest, seconds, cores);
                std::fflush(stdout);
                if (keptUp) {
                    bestSize = sources;
                    break;
                }
                holds = attempt < attempts;
            }
        };
        tryCli("BGRA", raw, QStringLiteral("bgra"), bestCli, cliHolds);
        tryCli("YUV", yuv, QStringLiteral("yuv420p"), bestCliYuv, cliYuvHolds);
    }
    std::printf("load average after: %s\n", load().c_str());
    std::printf("RESULT: %d source writers + program without drops; ffmpeg CLI equivalent: %d + 1 streams from "
                "BGRA, %d + 1 streams from pictures already in YUV (the encoder alone)\n",
                best, bestCli, bestCliYuv);
    return 0;
}
