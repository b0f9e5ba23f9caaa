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
//  1. Reveal: a last box cut off by a crash, or stored with size 0, gets an explicit
//     size (a cut-off box becomes 'free'), so that boxes appended after it are
//     top-level boxes. Readers see the same movie as before. Flushed.
//  2. Append: the new boxes go after the last box: a switch record (below), new media
//     data if any, then the new 'moov'. Readers take the first 'moov' and skip later
//     ones, so they still see the old movie. Flushed.
//  3. Commit, one write of 8 or 16 bytes: the box header where the old structures
//     begin (the old 'moov', or an earlier fragment) becomes a 'free' box spanning
//     everything up to the new boxes. Readers now skip the old header and every
//     fragment in one step and find the new 'moov'; the media data they point into is
//     unchanged, only hidden from the top level. Flushed.
//  4. Clean-up, in stages, each flushed: inside the span every old 'moov', 'moof',
//     'mfra' and 'sidx' becomes 'free'; then the span's header is put back to its own
//     size, so the media boxes are top-level again; last, the switch record is voided.
//
// The switch record, a 'free' box, holds the clean-up writes, so that a run stopped
// after the commit can be finished later (resumeInterruptedSwitch()). When the span
// is just the old 'moov' (a plain movie's header at its end), the commit is the whole
// switch and there is neither a record nor a clean-up.
//
// Media bytes are never written; each patch is a box header of at most 16 bytes. When
// a step before the commit fails, the file is put back as it was.
struct MovieEditPlan {
    struct Patch {
        std::uint64_t offset = 0;
        std::vector<std::uint8_t> bytes;
    };
    enum class Step {
        Reveal,
        Append,
        Commit,
        CleanupFragments, // after the first clean-up stage: fragments inside the span are 'free'
    };
    enum class Result {
        Applied,
        RolledBack,    // failed before the commit; the file is as it was
        CleanupFailed, // committed (the new movie reads well), clean-up left for a later run
    };

    std::vector<Patch> reveal;
    std::uint64_t appendOffset = 0;
    std::vector<std::uint8_t> appended;
    std::optional<Patch> commit;
    std::vector<std::vector<Patch>> cleanup;

    // Runs the steps in order. `stopAfter` ends the run after that step, as a crash
    // would (for tests of what a crash leaves). The reason of a failure goes to `error`.
    Result apply(MovieFile& file, QString& error, std::optional<Step> stopAfter = std::nullopt) const;
};

} // namespace kb::QuickTime
