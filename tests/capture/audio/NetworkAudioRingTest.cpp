/*
 * Exercises the ring between deliveries of differing rates and the reads that drain it. Inputs
 * number their own frames, so a sample read back tells which frame was kept, repeated, skipped or
 * dropped. A write resamples by picking whole input frames, then appends them and pushes out the
 * oldest when full; a read consumes frames and fills what is lacking with silence. Since reads
 * change the state, the order of writes, reads and index checks within a test matters.
 */
#include "capture/audio/NetworkAudioRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kb {
namespace {

constexpr std::int64_t kCap = NetworkAudioRing::kCapacity;

// Planar input whose samples are their own frame index (+ 100000 × channel), so every
// stored sample tells which input frame it came from.
struct Delivery {
    // Channels lie one after another. The values used here stay below 2^24, where a float holds
    // each integer exactly, so tests can compare for equality.
    Delivery(int channels, std::int64_t frames)
        : frames(frames)
        , samples(static_cast<std::size_t>(channels * frames))
    {
        for (int c = 0; c < channels; ++c)
            for (std::int64_t f = 0; f < frames; ++f)
                samples[static_cast<std::size_t>(c * frames + f)] = float(f + 100000 * c);
    }
    void writeTo(NetworkAudioRing& ring, double sourceRate, double targetRate) const
    {
        ring.write(samples.data(), static_cast<std::ptrdiff_t>(frames * sizeof(float)), frames, sourceRate, targetRate);
    }
    std::int64_t frames;
    std::vector<float> samples;
};

// Starts from -1 so that an unwritten sample differs from silence. The read consumes: a second
// call sees the frames that follow.
std::vector<std::vector<float>> readAll(NetworkAudioRing& ring, std::int64_t frames)
{
    std::vector<std::vector<float>> out(static_cast<std::size_t>(ring.channelCount()),
                                        std::vector<float>(static_cast<std::size_t>(frames), -1.0f));
    std::vector<float*> pointers;
    for (auto& channel : out)
        pointers.push_back(channel.data());
    ring.read(frames, pointers);
    return out;
}

TEST(NetworkAudioRingTest, ConversionLengthsAndPickedFrames)
{
    struct Case {
        std::int64_t frames;
        double sourceRate;
        double targetRate;
        std::int64_t stored;
        std::vector<std::pair<int, float>> picks; // output frame → input frame it holds
    };
    // Output frame i holds input frame floor(i × source / target): 479 × 44100 / 48000 = 440.08
    // gives 440. Lengths round down too, which is why a quotient just under 441 stores 440.
    const Case cases[] = {
        {480, 48000, 48000, 480, {{0, 0}, {1, 1}, {479, 479}}},
        {441, 44100, 48000, 480, {{0, 0}, {1, 0}, {2, 1}, {479, 440}}},
        {960, 96000, 48000, 480, {{0, 0}, {1, 2}, {2, 4}, {479, 958}}},
        {480, 48000, 44100, 440, {{0, 0}, {439, 477}}}, // 480 / 1.0884353741496597 = 440.99999999999994
        {1, 96000, 48000, 1, {{0, 0}}},                  // at least one frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames " << c.sourceRate << " → " << c.targetRate);
        EXPECT_EQ(NetworkAudioRing::outputLength(c.frames, c.sourceRate, c.targetRate), c.stored);
        NetworkAudioRing ring(QStringLiteral("ndi:Cam"), QStringLiteral("Cam"), 1);
        Delivery(1, c.frames).writeTo(ring, c.sourceRate, c.targetRate);
        EXPECT_EQ(ring.frameCount(), c.stored);
        const auto out = readAll(ring, c.stored);
        for (const auto& [output, input] : c.picks)
            EXPECT_EQ(out[0][static_cast<std::size_t>(output)], input) << "output frame " << output;
    }
}

TEST(NetworkAudioRingTest, IgnoredWritesChangeNothing)
{
    NetworkAudioRing ring(QStringLiteral("call:a"), QStringLiteral("A"), 2);
    Delivery(2, 100).writeTo(ring, 48000, 48000);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::int64_t frames;
        double source, target;
    };
    // The last pair is finite and positive, yet its ratio overflows to infinity or, taken the
    // other way round, underflows to zero.
    for (const auto& c : {Case{0, 48000, 48000}, Case{-5, 48000, 48000}, Case{10, 0, 48000}, Case{10, 48000, 0},
                          Case{10, -1, 48000}, Case{10, nan, 48000}, Case{10, 48000, inf}, Case{10, 1e-300, 1e300}}) {
        ring.write(Delivery(2, 10).samples.data(), 40, c.frames, c.source, c.target);
    }
    EXPECT_EQ(ring.frameCount(), 100);
    EXPECT_EQ(ring.readIndex(), 0);
    EXPECT_EQ(readAll(ring, 100)[1][99], 100099.0f);
}

