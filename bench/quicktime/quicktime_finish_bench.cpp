// Finishing a 10-minute 1080p ProRes movie with 24-bit stereo sound, written by the mov
// muxer in 5-second fragments: consolidating it in place and stamping its timecode
// track, against remuxing the same file with `ffmpeg -c copy`. Targets: finishing
// writes under 1 MiB and takes under 0.5 s. The movie is made once per run in a
// temporary folder; its pictures repeat one encoded frame of flat grey (20 kB, where a
// real ProRes 422 frame is several hundred), so the file is ~0.5 GB instead of ~10 GB
// while every box, sample and fragment is real. The editor never reads media bytes, so
// its cost does not depend on their size; `ffmpeg -c copy` copies them all.
#include "MovieFixture.h"
#include "project/quicktime/MovieConsolidator.h"
#include "project/quicktime/MovieFile.h"
#include "project/quicktime/MovieTimecodeTrack.h"
#include "project/quicktime/TopLevelLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace kb::QuickTime;

// Bytes this process has handed to write() so far (/proc/self/io "wchar").
std::uint64_t bytesWrittenSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return 0;
}

void quietLog(QtMsgType, const QMessageLogContext&, const QString&) {}

// The fragmented movie, made on first use, and the way back to it after an edit: the
// editor changes only the first 16 bytes of top-level boxes and appends, so putting
// back those bytes and the length restores the file exactly.
class BenchMovie {
public:
    static BenchMovie& get()
    {
        static BenchMovie movie;
        return movie;
    }

    bool ok() const { return ok_; }
    const QString& path() const { return path_; }
    QString folder() const { return dir_.path(); }
    std::uint64_t size() const { return size_; }

    bool restore()
    {
        MovieFile file;
        QString error;
        if (!file.open(path_, MovieFile::Mode::ReadWrite, error) || !file.truncate(size_, error))
            return false;
        for (const auto& [offset, head] : heads_)
            if (!file.write(offset, head, error))
                return false;
        return file.sync(error);
    }

private:
    BenchMovie()
    {
        path_ = dir_.filePath(QStringLiteral("finish-1080p-10min.mov"));
        kb::test::MovieSpec spec;
        spec.width = 1920;
        spec.height = 1080;
        spec.seconds = 600;
        spec.audio = true;
        spec.fragmentSeconds = 5;
        spec.repeatOnePicture = true;
        spec.flatPicture = true;
        QString error;
        const auto start = std::chrono::steady_clock::now();
        if (!dir_.isValid() || !kb::test::writeMovie(path_, spec, &error)) {
            std::fprintf(stderr, "could not make the movie: %s\n", qPrintable(error));
            return;
        }
        MovieFile file;
        if (!file.open(path_, MovieFile::Mode::ReadWrite, error) || !file.sync(error))
            return;
        const auto layout = TopLevelLayout::scan(file, error);
        if (!layout)
            return;
        size_ = layout->fileSize;
        for (const auto& box : layout->boxes)
            heads_.emplace_back(box.offset, std::vector<std::uint8_t>(box.head.begin(),
                                                                       box.head.begin() + std::min<std::uint64_t>(16, box.size)));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "made %s: %.0f MB, %zu top-level boxes, in %.1f s\n", qPrintable(path_), double(size_) / 1e6,
                     layout->boxes.size(), seconds);
        ok_ = true;
    }

    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/kestrelbloom-bench-XXXXXX")};
    QString path_;
    std::uint64_t size_ = 0;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> heads_;
    bool ok_ = false;
};

// What a writer does when it finishes: the plain movie, then its timecode track.
void BM_FinishMovie(benchmark::State& state)
{
    BenchMovie& movie = BenchMovie::get();
    if (!movie.ok()) {
        state.SkipWithError("no movie");
        return;
    }
    const QtMessageHandler previous = qInstallMessageHandler(quietLog);
    std::uint64_t written = 0;
    for (auto _ : state) {
        const std::uint64_t before = bytesWrittenSoFar();
        const auto result = consolidate(movie.path());
        const bool stamped = addTimecodeTrack(movie.path(), 25.0, 900000);
        written = bytesWrittenSoFar() - before;
        state.PauseTiming();
        const bool restored = movie.restore();
        state.ResumeTiming();
        if (result.outcome != ConsolidationResult::Outcome::Consolidated || !stamped || !restored) {
            state.SkipWithError("finishing failed");
            break;
        }
    }
    qInstallMessageHandler(previous);
    state.counters["bytes_written"] = double(written);
}

