/*
 * Draws noisy test pictures in memory, stores them as raw bytes, times a spawned program and
 * totals what a session's manifest says was lost. The functions share no state and can be called
 * in any order. Failure comes back in the return value: false, an exit code of -1, or a result
 * whose read flag is unset.
 */
#include "BenchSupport.h"

#include "capture/video/TestPatternSource.h"
#include "project/SessionManifest.h"

#include <QFile>
#include <QStandardPaths>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <random>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kb::bench {

std::vector<PixelBufferRef> cameraLikePictures(int width, int height, int count, double fps)
{
    std::vector<PixelBufferRef> pictures;
    // The fixed seed gives every call the same noise, so runs encode the same input and stay
    // comparable.
    std::mt19937 random(7);
    for (int i = 0; i < count; ++i) {
        WritablePixelBuffer buffer = PixelBuffer::create(width, height);
        TestPatternSource::drawPicture(*buffer, 1, i, fps);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = buffer->row(y);
            for (int x = 0; x < width * 4; x += 4) {
                // One draw serves three channels, each shifted 8 bits further and reduced to
                // -4..4. With r = 1000 the offsets are 1000 % 9 - 4 = -3, 3 % 9 - 4 = -1 and 0 - 4
                // = -4. The sum is clamped because a dark 2 - 3 would otherwise wrap to 255. The
                // fourth byte of the pixel stays as drawn.
                const std::uint32_t r = random();
                for (int c = 0; c < 3; ++c) {
                    const int noisy = int(row[x + c]) + int((r >> (8 * c)) % 9) - 4;
                    row[x + c] = std::uint8_t(noisy < 0 ? 0 : noisy > 255 ? 255 : noisy);
                }
            }
        }
        pictures.push_back(std::move(buffer));
    }
    return pictures;
}

bool writeRawPictures(const std::vector<PixelBufferRef>& pictures, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Goes row by row so that padding after a row's pixels stays out of the file: a 1920-pixel row
    // gives exactly 7680 bytes. A short write ends the run and leaves a partial file behind.
    for (const auto& picture : pictures)
        for (int y = 0; y < picture->height(); ++y)
            if (file.write(reinterpret_cast<const char*>(picture->row(y)), picture->width() * 4) != picture->width() * 4)
                return false;
    return true;
}

ChildRun runChild(const QString& program, const QStringList& arguments, const QString& logPath)
{
    // Owns the bytes argv points into, so it must stay unchanged from the loop below until the
    // spawn has returned.
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const auto& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (auto& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray log = logPath.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(logPath);
    // Standard output is discarded; only standard error reaches the log, which is emptied first.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    ChildRun run;
    // Taken before the spawn, so wall time includes starting the process.
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where RUSAGE_CHILDREN would add up earlier runs
    // too.
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.cpuSeconds = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6 + double(usage.ru_stime.tv_sec)
                     + double(usage.ru_stime.tv_usec) / 1e6;
    // A child killed by a signal also yields -1, but unlike a failed spawn it has its times filled
    // in.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Counts all threads since the process began, so a caller measuring a stretch of work subtracts
// two readings.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6 + double(usage.ru_stime.tv_sec)
           + double(usage.ru_stime.tv_usec) / 1e6;
}

bool haveTool(const QString& name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

SessionDrops printSessionDrops(const std::filesystem::path& session)
{
    SessionDrops drops;
    const auto record = SessionManifest::read(session);
    if (!record)
        return drops;
    drops.read = true;
    // A copy, so that the program's movie can join the sources in one loop: four sources and a
    // program count as five movies.
    auto movies = record->videoTracks;
    if (record->programTrack)
        movies.push_back(*record->programTrack);
    for (const auto& movie : movies) {
        // A track without a recorded count adds 0 and is still printed.
        drops.droppedPictures += movie.droppedFrames.value_or(0);
        drops.movieFailed = drops.movieFailed || movie.failed.value_or(false);
        std::printf(" %s=%lld", movie.sourceName.c_str(), static_cast<long long>(movie.droppedFrames.value_or(0)));
    }
    drops.movies = int(movies.size());
    for (const auto& track : record->audioTracks)
        drops.soundFailed = drops.soundFailed || track.failed.value_or(false);
    return drops;
}

} // namespace kb::bench
