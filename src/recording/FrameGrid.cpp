#include "recording/FrameGrid.h"

#include <cmath>

namespace kb {

FrameGrid::FrameGrid(double fps)
    : fps_(fps)
    , rational_(Timecode::rational(fps))
    , maxFill_(static_cast<std::int64_t>(fps * 5))
    , healthySlots_(static_cast<std::int64_t>(fps))
{
}

std::optional<double> FrameGrid::sessionStartSeconds() const
{
    if (!sessionStarted_)
        return std::nullopt;
    return secondsOf(sessionSlot_);
}

double FrameGrid::secondsOf(std::int64_t slot) const
{
    return static_cast<double>(slot * rational_.value) / rational_.timescale;
}

FrameGrid::Outcome FrameGrid::place(MovieSink& sink, const MoviePicture& picture, double secondsFromZero)
{
    using Stop = Outcome::Stop;
    Outcome outcome;
    if (!std::isfinite(secondsFromZero)) {
        outcome.stop = Stop::beforeZero;
        return outcome;
    }
    // Slot 0 takes what rounds to it like every other slot, so a steady source whose
    // picture came just before the zero starts its movie there instead of leaving an empty
    // first slot that would count as dropped.
    const std::int64_t idx = std::llround(secondsFromZero * fps_); // halves away from zero
    if (idx < 0) {
        outcome.stop = Stop::beforeZero;
        // Not part of the movie, but it warms the encoder up for the first real picture.
        if (!sessionStarted_ && sink.status() == MovieSink::Status::writing)
            outcome.exception = WriterSafety::prime(sink, picture, static_cast<std::int64_t>(std::floor(secondsFromZero * fps_)));
        return outcome;
    }
    if (idx <= lastFrameIndex_) {
        outcome.stop = Stop::slotTaken;
        return outcome;
    }
    if (sink.status() != MovieSink::Status::writing) {
        outcome.stop = Stop::notWriting;
        return outcome;
    }
    if (!sink.isReadyForVideo()) {
        outcome.dropped = 1;
        healthyStreak_ = 0;
        return outcome;
    }
    if (!sessionStarted_) {
        sink.startSession(idx); // the movie's file is made here
        if (sink.status() != MovieSink::Status::writing) {
            outcome.stop = Stop::notWriting;
            return outcome;
        }
        sessionStarted_ = true;
        sessionSlot_ = idx;
    }

    // Refill a short hole with the last picture.
    const std::int64_t gap = idx - lastFrameIndex_ - 1;
    if (gap >= 1 && gap <= maxFill_ && lastAppended_) {
        std::int64_t budget = healthyStreak_ < healthySlots_ ? 2 : gap;
        for (std::int64_t i = lastFrameIndex_ + 1; budget > 0 && i < idx; ++i) {
            if (!sink.isReadyForVideo())
                break;
            auto result = WriterSafety::append(sink, lastAppended_, i);
            if (result.exception) {
                outcome.exception = std::move(result.exception);
                return outcome;
            }
            if (!result.appended)
                break;
            lastFrameIndex_ = i;
            ++outcome.duplicated;
            --budget;
        }
    }
    // Give up the rest of the hole; only holes of up to five seconds count as drops.
    if (idx - lastFrameIndex_ >= 2) {
        if (gap <= maxFill_) {
            outcome.dropped += static_cast<int>(idx - lastFrameIndex_ - 1);
            healthyStreak_ = 0;
        }
        lastFrameIndex_ = idx - 1;
    }

    if (!sink.isReadyForVideo()) {
        ++outcome.dropped;
        healthyStreak_ = 0;
        return outcome;
    }
    auto result = WriterSafety::append(sink, picture, idx);
    if (result.exception) {
        outcome.exception = std::move(result.exception);
        return outcome;
    }
    if (!result.appended) {
        ++outcome.dropped;
        return outcome;
    }
    lastFrameIndex_ = idx;
    lastAppended_ = picture;
    ++healthyStreak_;
    outcome.appendedAtSeconds = secondsOf(idx);
    return outcome;
}

} // namespace kb
