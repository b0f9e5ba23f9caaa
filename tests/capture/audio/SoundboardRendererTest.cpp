// The soundboard's two-voice renderer pulled as the engine's tap pulls it: fades,
// cross-fades, slot choice, loops, updates and the pending slots.

#include "capture/audio/SoundboardRenderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace kb {
namespace {

constexpr double kRendererRate = 48000;

// A clip of `frames` frames: left and right as given per frame.
std::shared_ptr<const SoundboardClip> makeClip(std::int64_t frames, float leftLevel, float rightLevel,
                                               double rate = kRendererRate, QUuid id = QUuid::createUuid())
{
    auto left = std::make_shared<const std::vector<float>>(std::size_t(frames), leftLevel);
    auto right = std::make_shared<const std::vector<float>>(std::size_t(frames), rightLevel);
    return std::make_shared<SoundboardClip>(id, left, right, rate);
}

// A mono clip whose sample k is k (to see which frame plays).
std::shared_ptr<const SoundboardClip> rampClip(std::int64_t frames, double rate)
{
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (std::size_t k = 0; k < samples.size(); ++k)
        samples[k] = float(k);
    auto shared = std::make_shared<const std::vector<float>>(std::move(samples));
    return std::make_shared<SoundboardClip>(QUuid::createUuid(), shared, shared, rate);
}

struct Pull {
    std::vector<float> left;
    std::vector<float> right;
};

Pull pull(SoundboardRenderer& renderer, std::int64_t frames)
{
    Pull out{std::vector<float>(std::size_t(frames), 9.0f), std::vector<float>(std::size_t(frames), 9.0f)};
    std::array<float*, 2> channels{out.left.data(), out.right.data()};
    renderer.read(frames, channels);
    return out;
}

TEST(SoundboardRendererTest, AFirstSoundFadesInOver240FramesFromZero)
{
    SoundboardRenderer renderer;
    renderer.postTrigger(makeClip(48000, 1.0f, 0.5f), 1.0f, false, false);
    const Pull out = pull(renderer, 480);
    EXPECT_EQ(out.left[0], 0.0f);
    EXPECT_NEAR(out.left[120], std::sin(0.5f * 1.5707963f), 1e-5);
    EXPECT_NEAR(out.right[120], 0.5f * std::sin(0.5f * 1.5707963f), 1e-5);
    EXPECT_LT(out.left[239], 1.0f);
    EXPECT_EQ(out.left[240], 1.0f);
    EXPECT_EQ(out.left[479], 1.0f);
    const auto snapshot = renderer.playingSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->positionFrames, 480);
    EXPECT_EQ(snapshot->totalFrames, 48000);
}

// A on the left, B on the right: each channel is one voice's envelope.
TEST(SoundboardRendererTest, ACrossfadeFromAToBKeepsEqualPowerOver12000Frames)
{
    SoundboardRenderer renderer;
    const auto a = makeClip(96000, 1.0f, 0.0f);
    const auto b = makeClip(96000, 0.0f, 1.0f);
    renderer.postTrigger(a, 1.0f, false, false);
    pull(renderer, 1024); // past A's fade-in
    renderer.postTrigger(b, 1.0f, false, false);
    const Pull out = pull(renderer, 12000 + 100);
    EXPECT_EQ(out.left[0], 1.0f);
    EXPECT_EQ(out.right[0], 0.0f);
    for (std::size_t k = 0; k < 12000; ++k)
        ASSERT_NEAR(out.left[k] * out.left[k] + out.right[k] * out.right[k], 1.0, 1e-5) << "frame " << k;
    EXPECT_GT(out.left[11999], 0.0f);
    EXPECT_EQ(out.left[12000], 0.0f); // A is gone
    EXPECT_EQ(out.right[12000], 1.0f);
    EXPECT_EQ(renderer.playingSnapshot()->soundID, b->soundID());
}

