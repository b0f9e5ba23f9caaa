/*
 * Keeps a movie's play position and hands its stereo sound from write() to render() through two
 * rings, one per channel. The position is an anchor in movie seconds plus what has been counted
 * since: frames played in audio mode, host time in host mode. The methods ending in Locked expect
 * the mutex to be held and work on a time the caller has read, so one call judges everything by
 * the same moment. The frame counters grow from zero after a seek and are reduced modulo the
 * capacity only when the rings are touched.
 */
#include "playback/PlaybackClock.h"

#include "platform/HostClock.h"

#include <algorithm>
#include <cstring>

namespace kb {
namespace {

// Copies `count` frames between the ring and a linear buffer, wrapping at the ring's end.
void copyIntoRing(std::vector<float>& ring, std::int64_t at, const float* from, std::int64_t count)
{
    // Needs `count` no larger than the ring, which write() ensures through its free space. With a
    // ring of 48000, `at` 47900 and 300 frames, 100 go to 47900 and up and the other 200 start
    // again at index 0. Samples are limited to -1 … 1 on the way in, so render() can copy them out
    // unchanged.
    const auto capacity = std::int64_t(ring.size());
    const std::int64_t start = at % capacity;
    const std::int64_t first = std::min(count, capacity - start);
    for (std::int64_t i = 0; i < first; ++i)
        ring[std::size_t(start + i)] = std::clamp(from[i], -1.0f, 1.0f);
    for (std::int64_t i = first; i < count; ++i)
        ring[std::size_t(i - first)] = std::clamp(from[i], -1.0f, 1.0f);
}

void copyFromRing(const std::vector<float>& ring, std::int64_t at, float* to, std::int64_t count)
{
    const auto capacity = std::int64_t(ring.size());
    const std::int64_t start = at % capacity;
    const std::int64_t first = std::min(count, capacity - start);
    std::memcpy(to, ring.data() + start, std::size_t(first) * sizeof(float));
    std::memcpy(to + first, ring.data(), std::size_t(count - first) * sizeof(float));
}

} // namespace

// `rate_` is declared before `capacity_` and `audio_`, so both are derived from the cleaned rate:
// zero, negative and NaN all become 0 and select host mode. The capacity is at least 1, which
// keeps the modulo by it valid for very low rates.
PlaybackClock::PlaybackClock(double rate)
    : rate_(rate > 0 ? rate : 0)
    , capacity_(std::max<std::int64_t>(1, std::int64_t(rate_)))
    , audio_(rate_ > 0)
    , holdDeadline_(HostClock::now() + kHoldSeconds)
    , countingSinceHost_(HostClock::now())
{
    if (audio_) {
        left_.assign(std::size_t(capacity_), 0.0f);
        right_.assign(std::size_t(capacity_), 0.0f);
    }
}

// A hold runs out by itself: past the deadline the clock counts as running even while `held_` is
// still set, and no timer is involved.
bool PlaybackClock::runningLocked(double now) const
{
    return playing_ && !finished_ && (!held_ || now >= holdDeadline_);
}

double PlaybackClock::positionLocked(double now) const
{
    if (audio_)
        return anchorSeconds_ + double(playedFrames_) / rate_;
    if (!runningLocked(now))
        return anchorSeconds_;
    // While an expired hold is still flagged, counting starts at its deadline. Held until 11.0 and
    // set playing at 10.5, the clock reads 0.4 s past the anchor at 11.4.
    const double since = held_ ? std::max(countingSinceHost_, holdDeadline_) : countingSinceHost_;
    return anchorSeconds_ + std::max(0.0, now - since);
}

// Must run before `playing_` or `held_` changes, because positionLocked() judges the elapsed time
// by the flags as they stand. The anchor is moved before the counting start for the same reason.
// In audio mode `playedFrames_` already carries the progress, so the anchor stays.
void PlaybackClock::foldLocked(double now)
{
    if (!audio_)
        anchorSeconds_ = positionLocked(now);
    countingSinceHost_ = now;
    if (held_ && now >= holdDeadline_)
        held_ = false;
}

double PlaybackClock::position() const
{
    std::lock_guard lock(mutex_);
    return positionLocked(HostClock::now());
}

bool PlaybackClock::isRunning() const
{
    std::lock_guard lock(mutex_);
    return runningLocked(HostClock::now());
}

std::uint64_t PlaybackClock::generation() const
{
    std::lock_guard lock(mutex_);
    return generation_;
}

bool PlaybackClock::takesAudio() const
{
    std::lock_guard lock(mutex_);
    return audio_;
}

void PlaybackClock::setPlaying(bool playing)
{
    std::lock_guard lock(mutex_);
    // Folding first also restarts the count, so ten seconds spent paused are not added to the
    // position on resuming.
    foldLocked(HostClock::now());
    playing_ = playing;
    if (playing)
        finished_ = false;
}

bool PlaybackClock::isPlaying() const
{
    std::lock_guard lock(mutex_);
    return playing_;
}

std::uint64_t PlaybackClock::seek(double seconds, bool hold)
{
    std::lock_guard lock(mutex_);
    const double now = HostClock::now();
    ++generation_;
    anchorSeconds_ = seconds;
    // Equal counters mean an empty ring, so the old samples need no clearing. `playing_` is left
    // alone: a movie that was playing goes on after the seek.
    playedFrames_ = 0;
    writtenFrames_ = 0;
    held_ = hold;
    holdDeadline_ = now + kHoldSeconds;
    finished_ = false;
    countingSinceHost_ = now;
    return generation_;
}

void PlaybackClock::release(std::uint64_t generation)
{
    std::lock_guard lock(mutex_);
    if (generation != generation_ || !held_)
        return;
    // The flag is still set here, so time spent on hold adds nothing to the anchor.
    foldLocked(HostClock::now());
    held_ = false;
}

bool PlaybackClock::finish(std::uint64_t generation, double seconds)
{
    std::lock_guard lock(mutex_);
    if (generation != generation_)
        return false;
    foldLocked(HostClock::now());
    anchorSeconds_ = seconds;
    playedFrames_ = 0;
    writtenFrames_ = 0;
    playing_ = false;
    finished_ = true;
    return true;
}

void PlaybackClock::switchToHost()
{
    std::lock_guard lock(mutex_);
    if (!audio_)
        return;
    const double now = HostClock::now();
    // Taken while `audio_` is still true; afterwards positionLocked() would ignore the frames
    // played.
    anchorSeconds_ = positionLocked(now);
    audio_ = false;
    playedFrames_ = 0;
    writtenFrames_ = 0;
    countingSinceHost_ = now;
}

int PlaybackClock::write(std::uint64_t generation, std::int64_t startFrame, const float* left, const float* right,
                         int frames)
{
    std::lock_guard lock(mutex_);
    // Claiming all frames lets a caller with outdated sound move on instead of offering the same
    // frames again.
    if (generation != generation_ || !audio_ || frames <= 0)
        return std::max(frames, 0);
    // Frames the output has already played as silence are past.
    writtenFrames_ = std::max(writtenFrames_, playedFrames_);
    std::int64_t space = capacity_ - (writtenFrames_ - playedFrames_);
    // When the ring fills up within the gap, nothing of the block is taken, but the silence
    // already written counts, so a later call with the same `startFrame` continues from there.
    if (startFrame > writtenFrames_) {
        const std::int64_t gap = std::min(startFrame - writtenFrames_, space);
        for (std::int64_t i = 0; i < gap; ++i) {
            const auto at = std::size_t((writtenFrames_ + i) % capacity_);
            left_[at] = 0;
            right_[at] = 0;
        }
        writtenFrames_ += gap;
        space -= gap;
        if (writtenFrames_ < startFrame)
            return 0;
    }
    // With 1600 frames played and 1000 written, the write position first rises to 1600. A block of
    // 400 starting at 1500 then skips 100, stores 300 and returns 400. A block that is wholly late
    // is skipped and reported as taken.
    const std::int64_t skip = std::min<std::int64_t>(writtenFrames_ - startFrame, frames);
    const std::int64_t count = std::min(std::int64_t(frames) - skip, space);
    copyIntoRing(left_, writtenFrames_, left + skip, count);
    copyIntoRing(right_, writtenFrames_, right + skip, count);
    writtenFrames_ += count;
    return int(skip + count);
}

void PlaybackClock::render(float* const* channels, int channelCount, int frames)
{
    std::lock_guard lock(mutex_);
    for (int c = 0; c < channelCount; ++c)
        std::fill(channels[c], channels[c] + frames, 0.0f);
    if (!audio_ || !runningLocked(HostClock::now()))
        return;
    // If 200 frames are stored and 512 are asked for, 200 are copied and 312 stay silent, yet
    // `playedFrames_` rises by 512. It may thus pass `writtenFrames_`, which gives a negative
    // difference here until write() catches up.
    const std::int64_t stored = std::clamp<std::int64_t>(writtenFrames_ - playedFrames_, 0, frames);
    if (channelCount > 0)
        copyFromRing(left_, playedFrames_, channels[0], stored);
    if (channelCount > 1)
        copyFromRing(right_, playedFrames_, channels[1], stored);
    playedFrames_ += frames;
}

} // namespace kb
