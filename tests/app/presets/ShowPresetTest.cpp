/*
 * Checks how ShowPreset turns the bytes of a preset file into a value and back into text. The
 * tests share one complete fixture document: one test decodes it unchanged and writes it back,
 * while the others edit or damage a fresh copy, turn it into bytes and hand those to decode. Input
 * that fits must give a preset. Input that doesn't must give an empty optional, and where a reason
 * string is passed in, it must be filled.
 */
#include "app/presets/ShowPreset.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace kb {
namespace {

using json = nlohmann::json;

// A complete preset file as another machine could have written it.
json presetFileFixture()
{
    // The raw string needs its json delimiter: the identifier "HOST (Cam)" contains a closing
    // parenthesis followed by a quote, which would end a plain raw literal there.
    return json::parse(R"json({
      "id": "6F1C8E52-3B0A-4C39-9E57-0A4D1F2B9C11",
      "name": "Morning Show",
      "sessionName": "Morning",
      "codec": "HEVC (H.265)",
      "quality": {"resolution": "1080p", "frameRate": "25 fps"},
      "storagePath": "~/Videos/Kestrelbloom",
      "transitionStyle": "Fade",
      "fadeDuration": 0.75,
      "sourceTileMinWidth": 220,
      "markerDefinitions": [{"id": "1B4E28BA-2FA1-11D2-883F-0016D3CCA427", "name": "Laugh", "color": "yellow"}],
      "audioTracks": [{"name": "Host", "isArmed": true, "gainDB": -3, "input": {"deviceUID": "virtual:sine", "channel": 1}}],
      "deckLinkSourceIDs": [42, -7],
      "manualSources": [{"kind": "camera", "identifier": "usb-cam-1"}, {"kind": "ndi", "identifier": "HOST (Cam)"},
                        {"kind": "testPattern", "identifier": ""}],
      "soundboard": {"sounds": [{"id": "7C9E6679-7425-40DE-944B-E07FC1F90AE7", "name": "Jingle",
                                 "filePath": "/tmp/jingle.wav", "gainDB": -6, "loop": false}]},
      "futureKey": {"anything": [1, 2, 3]}
    })json");
}

std::optional<ShowPreset> decodeJson(const json& document)
{
    // Goes through serialised text, so an edited document takes the same route as bytes read from
    // disk.
    return ShowPreset::decode(QByteArray::fromStdString(document.dump()));
}

TEST(ShowPresetTest, AFileFromElsewhereDecodesAndRoundTrips)
{
    const auto preset = decodeJson(presetFileFixture());
    // Stops the test here on failure, because the lines below dereference the optional.
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->name, QStringLiteral("Morning Show"));
    EXPECT_EQ(preset->codec, QStringLiteral("HEVC (H.265)"));
    EXPECT_EQ(preset->quality.resolution, RecordingQuality::ResolutionOption::hd1080);
    EXPECT_EQ(preset->deckLinkSourceIDs, (std::vector<std::int64_t>{42, -7}));
    ASSERT_EQ(preset->markerDefinitions.size(), 1u);
    EXPECT_EQ(preset->markerDefinitions[0].color, MarkerColor::yellow);
    ASSERT_EQ(preset->audioTracks.size(), 1u);
    EXPECT_EQ(preset->audioTracks[0].input->channel, 1);
    const std::vector<ManualSourceRef> manual{{ManualSourceRef::Kind::camera, QStringLiteral("usb-cam-1")},
                                              {ManualSourceRef::Kind::ndi, QStringLiteral("HOST (Cam)")},
                                              {ManualSourceRef::Kind::testPattern, QString()}};
    EXPECT_EQ(preset->manualSources, manual);
    ASSERT_TRUE(preset->soundboard);
    EXPECT_EQ(preset->soundboard->sounds.at(0).name, QStringLiteral("Jingle"));
    // The file name is built from the id, not from the display name, so two presets called
    // "Morning Show" would not collide.
    EXPECT_EQ(preset->fileName(), QStringLiteral("6F1C8E52-3B0A-4C39-9E57-0A4D1F2B9C11.kestrelpreset"));

    const QByteArray written = preset->encode();
    // Both sides are optionals and preset is known to hold a value, so a failed second decode also
    // fails this comparison.
    EXPECT_EQ(ShowPreset::decode(written), preset);
    // Pretty-printed with sorted keys at every level; the unknown key is not carried on.
    const std::string text = written.toStdString();
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix test.
    EXPECT_EQ(text.rfind("{\n  \"audioTracks\": [", 0), 0u) << text;
    EXPECT_LT(text.find("\"channel\""), text.find("\"deviceUID\""));
    EXPECT_LT(text.find("\"identifier\""), text.find("\"kind\""));
    EXPECT_EQ(text.find("futureKey"), std::string::npos);
    // An empty identifier is written out as an empty string, not dropped; reading requires the
    // key, so leaving it out would make the written file unreadable. The six spaces are three
    // levels of two: root object, list, list entry.
    EXPECT_NE(text.find("\"identifier\": \"\",\n      \"kind\": \"testPattern\""), std::string::npos) << text;
}