TEST(NetworkAudioRingTest, OverflowDropsTheOldestAndWrapsAround)
{
    NetworkAudioRing ring(QStringLiteral("ndi:Cam"), QStringLiteral("Cam"), 1);
    for (int i = 0; i < 50; ++i)
        Delivery(1, 480).writeTo(ring, 48000, 48000); // exactly full
    ASSERT_EQ(ring.frameCount(), kCap);
    Delivery(1, 480).writeTo(ring, 48000, 48000);
    EXPECT_EQ(ring.frameCount(), kCap);
    EXPECT_EQ(ring.readIndex(), 480);
    auto out = readAll(ring, 10);
    EXPECT_EQ(out[0][0], 0.0f); // the second delivery's first frame is now the oldest

    // After a read of k frames from a full ring whose oldest frame sat at 23990, the
    // next oldest is at (23990 + k) mod 24000.
    NetworkAudioRing wrapped(QStringLiteral("ndi:W"), QStringLiteral("W"), 1);
    // Writing and draining 23990 frames leaves the ring empty with its read position ten slots
    // before the end. The full write that follows drops nothing, so that position stays.
    Delivery(1, 23990).writeTo(wrapped, 48000, 48000);
    readAll(wrapped, 23990);
    Delivery(1, kCap).writeTo(wrapped, 48000, 48000);
    ASSERT_EQ(wrapped.readIndex(), 23990);
    out = readAll(wrapped, 25);
    // The position passes the end: 24015 - 24000 = 15.
    EXPECT_EQ(wrapped.readIndex(), (23990 + 25) % kCap);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(out[0][static_cast<std::size_t>(i)], float(i)); // continuous across the wrap
}

TEST(NetworkAudioRingTest, WriteLongerThanTheRingKeepsItsNewestFrames)
{
    NetworkAudioRing ring(QStringLiteral("ndi:Cam"), QStringLiteral("Cam"), 1);
    Delivery(1, 100).writeTo(ring, 48000, 48000);
    Delivery(1, 30000).writeTo(ring, 48000, 48000);
    EXPECT_EQ(ring.frameCount(), kCap);
    auto out = readAll(ring, kCap);
    // Of 30100 frames the newest 24000 stay, so the first is frame 30000 - 24000 = 6000 of the
    // second delivery.
    EXPECT_EQ(out[0][0], 6000.0f);
    EXPECT_EQ(out[0][kCap - 1], 29999.0f);

    // A delivery stamped 1 Hz into 48 kHz asks for 48 million output frames; only the
    // newest 24000 survive (all copies of the last input frame), and only they are made.
    NetworkAudioRing slow(QStringLiteral("call:x"), QStringLiteral("X"), 1);
    // Each input frame would be repeated 48000 times, twice what the ring holds, so only the last
    // one, 999, is left.
    Delivery(1, 1000).writeTo(slow, 1, 48000);
    EXPECT_EQ(slow.frameCount(), kCap);
    out = readAll(slow, kCap);
    EXPECT_EQ(out[0][0], 999.0f);
    EXPECT_EQ(out[0][kCap - 1], 999.0f);
}

TEST(NetworkAudioRingTest, ReadsPadUnderrunWithSilenceAndConsume)
{
    NetworkAudioRing ring(QStringLiteral("call:a"), QStringLiteral("A"), 2);
    Delivery(2, 600).writeTo(ring, 48000, 48000);
    auto out = readAll(ring, 1024);
    EXPECT_EQ(out[0][599], 599.0f);
    EXPECT_EQ(out[1][599], 100599.0f);
    for (int f = 600; f < 1024; ++f)
        ASSERT_EQ(out[1][static_cast<std::size_t>(f)], 0.0f);
    EXPECT_EQ(ring.frameCount(), 0);

    out = readAll(ring, 1024); // empty: zeros, nothing else changes
    EXPECT_EQ(out[0][0], 0.0f);
    // The index moved by the 600 frames that were there, not by the 1024 asked for; the empty read
    // left it alone.
    EXPECT_EQ(ring.readIndex(), 600);

    // Pointers beyond the channel count stay untouched; no pointers still consumes.
    Delivery(2, 10).writeTo(ring, 48000, 48000);
    std::vector<float> a(4, -1), b(4, -1), extra(4, -1);
    std::vector<float*> three{a.data(), b.data(), extra.data()};
    ring.read(4, three);
    EXPECT_EQ(extra[0], -1.0f);
    ring.read(4, {});
    // 10 written, 4 read and 4 discarded through the empty list leave 2.
    EXPECT_EQ(ring.frameCount(), 2);
}

TEST(NetworkAudioRingTest, ChannelStrideIsInBytesNotInterleaved)
{
    std::vector<float> block(2048, 0.0f); // two channels 4096 bytes apart
    for (int f = 0; f < 8; ++f) {
        block[static_cast<std::size_t>(f)] = float(f);
        block[static_cast<std::size_t>(1024 + f)] = float(-f);
    }
    NetworkAudioRing ring(QStringLiteral("ndi:S"), QStringLiteral("S"), 2);
    // The stride of 4096 bytes spans 1024 floats, far more than the eight frames used. Read as
    // interleaved, frame 3 of the first channel would come from block[6] and be 6 instead of 3.
    ring.write(block.data(), 4096, 8, 48000, 48000);
    const auto out = readAll(ring, 8);
    EXPECT_EQ(out[0][3], 3.0f);
    EXPECT_EQ(out[1][3], -3.0f);
}

} // namespace
} // namespace kb
