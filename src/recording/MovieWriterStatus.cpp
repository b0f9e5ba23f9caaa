/*
 * Keeps a movie writer's counters and first error under one mutex, so that several threads can
 * share them. A picture enters through admit(), which counts it as pending and reserves its bytes,
 * and goes out through leave(); record() adds up what the frame grid did.
 */
#include "recording/MovieWriterStatus.h"

#include "recording/PictureQueueBudget.h"

#include <algorithm>

namespace kb {

bool MovieWriterStatus::admit(double hostSeconds, std::size_t bytes)
{
    std::lock_guard lock(mutex_);
    if (failed_)
        return false;
    // The count is tested first so that a full queue reserves nothing. A refused picture from
    // before the first slot is not counted as dropped.
    if (pending_ >= maxPending_ || !PictureQueueBudget::reserve(bytes)) {
        if (hostSeconds >= firstSlotHostSeconds_)
            ++dropped_;
        return false;
    }
    ++pending_;
    return true;
}

void MovieWriterStatus::noteQueued(double hostSeconds)
{
    std::lock_guard lock(mutex_);
    newestQueued_ = std::max(newestQueued_.value_or(hostSeconds), hostSeconds);
}

// Needs the same byte count that admit() reserved, or the shared budget drifts.
void MovieWriterStatus::leave(std::size_t bytes)
{
    PictureQueueBudget::release(bytes);
    std::lock_guard lock(mutex_);
    --pending_;
}

bool MovieWriterStatus::skipsWarmUp(double hostSeconds) const
{
    std::lock_guard lock(mutex_);
    // A picture asked about before its leave() counts itself, so above 1 means others are pending
    // too.
    return hostSeconds < firstSlotHostSeconds_ && pending_ > 1;
}

bool MovieWriterStatus::markFailed(Error error)
{
    std::function<void()> observer;
    {
        std::lock_guard lock(mutex_);
        if (failed_)
            return false;
        failed_ = true;
        lastError_ = std::move(error);
        // Copied out to run after the lock is gone: an observer that reads this status would
        // otherwise lock the same mutex twice.
        observer = failureObserver_;
    }
    if (observer)
        observer();
    return true;
}

void MovieWriterStatus::setFailureObserver(std::function<void()> observer)
{
    bool failed = false;
    {
        std::lock_guard lock(mutex_);
        failureObserver_ = observer;
        // Storing the observer and reading the flag under one lock means a failure racing with
        // this call reaches the new observer once, either from here or from markFailed().
        failed = failed_;
    }
    if (failed && observer)
        observer();
}

void MovieWriterStatus::record(const FrameGrid::Outcome& outcome, bool countRepeats)
{
    std::lock_guard lock(mutex_);
    dropped_ += outcome.dropped;
    if (countRepeats)
        duplicated_ += outcome.duplicated;
    if (outcome.appendedAtSeconds) {
        ++appended_;
        if (!firstFrameOffset_)
            firstFrameOffset_ = outcome.appendedAtSeconds;
    }
}

void MovieWriterStatus::setOutputSize(MovieSize size)
{
    std::lock_guard lock(mutex_);
    outputSize_ = size;
}

void MovieWriterStatus::keepPictures(std::int64_t pictures)
{
    std::lock_guard lock(mutex_);
    const std::int64_t kept = std::max<std::int64_t>(0, pictures);
    // With 100 appended and 20 duplicated, keeping 110 leaves 100 and 10; keeping 90 leaves 90 and
    // 0, since repeats give way first.
    appended_ = static_cast<int>(std::min<std::int64_t>(appended_, kept));
    duplicated_ = static_cast<int>(std::min<std::int64_t>(duplicated_, kept - appended_));
}

#define KB_LOCKED_READ(Type, name, field)          \
    Type MovieWriterStatus::name() const           \
    {                                              \
        std::lock_guard lock(mutex_);              \
        return field;                              \
    }

KB_LOCKED_READ(std::optional<double>, newestQueuedHostSeconds, newestQueued_)
KB_LOCKED_READ(int, droppedFrames, dropped_)
KB_LOCKED_READ(int, appendedFrames, appended_)
KB_LOCKED_READ(int, duplicatedFrames, duplicated_)
KB_LOCKED_READ(std::optional<double>, firstFrameOffset, firstFrameOffset_)
KB_LOCKED_READ(int, pendingCount, pending_)
KB_LOCKED_READ(bool, failed, failed_)
KB_LOCKED_READ(std::optional<Error>, lastError, lastError_)
KB_LOCKED_READ(std::optional<MovieSize>, outputSize, outputSize_)

#undef KB_LOCKED_READ

} // namespace kb
