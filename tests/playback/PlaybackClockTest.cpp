// The playback clock: the audio output's played frames as the position, the sound ring
// between the demuxing thread and the output, holds, generations, and the host clock
// standing in.

#include "platform/HostClock.h"
#include "playback/PlaybackClock.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace kb {
namespace {

constexpr double kRate = 1000; // a ring of 1000 frames

struct Output {
    std::vector<float> left = std::vector<float>(100);
    std::vector<float> right = std::vector<float>(100);
    std::vector<float> third = std::vector<float>(100, 9.0f);

    // Renders `frames` frames (at most 100) of three channels.
    void render(PlaybackClock& clock, int frames)
    {
        float* channels[] = {left.data(), right.data(), third.data()};
        clock.render(channels, 3, frames);
    }
};

// `frames` samples counting up from `first` (left) and down from -first (right).
struct Sound {
    std::vector<float> left;
    std::vector<float> right;
    Sound(int frames, float first)
    {
        for (int i = 0; i < frames; ++i) {
            left.push_back((first + float(i)) / 2048.0f);
            right.push_back(-(first + float(i)) / 2048.0f);
        }
    }
};

TEST(PlaybackClockTest, PlayedFramesAreThePositionAndLateSoundIsDropped)
{
    PlaybackClock clock(kRate);
    Output out;
    const Sound sound(300, 1);
    ASSERT_EQ(clock.write(0, 0, sound.left.data(), sound.right.data(), 100), 100);

    // Paused, then held: silence and no movement.
    out.render(clock, 50);
    clock.setPlaying(true);
    out.render(clock, 50);
    EXPECT_EQ(clock.position(), 0);
    EXPECT_EQ(out.left[0], 0.0f);
    EXPECT_EQ(out.third[0], 0.0f);

    clock.release(0);
    out.render(clock, 60);
    EXPECT_DOUBLE_EQ(clock.position(), 0.06);
    EXPECT_EQ(out.left[0], sound.left[0]);
    EXPECT_EQ(out.right[59], sound.right[59]);

    // 40 frames left, 100 asked: the rest is silence, and the clock moves on regardless.
    out.render(clock, 100);
    EXPECT_EQ(out.left[39], sound.left[99]);
    EXPECT_EQ(out.left[40], 0.0f);
    EXPECT_DOUBLE_EQ(clock.position(), 0.16);

    // Frames 100…159 come too late: they count as taken and are never played.
    EXPECT_EQ(clock.write(0, 100, sound.left.data() + 100, sound.right.data() + 100, 100), 100);
    out.render(clock, 40);
    EXPECT_EQ(out.left[0], sound.left[160]);
    EXPECT_EQ(out.left[39], sound.left[199]);

    clock.setPlaying(false);
    out.render(clock, 40);
    EXPECT_DOUBLE_EQ(clock.position(), 0.2);
    EXPECT_EQ(out.left[0], 0.0f);
}

TEST(PlaybackClockTest, TheRingTakesOneSecondAndASeekStartsAGenerationAtItsTarget)
{
    PlaybackClock clock(kRate);
    Output out;
    const Sound sound(1500, 1);
    EXPECT_EQ(clock.write(0, 0, sound.left.data(), sound.right.data(), 1500), 1000);
    EXPECT_EQ(clock.write(0, 1000, sound.left.data() + 1000, sound.right.data() + 1000, 500), 0);
    clock.setPlaying(true);
    clock.release(0);
    out.render(clock, 100);
    EXPECT_EQ(clock.write(0, 1000, sound.left.data() + 1000, sound.right.data() + 1000, 500), 100);

    const std::uint64_t generation = clock.seek(5, true);
    EXPECT_EQ(generation, 1u);
    EXPECT_EQ(clock.position(), 5);
    // What the demuxing thread still writes for the old place is dropped whole.
    EXPECT_EQ(clock.write(0, 1100, sound.left.data(), sound.right.data(), 10), 10);
    clock.release(0);
    EXPECT_FALSE(clock.isRunning());
    EXPECT_FALSE(clock.finish(0, 7));

    // The new place's sound starts 20 frames after the target: silence until then.
    EXPECT_EQ(clock.write(generation, 20, sound.left.data(), sound.right.data(), 30), 30);
    clock.release(generation);
    out.render(clock, 50);
    EXPECT_EQ(out.left[19], 0.0f);
    EXPECT_EQ(out.left[20], sound.left[0]);
    EXPECT_DOUBLE_EQ(clock.position(), 5.05);

    // The end stops the clock there and stops playing; playing again goes on from it.
    EXPECT_TRUE(clock.finish(generation, 5.04));
    EXPECT_DOUBLE_EQ(clock.position(), 5.04);
    EXPECT_FALSE(clock.isPlaying());
    clock.setPlaying(true);
    EXPECT_TRUE(clock.isRunning());
}

TEST(PlaybackClockTest, TheHostClockStandsInWithoutAnOutput)
{
    double now = 100;
    HostClock::ScopedOverride host([&] { return now; });
    PlaybackClock clock(0);
    EXPECT_FALSE(clock.takesAudio());
    const Sound sound(10, 1);
    EXPECT_EQ(clock.write(0, 0, sound.left.data(), sound.right.data(), 10), 10);

    clock.setPlaying(true);
    now += 0.5;
    EXPECT_EQ(clock.position(), 0); // held
    clock.release(0);
    now += 2;
    EXPECT_DOUBLE_EQ(clock.position(), 2);
    clock.setPlaying(false);
    now += 3;
    EXPECT_DOUBLE_EQ(clock.position(), 2);

    // A hold that nothing releases gives way after its second.
    clock.setPlaying(true);
    clock.seek(10, true);
    now += PlaybackClock::kHoldSeconds + 0.25;
    EXPECT_DOUBLE_EQ(clock.position(), 10.25);
    EXPECT_TRUE(clock.isRunning());
}

TEST(PlaybackClockTest, AFailedOutputHandsOverToTheHostClockWhereItStood)
{
    double now = 100;
    HostClock::ScopedOverride host([&] { return now; });
    PlaybackClock clock(kRate);
    Output out;
    clock.setPlaying(true);
    clock.release(0);
    out.render(clock, 100);
    out.render(clock, 50);
    now += 7; // the output's own pace, not the host's, counts
    EXPECT_DOUBLE_EQ(clock.position(), 0.15);

    clock.switchToHost();
    EXPECT_FALSE(clock.takesAudio());
    now += 1;
    EXPECT_DOUBLE_EQ(clock.position(), 1.15);
    out.render(clock, 100);
    EXPECT_DOUBLE_EQ(clock.position(), 1.15);
    EXPECT_EQ(out.left[0], 0.0f);
}

} // namespace
} // namespace kb
