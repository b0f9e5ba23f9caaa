#pragma once

#include "project/quicktime/MovieFile.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kb::QuickTime {

// The writes that give a movie file its new header, in the order that keeps the file
// readable if the process or the machine stops at any point:
//
//  1. Append: the new boxes (any new media data, then the new 'moov') go after the last
//     box. Until step 2 they lie outside the top-level box list (past a box that runs
//     to the end of the file) or are a second 'moov' that readers skip, as the first
//     one wins. Flushed.
//  2. Reveal: a cut-off last box, or one stored with size 0, gets an explicit size, so
//     that the appended boxes become top-level boxes. Flushed.
//  3. Commit: every old 'moov' becomes 'free'. From here on the new header is the movie.
//     Flushed.
//  4. Clean-up: fragments ('moof') and their indexes ('mfra', 'sidx') become 'free'.
//     Flushed.
//
// Media bytes are never written; each patch is a box header of at most 16 bytes. When a
// step before the commit fails, the file is put back as it was.
struct MovieEditPlan {
    struct Patch {
        std::uint64_t offset = 0;
        std::vector<std::uint8_t> bytes;
    };
    enum class Step { Append, Reveal, Commit, Cleanup };
    enum class Result {
        Applied,
        RolledBack,     // failed before the commit; the file is as it was
        CleanupFailed,  // committed, but some fragment headers are left as they were
    };

    std::uint64_t appendOffset = 0;
    std::vector<std::uint8_t> appended;
    std::vector<Patch> reveal;
    std::vector<Patch> commit;
    std::vector<Patch> cleanup;

    // Runs the steps in order. `stopAfter` ends the run after that step, as a crash
    // would (for tests of what a crash leaves). The reason of a failure goes to `error`.
    Result apply(MovieFile& file, QString& error, std::optional<Step> stopAfter = std::nullopt) const;
};

} // namespace kb::QuickTime
