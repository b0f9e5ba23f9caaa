#pragma once

#include "platform/PixelBuffer.h"

#include <QString>
#include <QStringList>

#include <vector>

// Shared pieces of the recording benchmarks: camera-like pictures and timed runs of the
// ffmpeg command-line tool for comparison.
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

} // namespace kb::bench
