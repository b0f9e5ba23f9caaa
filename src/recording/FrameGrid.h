#pragma once

#include "project/Timecode.h"
#include "recording/MoviePicture.h"
#include "recording/MovieSink.h"
#include "recording/WriterSafety.h"

#include <cstdint>
#include <optional>

namespace kb {

// The fixed frame grid of one movie, counted from the recording's zero, so that every
// movie of a recording shares one time base: a picture at t seconds goes into slot
// round(t × fps). Short holes are refilled by repeating the last picture (at most two
// copies while the writer has had less than a second of clean frames since its last
// drop), holes of up to five seconds count their unfilled slots as dropped, and longer
// holes are skipped without counting. Two pictures never share a slot and slots never go
// back.
//
// Used on the owning writer's queue only; the counts of one placement come back in the
// Outcome for the writer to add under its statistics lock.
class FrameGrid {
public:
    struct Outcome {
        enum class Stop {
            none,        // the picture went through the grid (appended, refused or busy)
            beforeZero,  // its slot lies before the recording's zero: not in the movie, not
                         // counted (before the movie starts it primes the encoder)
            slotTaken,   // its slot is already written or given up: ignored, not counted
            notWriting,  // the sink is not writing, or could not make the movie's file at
                         // its first picture: nothing was written
        };
        Stop stop = Stop::none;
        int dropped = 0;
        int duplicated = 0;
        // Seconds from the zero of the picture's slot, when the picture itself was appended.
        std::optional<double> appendedAtSeconds;
        // An append raised an exception: the placement stopped there.
        std::optional<WriterSafety::AppendException> exception;
    };

    explicit FrameGrid(double fps);

    // How long before the zero a picture may be stamped and still land in slot 0: half a
    // slot (what rounds to it).
    static double firstSlotLeadSeconds(double fps) { return 0.5 / fps; }

    double fps() const { return fps_; }
    const Timecode::FrameRational& rational() const { return rational_; }
    // Slot of the last picture written or given up; -1 before the first.
    std::int64_t lastFrameIndex() const { return lastFrameIndex_; }
    bool sessionStarted() const { return sessionStarted_; }
    // Seconds from the zero at which the movie starts (its first picture's slot).
    std::optional<double> sessionStartSeconds() const;
    // Seconds from the zero of a slot's presentation time.
    double secondsOf(std::int64_t slot) const;

    // Places one picture, `secondsFromZero` after the recording's zero, into `sink`.
    Outcome place(MovieSink& sink, const MoviePicture& picture, double secondsFromZero);

private:
    const double fps_;
    const Timecode::FrameRational rational_;
    const std::int64_t maxFill_;      // five seconds of slots
    const std::int64_t healthySlots_; // one second of slots
    std::int64_t lastFrameIndex_ = -1;
    std::int64_t healthyStreak_ = 0;
    bool sessionStarted_ = false;
    std::int64_t sessionSlot_ = 0;
    MoviePicture lastAppended_;
};

} // namespace kb