TEST(ShowPresetTest, MissingSourcesAndSoundboardLoadAsNone)
{
    json document = presetFileFixture();
    document.erase("manualSources");
    // One optional key is erased and the other set to null, so both ways of saying "none" are
    // covered.
    document["soundboard"] = nullptr;
    const auto preset = decodeJson(document);
    ASSERT_TRUE(preset);
    // The optional itself must be empty, which is different from holding an empty list.
    EXPECT_FALSE(preset->manualSources);
    EXPECT_FALSE(preset->soundboard);
    const std::string text = preset->encode().toStdString();
    // On writing, an absent value leaves its key out altogether instead of storing null.
    EXPECT_EQ(text.find("manualSources"), std::string::npos);
    EXPECT_EQ(text.find("soundboard"), std::string::npos);
}

TEST(ShowPresetTest, StrictReadingRejectsTheWholeFile)
{
    struct Case {
        const char* what;
        std::function<void(json&)> spoil;
    };
    // Each entry makes one change to an otherwise valid document, so a refusal can be traced to
    // that change. The id past 64 bits is 1 << 63 = 9223372036854775808, one more than a signed
    // 64-bit integer can hold; the spelling "Camera" shows that kinds are matched
    // case-sensitively.
    const std::vector<Case> cases{
        {"required key missing", [](json& d) { d.erase("sourceTileMinWidth"); }},
        {"required key null", [](json& d) { d["name"] = nullptr; }},
        {"number as text", [](json& d) { d["fadeDuration"] = "0.5"; }},
        {"id not a UUID", [](json& d) { d["id"] = "../../.bashrc"; }},
        {"unknown source kind", [](json& d) { d["manualSources"][0]["kind"] = "deckLink"; }},
        {"kind in other letter case", [](json& d) { d["manualSources"][0]["kind"] = "Camera"; }},
        {"source without identifier", [](json& d) { d["manualSources"][1].erase("identifier"); }},
        {"unknown resolution", [](json& d) { d["quality"]["resolution"] = "8K"; }},
        {"unknown marker colour", [](json& d) { d["markerDefinitions"][0]["color"] = "ultraviolet"; }},
        {"track without gain", [](json& d) { d["audioTracks"][0].erase("gainDB"); }},
        {"fractional DeckLink id", [](json& d) { d["deckLinkSourceIDs"][0] = 1.5; }},
        {"DeckLink id past 64 bits", [](json& d) { d["deckLinkSourceIDs"][0] = std::uint64_t(1) << 63; }},
        {"sound without loop flag", [](json& d) { d["soundboard"]["sounds"][0].erase("loop"); }},
        {"soundboard as a list", [](json& d) { d["soundboard"] = json::array(); }},
        {"not an object", [](json& d) { d = json::array({d}); }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps earlier damage from causing a later refusal.
        json document = presetFileFixture();
        c.spoil(document);
        std::string reason;
        EXPECT_FALSE(ShowPreset::decode(QByteArray::fromStdString(document.dump()), &reason)) << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
    }
    // These inputs bypass the json type because most of them could not be produced by dumping a
    // document: no bytes at all, an unclosed object, invalid UTF-8, and balanced lists 100000
    // deep.
    for (const QByteArray bytes : {QByteArray(), QByteArray("{"), QByteArray("\xff\xfe{}"),
                                   QByteArray(100000, '[') + QByteArray(100000, ']')}) {
        std::string reason;
        EXPECT_FALSE(ShowPreset::decode(bytes, &reason));
        EXPECT_FALSE(reason.empty());
    }
}

// A preset file someone crafted: a list nested a million deep where a list of tracks,
// sounds or markers belongs. Reading it must refuse the file, never exhaust the stack
// (the studio reads the presets folder while it records).
TEST(ShowPresetTest, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    constexpr int kDepth = 1'000'000;
    // The brackets balance, so the text is well-formed JSON and only its depth gives cause to call
    // it nested too far.
    const QByteArray deep = QByteArray(kDepth, '[') + QByteArray(kDepth, ']');
    // The unknown futureKey is included because a value that is ignored still has to be parsed
    // past, and so must obey the same depth limit.
    const struct {
        const char* key;
        QByteArray value;
    } cases[] = {
        {"audioTracks", deep},
        {"soundboard", "{\"sounds\":" + deep + "}"},
        {"markerDefinitions", deep},
        {"manualSources", deep},
        {"futureKey", deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        json document = presetFileFixture();
        // The deep text is spliced into the finished bytes, so the test itself never has to build
        // or dump a document a million levels deep. The replaced pattern includes the quotes,
        // which makes the value a real list and not a string.
        document[c.key] = "PLACEHOLDER";
        const QByteArray bytes =
            QByteArray::fromStdString(document.dump()).replace("\"PLACEHOLDER\"", c.value);
        std::string reason;
        EXPECT_FALSE(ShowPreset::decode(bytes, &reason));
        // Asking for this word rules out a refusal for another cause, such as a list standing
        // where an object belongs.
        EXPECT_NE(reason.find("nested"), std::string::npos) << reason;
    }

    // A preset as deep as real ones get still reads.
    json document = presetFileFixture();
    // Thirty lists inside the root object make 31 levels, which must stay within the limit even
    // under an unknown key.
    document["futureKey"] = json::parse(std::string(30, '[') + std::string(30, ']'));
    EXPECT_TRUE(decodeJson(document));
}

} // namespace
} // namespace kb