TEST(SoundboardRendererTest, ToggleOfThePlayingSoundFadesItOutOver14400Frames)
{
    SoundboardRenderer renderer;
    const auto a = makeClip(96000, 1.0f, 1.0f);
    renderer.postTrigger(a, 1.0f, false, false);
    pull(renderer, 1024);
    renderer.postTrigger(a, 1.0f, false, true);
    const Pull out = pull(renderer, 14400 + 10);
    EXPECT_EQ(out.left[0], 1.0f);
    EXPECT_NEAR(out.left[7200], std::cos(0.5f * 1.5707963f), 1e-5);
    EXPECT_GT(out.left[14399], 0.0f);
    EXPECT_EQ(out.left[14400], 0.0f);
    EXPECT_FALSE(renderer.playingSnapshot());

    // With toggle while it only fades out, the sound starts again like any new sound.
    renderer.postTrigger(a, 1.0f, false, false);
    pull(renderer, 1024);
    renderer.postTrigger(a, 1.0f, false, true);
    pull(renderer, 100);
    renderer.postTrigger(a, 1.0f, false, true);
    pull(renderer, 1);
    ASSERT_TRUE(renderer.playingSnapshot());
    EXPECT_EQ(renderer.playingSnapshot()->positionFrames, 1);
}

TEST(SoundboardRendererTest, OfTwoTriggersBetweenPullsOnlyTheSecondApplies)
{
    SoundboardRenderer renderer;
    const auto a = makeClip(48000, 1.0f, 0.0f);
    const auto b = makeClip(48000, 0.0f, 1.0f);
    renderer.postTrigger(a, 1.0f, false, false);
    renderer.postTrigger(b, 1.0f, false, false);
    const Pull out = pull(renderer, 1024);
    for (float v : out.left)
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(out.right[240], 1.0f); // B alone: the short first-start fade
    EXPECT_EQ(renderer.playingSnapshot()->soundID, b->soundID());
    EXPECT_EQ(a.use_count(), 1); // the replaced command let go of A
}

TEST(SoundboardRendererTest, ALoopOf1000FramesPulledWith1024WrapsWithoutAGap)
{
    SoundboardRenderer renderer;
    // At 100 Hz the first-start fade is one frame, so frames 1 on play at full level.
    renderer.postTrigger(rampClip(1000, 100), 1.0f, true, false);
    const Pull out = pull(renderer, 1024);
    EXPECT_EQ(out.left[0], 0.0f);
    for (std::size_t k = 1; k < 1024; ++k)
        ASSERT_EQ(out.left[k], float(k % 1000)) << "frame " << k;
    EXPECT_EQ(out.left[1000], 0.0f);
    EXPECT_EQ(out.left[1023], 23.0f);
    EXPECT_EQ(renderer.playingSnapshot()->positionFrames, 24);

    // Loop switched off: the current pass plays to its end, then the voice is free.
    renderer.postUpdate(renderer.playingSnapshot()->soundID, 0.5f, false);
    const Pull rest = pull(renderer, 1024);
    EXPECT_EQ(rest.left[0], 12.0f);   // frame 24 at half gain
    EXPECT_EQ(rest.left[975], 499.5f); // the clip's last frame, 999
    EXPECT_EQ(rest.left[976], 0.0f);
    EXPECT_FALSE(renderer.playingSnapshot());
}

TEST(SoundboardRendererTest, ASoundStartedWhileTwoAreBusyTakesTheSlotFurtherThroughItsFadeOut)
{
    SoundboardRenderer renderer;
    const auto a = makeClip(96000, 1.0f, 0.0f);
    const auto b = makeClip(96000, 0.0f, 1.0f);
    const auto c = makeClip(96000, 0.25f, 0.25f);
    renderer.postTrigger(a, 1.0f, false, false);
    pull(renderer, 1024);
    renderer.postTrigger(b, 1.0f, false, false); // A fades out over 12000 frames in slot 0
    pull(renderer, 4000);                       // one third through
    renderer.postTrigger(c, 1.0f, false, false); // B starts fading out; C replaces A at once
    const Pull out = pull(renderer, 1);
    // A is gone; B at its level (sin of a third) times cos(0), C fading in from 0.
    EXPECT_EQ(out.left[0], 0.0f);
    EXPECT_NEAR(out.right[0], std::sin(float(4000) / 12000.0f * 1.5707963f), 1e-5);
    EXPECT_EQ(renderer.playingSnapshot()->soundID, c->soundID());
}

