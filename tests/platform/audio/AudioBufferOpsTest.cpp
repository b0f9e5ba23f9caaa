/*
 * Exercises the conversions between device sample layouts and planar float, and the level
 * measurement. Full scale is 1.0 on the float side, and the same two frames are written in each
 * layout, so one set of expected values serves them all.
 */
#include "platform/audio/AudioBufferOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace kb {
namespace {

using namespace AudioBufferOps;

TEST(AudioBufferOpsTest, DeinterleavesEveryDeviceLayout)
{
    // Two frames of two channels: (half scale, -full scale), (0, quarter scale).
    const std::int16_t s16[] = {16384, -32768, 0, 8192};
    const std::int32_t s32[] = {1 << 30, INT32_MIN, 0, 1 << 29};
    const std::int32_t s24in32[] = {1 << 22, static_cast<std::int32_t>(0xFF800000u), 0, 1 << 21}; // sign lives in bit 23
    const unsigned char s24packed[] = {0, 0, 0x40, 0, 0, 0x80, 0, 0, 0, 0, 0, 0x20};
    const float f32[] = {0.5f, -1.0f, 0.0f, 0.25f};
    struct Case {
        SampleLayout layout;
        const void* data;
    };
    for (const auto& c : {Case{SampleLayout::s16, s16}, Case{SampleLayout::s32, s32}, Case{SampleLayout::s24in32, s24in32},
                          Case{SampleLayout::s24packed, s24packed}, Case{SampleLayout::f32, f32}}) {
        // The third channel starts at 9, so the zero checked below must have been written by
        // deinterleave.
        float left[2], right[2], extra[2] = {9, 9};
        float* planar[] = {left, right, extra};
        deinterleave(c.data, c.layout, 2, 2, planar, 3);
        EXPECT_FLOAT_EQ(left[0], 0.5f) << int(c.layout);
        EXPECT_FLOAT_EQ(right[0], -1.0f) << int(c.layout);
        EXPECT_FLOAT_EQ(left[1], 0.0f) << int(c.layout);
        EXPECT_FLOAT_EQ(right[1], 0.25f) << int(c.layout);
        EXPECT_EQ(extra[0], 0.0f); // beyond the source: silence
    }
}

TEST(AudioBufferOpsTest, InterleavesThroughAMapAndClamps)
{
    const float left[] = {0.5f, 2.0f};
    const float right[] = {-0.5f, -3.0f};
    const float* planar[] = {left, right};
    // Indexed by device channel, each entry naming a source: channel 1 plays right, channel 2
    // plays left, and -1 is silence.
    const int map[] = {-1, 1, 0, 7};
    std::int16_t out[8];
    interleave(planar, 2, 2, map, 4, out, SampleLayout::s16);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], -16384);
    EXPECT_EQ(out[2], 16384);
    EXPECT_EQ(out[3], 0); // a map entry beyond the sources plays silence
    // Frame 1 starts at out[4], so this is right's -3.0 held at the lowest 16-bit value, and the
    // next is left's 2.0 held at the highest.
    EXPECT_EQ(out[5], -32768);
    EXPECT_EQ(out[6], 32767);
    EXPECT_EQ(identityChannelMap(2, 4), (std::vector<int>{0, 1, -1, -1}));
}

TEST(AudioBufferOpsTest, PeakAndRms)
{
    // Ten whole periods of 100 Hz at 48000 Hz, so the RMS is the amplitude over √2 with no partial
    // period to disturb it.
    std::vector<float> sine(4800);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 100 * double(i) / 48000));
    float peak = 0, rms = 0;
    measure(sine.data(), static_cast<int>(sine.size()), peak, rms);
    EXPECT_NEAR(peak, 0.5f, 1e-4);
    EXPECT_NEAR(rms, 0.5f / std::numbers::sqrt2, 1e-4);
    const float odd[] = {0.0f, -0.75f, 0.25f}; // fewer samples than the vector lanes
    measure(odd, 3, peak, rms);
    EXPECT_EQ(peak, 0.75f);
    EXPECT_NEAR(rms, std::sqrt((0.5625 + 0.0625) / 3), 1e-6);
    // No samples must overwrite both results with zero, without dividing by the count or keeping
    // the 0.75 from before.
    measure(odd, 0, peak, rms);
    EXPECT_EQ(peak, 0.0f);
    EXPECT_EQ(rms, 0.0f);
}

} // namespace
} // namespace kb
