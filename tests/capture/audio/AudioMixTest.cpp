/*
 * Checks the arithmetic that turns planar input channels into a stereo pair: gain, channel
 * placement, clamping, track selection and interleaving. Planar supplies channels of constant
 * level, and mixOf runs the mixer and reduces its output to one left and one right value, so a
 * test can state its expected sum as plain numbers. The mixer gets its input, entries and ranges
 * as arguments on each call, so the tests depend on no earlier state or order.
 */
#include "capture/audio/AudioMix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kb {
namespace {

// A planar buffer whose channel c holds the constant level[c].
struct Planar {
    explicit Planar(std::vector<float> levels, int length = 8)
        : frames(length)
    {
        for (float level : levels)
            data.emplace_back(static_cast<std::size_t>(frames), level);
        for (auto& channel : data)
            pointers.push_back(channel.data());
    }
    int frames = 0;
    std::vector<std::vector<float>> data;
    std::vector<const float*> pointers;
    std::int64_t channels() const { return static_cast<std::int64_t>(data.size()); }
};

struct Stereo {
    float left = 0;
    float right = 0;
};

// Both outputs start at 99, so a mixer that added to the buffer, or left it alone when no entry
// applies, would be noticed: silence has to be written. Every frame must equal the first, since
// the input is constant, and the first frame is returned.
Stereo mixOf(const Planar& in, const std::vector<AudioMixEntry>& entries, AudioMix::Filter filter = AudioMix::Filter::all,
             const std::vector<AudioChannelRange>& ranges = {})
{
    std::vector<float> l(static_cast<std::size_t>(in.frames), 99.0f), r(static_cast<std::size_t>(in.frames), 99.0f);
    AudioMix::mix(entries, in.pointers.data(), in.channels(), in.frames, filter, ranges, l.data(), r.data());
    for (int k = 1; k < in.frames; ++k)
        EXPECT_TRUE(l[static_cast<std::size_t>(k)] == l[0] && r[static_cast<std::size_t>(k)] == r[0]);
    return {l[0], r[0]};
}

TEST(AudioMixTest, GainTable)
{
    // Linear gain is 10^(dB/20), so 6 dB gives 10^0.3 ≈ 1.9953. The tolerance of 1e-4 is larger
    // than the expected value at -120 dB, so that row only shows that the gain is practically
    // zero.
    const struct {
        double db;
        float linear;
    } cases[] = {{0, 1.0f}, {6, 1.9953f}, {-6, 0.5012f}, {12, 3.9811f}, {-24, 0.0631f}, {-120, 0.000001f}};
    for (const auto& c : cases)
        EXPECT_NEAR(AudioMix::linearGain(c.db), c.linear, 1e-4) << c.db << " dB";
    // Exact on purpose: at 0 dB samples must pass through unchanged, and the table above would
    // accept a small error.
    EXPECT_EQ(AudioMix::linearGain(0), 1.0f);
}

TEST(AudioMixTest, MonoIsCentredStereoKeepsItsSidesAndSumsClamp)
{
    const Planar in({1.0f, 0.25f, -0.5f, -1.0f});
    const auto mono = mixOf(in, {{0, 1, 1.0f, false}});
    EXPECT_EQ(mono.left, 1.0f); // full scale on both sides, no pan law
    EXPECT_EQ(mono.right, 1.0f);

    // Channels 1 and 2 hold 0.25 and -0.5. Doubled, they come out as 0.5 on the left and -1.0 on
    // the right, with nothing crossing over.
    const auto stereo = mixOf(in, {{1, 2, 2.0f, false}});
    EXPECT_FLOAT_EQ(stereo.left, 0.5f);
    EXPECT_FLOAT_EQ(stereo.right, -1.0f);

    // The same channel twice sums to 2.0 and is held at 1.0.
    const auto twoInPhase = mixOf(in, {{0, 1, 1.0f, false}, {0, 1, 1.0f, false}});
    EXPECT_EQ(twoInPhase.left, 1.0f);
    EXPECT_EQ(twoInPhase.right, 1.0f);

    const auto boosted = mixOf(in, {{3, 1, AudioMix::linearGain(6), false}});
    EXPECT_EQ(boosted.left, -1.0f);

    // Clamping happens after every entry is added: +1.5 − 1.0 is 0.5, not 0.
    const auto late = mixOf(in, {{0, 1, 1.5f, false}, {3, 1, 1.0f, false}});
    EXPECT_FLOAT_EQ(late.left, 0.5f);
}

TEST(AudioMixTest, EntriesThatMustStayOutStayOut)
{
    // Channels 0 to 2 exist. The stereo pair starting at 2 lacks its second channel and is dropped
    // whole; playing its left half would give 0.125 here.
    const Planar in({0.5f, 0.25f, 0.125f});
    const struct {
        const char* what;
        AudioMixEntry entry;
    } cases[] = {
        {"muted", {0, 1, 1.0f, true}},
        {"stereo pair beyond the buffer", {2, 2, 1.0f, false}},
        {"first channel beyond the buffer", {3, 1, 1.0f, false}},
        {"negative first channel", {-1, 1, 1.0f, false}},
        {"no channels", {0, 0, 1.0f, false}},
    };
    for (const auto& c : cases) {
        const auto out = mixOf(in, {c.entry});
        EXPECT_EQ(out.left, 0.0f) << c.what;
        EXPECT_EQ(out.right, 0.0f) << c.what;
    }
}

TEST(AudioMixTest, NothingUnplayableLeaves)
{
    // NaN compares false with any limit, so an ordinary clamp may let it through; it has to become
    // silence. Infinity still has a sign and clamps to full scale.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Planar in({nan, std::numeric_limits<float>::infinity()});
    const auto fromNaN = mixOf(in, {{0, 1, 1.0f, false}});
    EXPECT_EQ(fromNaN.left, 0.0f);
    const auto fromInfinity = mixOf(in, {{1, 1, 1.0f, false}});
    EXPECT_EQ(fromInfinity.left, 1.0f);
    const auto nanGain = mixOf(Planar({0.5f}), {{0, 1, nan, false}});
    EXPECT_EQ(nanGain.left, 0.0f);
}

// Hardware on channels 0–1, a guest on 2, another guest on 3, the soundboard on 4–5.
// Each channel carries a level that shows in the sum which tracks were mixed.
TEST(AudioMixTest, EachMixTakesItsOwnTracks)
{
    // The smallest level, 0.0008, is far above the tolerance of 1e-6, so a missing or extra track
    // cannot go unnoticed. The monitor hears 0.1 + 0.02 + 0.004 + 0.0008 = 0.1248, and without the
    // two guests 0.1008 is left.
    const Planar in({0.1f, 0.1f, 0.02f, 0.004f, 0.0008f, 0.0008f});
    const std::vector<AudioMixEntry> entries = {{0, 2, 1.0f, false}, {2, 1, 1.0f, false}, {3, 1, 1.0f, false}, {4, 2, 1.0f, false}};
    // Range ends are exclusive, so {2, 3} and {3, 4} touch but share no channel. An entry, by
    // contrast, gives a first channel and a count.
    const std::vector<AudioChannelRange> guests = {{2, 3}, {3, 4}};
    const std::vector<AudioChannelRange> soundboard = {{4, 6}};
    using F = AudioMix::Filter;
    const struct {
        const char* mix;
        F filter;
        std::vector<AudioChannelRange> ranges;
        float expected;
    } cases[] = {
        {"monitor", F::all, {}, 0.1248f},
        {"guest send", F::anyRange, guests, 0.024f},
        {"soundboard send", F::anyRange, soundboard, 0.0008f},
        {"mix-minus: everything but the guests", F::noRange, guests, 0.1008f},
        {"guest send without guests", F::anyRange, {}, 0.0f},
        {"an empty range overlaps nothing", F::anyRange, {{4, 4}}, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(mixOf(in, entries, c.filter, c.ranges).left, c.expected, 1e-6) << c.mix;

    // Overlap counts any shared channel: a stereo track from channel 1 touches the guest at 2.
    EXPECT_TRUE(AudioMix::overlaps({1, 2, 1.0f, false}, {2, 3}));
    // This track covers channels 0 and 1 and ends just before the guest.
    EXPECT_FALSE(AudioMix::overlaps({0, 2, 1.0f, false}, {2, 3}));
}

TEST(AudioMixTest, InterleavesLeftThenRight)
{
    const float left[] = {1, 2, 3};
    const float right[] = {-1, -2, -3};
    float out[6] = {};
    AudioMix::interleave(left, right, 3, out);
    EXPECT_EQ(std::vector<float>(out, out + 6), (std::vector<float>{1, -1, 2, -2, 3, -3}));
}

} // namespace
} // namespace kb
