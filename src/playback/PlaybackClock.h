#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace kb {

// The play position of one movie and the stereo sound waiting to be played.
//
// With an audio output (audio mode) the position is the frames that output has played:
// its render callback takes the sound from a ring of `rate` frames (one second), and
// every frame it plays while the clock runs, sound or silence, moves the position by
// 1/rate s. A decoder that falls behind therefore never stops the clock: sound that
// arrives for frames already played is dropped. Without an output (host mode) the host
// clock stands in.
//
// The clock runs while it plays, is not held and has not finished. A seek holds it at the
// target until the first picture there is shown (release()), or at most kHoldSeconds of
// host time, so that a movie starts with its picture and sound together and a movie that
// never yields a picture still plays on.
//
// Every seek starts a new generation. Writes, releases and the end from the decoding
// threads name the generation they belong to and are ignored once it is over.
//
// Threads: any. One small lock guards everything and is held only for bounded copies
// without allocation, the audio thread's render() included.
class PlaybackClock {
public:
    static constexpr double kHoldSeconds = 1.0;

    // Audio mode at `rate` Hz when it is positive, else host mode. Paused and held at 0.
    explicit PlaybackClock(double rate);
    PlaybackClock(const PlaybackClock&) = delete;
    PlaybackClock& operator=(const PlaybackClock&) = delete;

    // Seconds of movie time.
    double position() const;
    bool isRunning() const;
    std::uint64_t generation() const;
    // Audio mode: sound is wanted. False in host mode.
    bool takesAudio() const;
    double sampleRate() const { return rate_; }

    void setPlaying(bool playing);
    bool isPlaying() const;
    // Moves to `seconds`, empties the ring and starts a new generation, whose number it
    // gives; held when `hold`.
    std::uint64_t seek(double seconds, bool hold);
    // Lets the clock of that generation run.
    void release(std::uint64_t generation);
    // The movie of that generation has ended at `seconds`: the clock stops there and
    // stops playing. False when the generation is over.
    bool finish(std::uint64_t generation, double seconds);
    // The audio output has failed: the host clock takes over from the position reached.
    void switchToHost();

    // Writes `frames` frames of planar stereo belonging to `generation`, the first at
    // `startFrame` frames after the position of the generation's seek. Frames before what
    // has been written (or played) are skipped, a gap after it is filled with silence.
    // Gives how many frames (of `frames`) were taken or skipped: fewer when the ring is
    // full; all of them when the generation is over or the clock takes no sound.
    int write(std::uint64_t generation, std::int64_t startFrame, const float* left, const float* right, int frames);

    // The audio output's render callback: fills `frames` frames of each channel (the
    // first two get the sound, others silence).
    void render(float* const* channels, int channelCount, int frames);

private:
    bool runningLocked(double now) const;
    double positionLocked(double now) const;
    // Folds the time counted so far into the anchor (host mode) before a change.
    void foldLocked(double now);

    const double rate_;
    const std::int64_t capacity_;
    mutable std::mutex mutex_;
    bool audio_;
    bool playing_ = false;
    bool held_ = true;
    bool finished_ = false;
    double holdDeadline_;
    std::uint64_t generation_ = 0;
    // The movie time at which counting (re)started.
    double anchorSeconds_ = 0;
    // Audio mode: frames played since the anchor, and frames written since it.
    std::int64_t playedFrames_ = 0;
    std::int64_t writtenFrames_ = 0;
    // Host mode: the host time from which the clock counts while running.
    double countingSinceHost_;
    std::vector<float> left_;
    std::vector<float> right_;
};

} // namespace kb
