#pragma once

#include "platform/Error.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>

// The disk write-speed test itself: one hidden file written sequentially past the page
// cache, then flushed. Blocking; any thread but the main one.
namespace kb::DiskSpeedMeasurement {

inline constexpr const char* kErrorDomain = "POSIX";
inline constexpr const char* kTestFilePrefix = ".disktest-";

// How much the test writes: blocks of `blockBytes` (rounded up to whole 4096-byte pages)
// until `maxSeconds` have passed or `maxBlocks` were written; at least one block.
struct Limits {
    std::size_t blockBytes = std::size_t(8) << 20;
    int maxBlocks = 256;
    double maxSeconds = 2.0;
};

struct Result {
    // Bytes per second, the final flush included; 0 when no time passed.
    double bytesPerSecond = 0;
    std::size_t bytesWritten = 0;
    // Whether the file was written with O_DIRECT; false where the file system refuses it
    // (tmpfs), which then writes through the cache and drops each block from it.
    bool directIO = false;
};

// Creates `folder` with its missing parents, writes ".disktest-<UUID>.tmp" in it (mode
// 0600, made exclusively, never through a link) and always removes it again. Errors: the
// folder's creation failure; POSIX errno "Cannot create test file in <folder>"; ENOMEM
// "Cannot allocate test buffer"; errno "Write error during the test (is the disk full?)"
// (also for a short write). `cancel`, when set, stops the test between two blocks with
// ECANCELED "Cancelled". `measured`, when given, gets a successful result on the calling
// thread as soon as it is known: before the file is removed, which on some file systems
// takes a quarter of the test's time again (freeing what was written).
struct Outcome {
    std::optional<Result> result;
    std::optional<Error> error;
};
Outcome run(const QString& folder, const Limits& limits = {}, const std::atomic<bool>* cancel = nullptr,
            const std::function<void(const Result&)>& measured = {});

// The mount point of the volume that holds `folder`, found through its nearest existing
// ancestor (a folder that does not exist yet belongs where it will be made); none when
// the volume cannot be read.
std::optional<QString> volumeOf(const QString& folder);

} // namespace kb::DiskSpeedMeasurement
