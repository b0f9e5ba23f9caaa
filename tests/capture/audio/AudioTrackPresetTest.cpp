/*
 * Checks how track presets are read from and written to a JSON list. decodeList returns either the
 * whole list or an error with a message, so a single bad entry rejects everything; encodeList must
 * therefore never write a list that decodeList refuses. Optional fields keep the difference
 * between absent and present, and trackChannelCount() turns the stored count into one a track can
 * use.
 */
#include "capture/audio/AudioTrackPreset.h"

#include <gtest/gtest.h>

#include <limits>

namespace kb {
namespace {

TEST(AudioTrackPresetTest, DecodingTable)
{
    struct Case {
        const char* json;
        bool ok;
        const char* why;
    };
    // Required keys must be there with the right type, and an optional key that is present must be
    // valid too. A count of 2.0 passes because the value is whole, while 1.5 is refused rather
    // than rounded.
    const Case cases[] = {
        {R"([{"name":"A","isArmed":true,"gainDB":-3}])", true, "only the required keys"},
        {R"([{"name":"A","isArmed":true,"gainDB":0,"extra":[1,2],"input":{"deviceUID":"x","channel":1,"more":0}}])", true, "unknown keys are ignored"},
        {R"([{"name":"A","isArmed":true,"gainDB":0,"colorIndex":null}])", true, "null counts as absent"},
        {R"([{"isArmed":true,"gainDB":0},{"name":"B","isArmed":true,"gainDB":0}])", false, "a missing name fails the list"},
        {R"([{"name":"A","gainDB":0}])", false, "missing isArmed"},
        {R"([{"name":"A","isArmed":"yes","gainDB":0}])", false, "isArmed not a boolean"},
        {R"([{"name":"A","isArmed":true,"gainDB":"loud"}])", false, "gainDB not a number"},
        {R"([{"name":"A","isArmed":true,"gainDB":0,"input":{"deviceUID":"x"}}])", false, "input without channel"},
        {R"([{"name":"A","isArmed":true,"gainDB":0,"channelCount":1.5}])", false, "channelCount not whole"},
        {R"([{"name":"A","isArmed":true,"gainDB":0,"channelCount":2.0}])", true, "a whole number written with a fraction"},
        {R"({"name":"A"})", false, "not a list"},
        {R"([{"name":"A",)", false, "malformed"},
        {"[]", true, "empty list"},
    };
    for (const auto& c : cases) {
        const auto result = AudioTrackPreset::decodeList(QByteArray(c.json));
        EXPECT_EQ(result.hasValue(), c.ok) << c.why;
        // The error exists only when decoding failed, so it is read under this check.
        if (!result)
            EXPECT_FALSE(result.error().message.isEmpty()) << c.why;
    }
}

TEST(AudioTrackPresetTest, OptionalFieldsAndTheirTrackMeaning)
{
    // The counts cover absent, too large and zero. They are decoded as stored; limiting them to 1
    // or 2 is left to trackChannelCount(), which gives 1, 2 and 1.
    const auto decoded = AudioTrackPreset::decodeList(
        R"([{"name":"Mono","isArmed":false,"gainDB":1.5},
            {"name":"Six","isArmed":true,"gainDB":0,"channelCount":6,"isSoundboard":true,"colorIndex":9,
             "input":{"deviceUID":"sb:soundboard","channel":0}},
            {"name":"Zero","isArmed":true,"gainDB":0,"channelCount":0}])");
    ASSERT_TRUE(decoded.hasValue());
    const auto& p = decoded.value();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_FALSE(p[0].input);
    // Still empty after decoding, so a missing count can be told from a stored 1.
    EXPECT_FALSE(p[0].channelCount);
    EXPECT_EQ(p[0].trackChannelCount(), 1);
    EXPECT_FALSE(p[0].isSoundboard.value_or(false));
    EXPECT_EQ(p[1].trackChannelCount(), 2);
    EXPECT_EQ(p[1].input->deviceUID, QStringLiteral("sb:soundboard"));
    EXPECT_EQ(p[2].trackChannelCount(), 1);
}

TEST(AudioTrackPresetTest, EncodingIsCompactOmitsAbsentValuesAndRoundTrips)
{
    AudioTrackPreset full;
    // The quotation marks need escaping and the æ is outside ASCII, so the round trip covers both.
    full.name = QStringLiteral("Vært \"1\"");
    full.input = AudioInputSelection{QStringLiteral("alsa:USB:0"), 2};
    full.isArmed = true;
    full.gainDB = -6.5;
    full.colorIndex = 4;
    full.channelCount = 2;
    // False is a present value here, not an absent one. Dropping it when writing would bring it
    // back empty and break the comparison below.
    full.isSoundboard = false;
    AudioTrackPreset bare;
    bare.name = QStringLiteral("Bare");
    const QByteArray json = AudioTrackPreset::encodeList({full, bare});
    EXPECT_FALSE(json.contains('\n'));
    EXPECT_FALSE(json.contains("null"));
    // Two presets are written but the key occurs once: the bare one leaves it out instead of
    // writing null.
    EXPECT_EQ(json.count("\"input\""), 1);
    EXPECT_EQ(json.count("\"colorIndex\""), 1);
    EXPECT_EQ(AudioTrackPreset::decodeList(json).value(), (std::vector<AudioTrackPreset>{full, bare}));
    EXPECT_EQ(AudioTrackPreset::encodeList({}), QByteArray("[]"));
}

// A gain that is not a number would be written as null and make the whole stored set-up
// unreadable at the next launch: it is stored as 0 dB instead.
TEST(AudioTrackPresetTest, NonFiniteGainKeepsTheListReadable)
{
    AudioTrackPreset p;
    p.name = QStringLiteral("A");
    // JSON has no number for NaN or infinity, so both have to be replaced before writing. Decoding
    // the result shows that the list survives, and that the gain comes back as 0.
    for (double gain : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        p.gainDB = gain;
        const auto decoded = AudioTrackPreset::decodeList(AudioTrackPreset::encodeList({p}));
        ASSERT_TRUE(decoded.hasValue());
        EXPECT_EQ(decoded.value()[0].gainDB, 0.0);
    }
}

} // namespace
} // namespace kb
