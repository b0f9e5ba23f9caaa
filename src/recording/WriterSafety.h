#pragma once

#include "recording/MoviePicture.h"
#include "recording/MovieSink.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The two append calls of the movie writers, guarded: an exception raised inside the sink
// (a library fault) comes back as a value instead of unwinding through the writer's
// queue, so the writer can log it and mark itself failed while the other writers go on.
// Stateless; any thread.
namespace kb::WriterSafety {

// An exception raised inside an append: its type name and its reason.
struct AppendException {
    std::string name;
    std::string reason; // "unknown reason" when it gave none

    // "<name>: <reason>".
    QString text() const;
};

// The sink's answer to an append, or the exception that replaced it.
struct AppendResult {
    bool appended = false;
    std::optional<AppendException> exception;
};

// A picture at a grid slot.
AppendResult append(MovieSink& sink, const MoviePicture& picture, std::int64_t slot);

// A picture from before the movie's start, to warm the encoder up (MovieSink::prime);
// only an exception comes back.
std::optional<AppendException> prime(MovieSink& sink, const MoviePicture& picture, std::int64_t slot);

// A block of interleaved stereo sound at a sample position.
AppendResult append(MovieSink& sink, std::span<const float> interleavedStereo, int frames, std::int64_t samplePosition);

} // namespace kb::WriterSafety