// Only the plain movie, and only the stamp on an already plain movie.
void BM_Consolidate(benchmark::State& state)
{
    BenchMovie& movie = BenchMovie::get();
    if (!movie.ok()) {
        state.SkipWithError("no movie");
        return;
    }
    const QtMessageHandler previous = qInstallMessageHandler(quietLog);
    std::uint64_t written = 0;
    for (auto _ : state) {
        const auto result = consolidate(movie.path());
        written = result.bytesWritten;
        state.PauseTiming();
        const bool restored = movie.restore();
        state.ResumeTiming();
        if (result.outcome != ConsolidationResult::Outcome::Consolidated || !restored) {
            state.SkipWithError("consolidation failed");
            break;
        }
    }
    qInstallMessageHandler(previous);
    state.counters["bytes_written"] = double(written);
}

void BM_StampPlainMovie(benchmark::State& state)
{
    BenchMovie& movie = BenchMovie::get();
    if (!movie.ok()) {
        state.SkipWithError("no movie");
        return;
    }
    const QtMessageHandler previous = qInstallMessageHandler(quietLog);
    std::uint64_t written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool plain = consolidate(movie.path()).outcome == ConsolidationResult::Outcome::Consolidated;
        state.ResumeTiming();
        const std::uint64_t before = bytesWrittenSoFar();
        const bool stamped = addTimecodeTrack(movie.path(), 25.0, 900000);
        written = bytesWrittenSoFar() - before;
        state.PauseTiming();
        const bool restored = movie.restore();
        state.ResumeTiming();
        if (!plain || !stamped || !restored) {
            state.SkipWithError("stamping failed");
            break;
        }
    }
    qInstallMessageHandler(previous);
    state.counters["bytes_written"] = double(written);
}

// The alternative: copying every packet into a new plain movie.
void BM_FfmpegCopyRemux(benchmark::State& state)
{
    BenchMovie& movie = BenchMovie::get();
    if (!movie.ok() || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        state.SkipWithError("no movie or no ffmpeg");
        return;
    }
    const QString output = movie.folder() + QStringLiteral("/remux.mov");
    double written = 0;
    for (auto _ : state) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                                QStringLiteral("-y"), QStringLiteral("-i"), movie.path(),
                                                QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-c"),
                                                QStringLiteral("copy"), output});
        const bool done = ffmpeg.waitForFinished(600'000) && ffmpeg.exitCode() == 0;
        state.PauseTiming();
        written = double(QFileInfo(output).size());
        QFile::remove(output);
        state.ResumeTiming();
        if (!done) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
    state.counters["bytes_written"] = written;
}

BENCHMARK(BM_FinishMovie)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Consolidate)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StampPlainMovie)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FfmpegCopyRemux)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// Keeps the medians and prints the targets and the ratio to ffmpeg's remux at the end.
class FinishReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            if (run.error_occurred || run.aggregate_name != "median")
                continue;
            const std::string name = run.run_name.function_name;
            seconds_[name] = run.GetAdjustedRealTime() / 1000.0; // reported in milliseconds
            const auto bytes = run.counters.find("bytes_written");
            if (bytes != run.counters.end())
                bytes_[name] = bytes->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printSummary() const
    {
        const auto finish = seconds_.find("BM_FinishMovie");
        if (finish == seconds_.end())
            return;
        const double bytes = bytes_.count("BM_FinishMovie") ? bytes_.at("BM_FinishMovie") : 0;
        std::printf("\nFinishing a 10-minute 1080p ProRes movie (median):\n");
        std::printf("  time            %8.1f ms   (target < 500 ms: %s)\n", finish->second * 1000,
                    finish->second < 0.5 ? "met" : "not met");
        std::printf("  bytes written   %8.0f kB   (target < 1024 kB: %s)\n", bytes / 1024,
                    bytes < 1024 * 1024 ? "met" : "not met");
        const auto copy = seconds_.find("BM_FfmpegCopyRemux");
        if (copy != seconds_.end() && copy->second > 0) {
            const double copyBytes = bytes_.count("BM_FfmpegCopyRemux") ? bytes_.at("BM_FfmpegCopyRemux") : 0;
            std::printf("  ffmpeg -c copy  %8.1f ms, %.0f MB written\n", copy->second * 1000, copyBytes / 1e6);
            std::printf("  ratio           %8.3f of the time, %.5f of the bytes of ffmpeg -c copy\n",
                        finish->second / copy->second, copyBytes > 0 ? bytes / copyBytes : 0.0);
        }
    }

private:
    std::map<std::string, double> seconds_;
    std::map<std::string, double> bytes_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    FinishReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