TEST(SoundboardRendererTest, AGainUpdateReachesBothTheFadingAndThePlayingVoiceOfASound)
{
    SoundboardRenderer renderer;
    const auto first = makeClip(96000, 1.0f, 1.0f);
    // The same sound decoded again (a restart of it keeps its id).
    const auto again = makeClip(96000, 1.0f, 1.0f, kRendererRate, first->soundID());
    renderer.postTrigger(first, 1.0f, false, false);
    pull(renderer, 1024);
    renderer.postTrigger(again, 1.0f, false, false); // the old instance fades out, the new one in
    pull(renderer, 6000);                            // halfway: envelopes cos and sin of π/4
    const Pull before = pull(renderer, 1);
    renderer.postUpdate(first->soundID(), 0.5f, false);
    const Pull after = pull(renderer, 1);
    EXPECT_NEAR(after.left[0], 0.5f * before.left[0], 1e-3);
}

TEST(SoundboardRendererTest, StopFadesOutAndHardStopSilencesAtOnceAndDropsPendingWork)
{
    SoundboardRenderer renderer;
    renderer.postStop(); // nothing plays: harmless
    EXPECT_FALSE(renderer.playingSnapshot());

    const auto a = makeClip(96000, 1.0f, 1.0f);
    renderer.postTrigger(a, 1.0f, false, false);
    pull(renderer, 1024);
    renderer.postStop();
    const Pull fading = pull(renderer, 14401);
    EXPECT_EQ(fading.left[0], 1.0f);
    EXPECT_EQ(fading.left[14400], 0.0f);

    renderer.postTrigger(a, 1.0f, false, false);
    pull(renderer, 1024);
    renderer.postTrigger(makeClip(48000, 1.0f, 1.0f), 1.0f, false, false);
    renderer.hardStop();
    const Pull silent = pull(renderer, 1024);
    for (float v : silent.left)
        ASSERT_EQ(v, 0.0f);
    EXPECT_FALSE(renderer.playingSnapshot());
    EXPECT_EQ(a.use_count(), 1);
}

TEST(SoundboardRendererTest, APullOfNoFramesOrOneChannelLeavesTheCommandPending)
{
    SoundboardRenderer renderer;
    renderer.postTrigger(makeClip(48000, 1.0f, 1.0f), 1.0f, false, false);
    std::vector<float> one(256, 9.0f);
    std::array<float*, 1> single{one.data()};
    renderer.read(0, single);
    EXPECT_EQ(one[0], 9.0f);
    renderer.read(256, single);
    EXPECT_EQ(one[0], 0.0f); // silence where a channel was given
    EXPECT_FALSE(renderer.playingSnapshot());
    pull(renderer, 256);
    EXPECT_TRUE(renderer.playingSnapshot());
}

TEST(SoundboardRendererTest, ANonLoopingClipThatEndsMidPullLeavesSilenceAndAFreeVoice)
{
    SoundboardRenderer renderer;
    renderer.postTrigger(rampClip(600, 100), 2.0f, false, false);
    const Pull out = pull(renderer, 1024);
    EXPECT_EQ(out.left[599], 2.0f * 599);
    EXPECT_EQ(out.left[600], 0.0f);
    EXPECT_EQ(out.right[1023], 0.0f);
    EXPECT_FALSE(renderer.playingSnapshot());
}

} // namespace
} // namespace kb
