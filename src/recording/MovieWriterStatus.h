#pragma once

#include "platform/Error.h"
#include "recording/FrameGrid.h"
#include "recording/MovieWriterSetup.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

namespace kb {

// What a movie writer counts and latches: pictures waiting on its queue, drops, repeats,
// pictures written, the first picture's offset, the failure latch and the encoded size.
// Changed by the writer's append (admission) and its queue; read from any thread.
//
// Whoever must hear of a failure at once (the recorder) sets an observer, which the
// thread that latches the failure calls once, outside the lock.
class MovieWriterStatus {
public:
    // `firstSlotHostSeconds`: the host time from which a picture lands in the movie (the
    // zero less FrameGrid::firstSlotLeadSeconds).
    MovieWriterStatus(int maxPending, double firstSlotHostSeconds)
        : maxPending_(maxPending)
        , firstSlotHostSeconds_(firstSlotHostSeconds)
    {
    }

    // Lets one picture of `bytes` onto the writer's queue. False when the writer has
    // failed, maxPending pictures are waiting or the pictures waiting on all writers
    // would exceed their memory (PictureQueueBudget); a picture refused for a full queue
    // or memory counts as dropped unless it lies before the recording's zero (it would
    // never be written).
    bool admit(double hostSeconds, std::size_t bytes);
    // One admitted picture of `bytes` has left the queue.
    void leave(std::size_t bytes);

    int maxPending() const { return maxPending_; }

    // Whether the picture of `hostSeconds` at the head of the queue is to be let go
    // unencoded: before the zero a picture only warms the encoder up, so one with later
    // pictures waiting behind it goes, and a writer that fell behind while it set up
    // catches up before the zero instead of starting the recording with a backlog.
    bool skipsWarmUp(double hostSeconds) const;

    // Latches the failure with its error and tells the observer; false when the writer
    // had failed already.
    bool markFailed(Error error);
    // Called once when the failure latches (at once when it has already). Any thread.
    void setFailureObserver(std::function<void()> observer);
    // Adds one picture's grid outcome; repeated slots count only when countRepeats.
    void record(const FrameGrid::Outcome& outcome, bool countRepeats);
    void setOutputSize(MovieSize size);
    // The movie's file was cut back after a failure and holds only its first `pictures`
    // pictures, repeats included: the counts come down to what it holds. Which of the
    // lost pictures were repeats is not known; they are taken off the repeats first.
    void keepPictures(std::int64_t pictures);

    // An admitted picture of `hostSeconds` is on the writer's queue, so whatever is queued
    // after this (the finish) comes after it.
    void noteQueued(double hostSeconds);
    // The stamp of the newest picture on the queue; none before the first.
    std::optional<double> newestQueuedHostSeconds() const;
    int droppedFrames() const;
    int appendedFrames() const;
    int duplicatedFrames() const;
    std::optional<double> firstFrameOffset() const;
    int pendingCount() const;
    bool failed() const;
    std::optional<Error> lastError() const;
    std::optional<MovieSize> outputSize() const;

private:
    const int maxPending_;
    const double firstSlotHostSeconds_;
    mutable std::mutex mutex_; // guards the fields below
    int dropped_ = 0;
    int appended_ = 0;
    int duplicated_ = 0;
    std::optional<double> firstFrameOffset_;
    int pending_ = 0;
    std::optional<double> newestQueued_;
    bool failed_ = false;
    std::optional<Error> lastError_;
    std::optional<MovieSize> outputSize_;
    std::function<void()> failureObserver_;
};

} // namespace kb
