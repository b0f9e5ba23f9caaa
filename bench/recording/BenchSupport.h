#pragma once

#include "platform/PixelBuffer.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <vector>

// Shared pieces of the recording benchmarks: camera-like pictures, timed runs of the
// ffmpeg command-line tool for comparison, and what a recorded session dropped.
namespace kb::bench {

// `count` test-pattern pictures with a little per-pixel noise (a camera's sensor noise;
// clean synthetic pictures flatter the encoders).
std::vector<PixelBufferRef> cameraLikePictures(int width, int height, int count, double fps);

// Writes the pictures back to back as raw BGRA, tightly packed; false on failure.
bool writeRawPictures(const std::vector<PixelBufferRef>& pictures, const QString& path);

// One run of a child process: CPU seconds (user + system) and wall seconds it took.
struct ChildRun {
    int exitCode = -1;
    double cpuSeconds = 0;
    double wallSeconds = 0;
};
// Runs `program` with `arguments`, its output going to `logPath` (or nowhere).
ChildRun runChild(const QString& program, const QStringList& arguments, const QString& logPath = {});

// CPU seconds (user + system) this process has used so far.
double processCpuSeconds();

bool haveTool(const QString& name);

// What the record of a recorded session says of its writers: the pictures its movies
// dropped (the program's included), and whether a movie or a sound file failed.
struct SessionDrops {
    bool read = false; // false: the session has no readable record
    std::int64_t droppedPictures = 0;
    int movies = 0;
    bool movieFailed = false;
    bool soundFailed = false;
};
// Reads the record of `session` and prints each movie's drops as " <source>=<count>".
SessionDrops printSessionDrops(const std::filesystem::path& session);

} // namespace kb::bench
