#pragma once

#include "project/quicktime/MovieEditPlan.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kb::QuickTime {

struct ConsolidationResult {
    enum class Outcome {
        Consolidated, // the file is now a plain movie
        AlreadyPlain, // nothing to do; the file was not touched
        Failed,       // the file was left as it was (see `error`)
    };
    Outcome outcome = Outcome::Failed;
    int fragments = 0;        // fragments whose samples the plain movie holds
    int droppedFragments = 0; // cut off by the end of the file, left out
    std::uint64_t bytesWritten = 0;
    QString error; // English reason of a failure
};

// Turns a fragmented QuickTime movie (a 'moov' announcing fragments, then 'moof' and
// 'mdat' pairs, perhaps an 'mfra' index) into a plain movie in place: one new 'moov'
// with complete sample tables is appended, and the old 'moov', the 'moof' and 'mfra'
// boxes become 'free'. Media bytes are never moved or rewritten. A movie cut off inside
// a fragment (a crash while recording) keeps its complete fragments. The writes follow
// MovieEditPlan, so a crash at any point leaves a readable movie.
//
// A malformed file, or one that cannot be written, is left as it was, with a log line
// on the "recording" channel. Blocking file work: call it from the writer's queue,
// never from the main thread. Calls on different files may run at once.
ConsolidationResult consolidate(const QString& path);

// As consolidate(), ending after `stopAfter` as a crash would; for tests.
ConsolidationResult consolidate(const QString& path, std::optional<MovieEditPlan::Step> stopAfter);

class MovieFile;
// As consolidate(), on a movie opened for reading and writing; `path` names it in the log.
// The file stays open for the next step.
ConsolidationResult consolidate(MovieFile& file, const QString& path,
                                std::optional<MovieEditPlan::Step> stopAfter = std::nullopt);

} // namespace kb::QuickTime
