/*
 * Checks how marker presets travel between memory and their stored JSON text, and what happens
 * when that text is damaged. Decoding is strict: one bad entry makes decodeList fail with a
 * message. Above it, listFromStored never reports an error and returns the default presets
 * instead, so its callers get a usable list in every case tried here. Colours are stored by their
 * exact text and ids as hyphenated UUIDs, and both must keep their form for stored settings to
 * stay readable.
 */
#include "project/MarkerDefinition.h"
#include "project/MarkerDefinitionJson.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

namespace kb {
namespace {

TEST(MarkerColorTest, TextsAreExactAndInOfferOrder)
{
    EXPECT_EQ(markerColorFromRawValue("purple"), MarkerColor::purple);
    // Neither case nor surrounding spaces are forgiven, and an unknown text gives no value rather
    // than a default colour.
    for (const char* text : {"Purple", "grey", "", " purple", "purple "})
        EXPECT_FALSE(markerColorFromRawValue(text).has_value()) << '"' << text << '"';

    std::vector<std::string> texts;
    for (MarkerColor color : kAllMarkerColors) {
        texts.emplace_back(rawValue(color));
        EXPECT_EQ(markerColorFromRawValue(rawValue(color)), color);
    }
    // Comparing the whole list fixes both the spelling and the order, so a colour that is added,
    // renamed or moved must be changed here too.
    EXPECT_EQ(texts, (std::vector<std::string>{"green", "yellow", "red", "blue", "purple", "orange"}));
}

TEST(MarkerDefinitionTest, EncodesThreeKeysAndDecodesToAnEqualPreset)
{
    // The id is given in lower case to show that encoding writes it in upper case. The text
    // carries no case into the QUuid, so the decoded preset still compares equal.
    const MarkerDefinition preset{QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")),
                                  "Guest, laughs", MarkerColor::orange};
    const std::string stored = MarkerDefinition::encodeList({preset});
    // The keys are in alphabetical order because nlohmann::json sorts the keys of its default
    // object type.
    EXPECT_EQ(stored, R"([{"color":"orange","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Guest, laughs"}])");

    const auto decoded = MarkerDefinition::decodeList(stored);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_EQ(decoded->front(), preset);

    // Lower-case ids and unknown keys are accepted.
    const auto lower = MarkerDefinition::decodeList(
        R"([{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"Guest, laughs","color":"orange","extra":1}])");
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ(lower->front(), preset);
}

TEST(MarkerDefinitionTest, OneBadPresetFailsTheWholeListAndTheSettingsUseTheDefaults)
{
    const std::string good = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Intro","color":"green"})";
    // Each entry breaks one rule. QUuid::fromString also reads ids in braces, so parsing alone
    // would not turn the third one away.
    const char* bad[] = {
        R"({"name":"No id","color":"green"})",
        R"({"id":"E621E1F8C36C495A93FC0C247A3E6E5F","name":"Id without hyphens","color":"green"})",
        R"({"id":"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}","name":"Braced id","color":"green"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5G","name":"Not hex","color":"green"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Grey","color":"grey"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Capital","color":"Green"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":7,"color":"green"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","color":"green"})",
        R"("not an object")",
    };
    for (const char* entry : bad) {
        // The good preset comes first, so a decoder that kept what it could read would return one
        // entry instead of failing.
        const std::string list = "[" + good + "," + entry + "]";
        // A new string for each entry makes sure that the message belongs to this failure and not
        // to an earlier one.
        std::string error;
        EXPECT_FALSE(MarkerDefinition::decodeList(list, &error).has_value()) << entry;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(MarkerDefinition::listFromStored(list, 9), MarkerDefinition::defaults()) << entry;
    }
    // An empty list is valid JSON but still gives the defaults, just like broken text or no stored
    // value.
    EXPECT_EQ(MarkerDefinition::listFromStored("[]", 9), MarkerDefinition::defaults());
    EXPECT_EQ(MarkerDefinition::listFromStored("{not json", 9), MarkerDefinition::defaults());
    EXPECT_EQ(MarkerDefinition::listFromStored(std::nullopt, 9), MarkerDefinition::defaults());

    const auto stored = MarkerDefinition::listFromStored("[" + good + "]", 9);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().name, "Intro");

    // Past the first `maxCount` presets the list is dropped unread.
    const auto cut = MarkerDefinition::listFromStored("[" + good + "," + good + R"(,"not an object",[1]])", 2);
    EXPECT_EQ(cut.size(), 2u);
}

TEST(MarkerDefinitionTest, DefaultsAreFourPresetsWithStableIds)
{
    const auto& first = MarkerDefinition::defaults();
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0].name, "Highlight");
    EXPECT_EQ(first[0].color, MarkerColor::green);
    EXPECT_EQ(first[1].name, "Funny");
    EXPECT_EQ(first[1].color, MarkerColor::yellow);
    EXPECT_EQ(first[2].name, "Do not use");
    EXPECT_EQ(first[2].color, MarkerColor::red);
    EXPECT_EQ(first[3].name, "Cut here");
    EXPECT_EQ(first[3].color, MarkerColor::orange);

    std::set<QUuid> ids;
    for (const auto& preset : first)
        ids.insert(preset.id);
    // A set drops repeats, so four entries mean that no two presets share an id.
    EXPECT_EQ(ids.size(), 4u);
    // Equality covers the id, so this would fail if a second call handed out new ones.
    EXPECT_EQ(MarkerDefinition::defaults(), first);
}

TEST(MarkerDefinitionTest, EqualityIncludesTheId)
{
    const MarkerDefinition a{QUuid::createUuid(), "Highlight", MarkerColor::green};
    MarkerDefinition b = a;
    EXPECT_EQ(a, b);
    b.id = QUuid::createUuid();
    EXPECT_NE(a, b);
}

TEST(MarkerDefinitionTest, EmbeddedFormMatchesTheStoredForm)
{
    const MarkerDefinition preset{QUuid::createUuid(), "Cut here", MarkerColor::red};
    // This form is a JSON value for use inside a larger document, where encodeList returns
    // finished text for a whole list.
    const nlohmann::json value = toJson(preset);
    EXPECT_EQ(value.size(), 3u);
    EXPECT_EQ(value.at("color"), "red");
    EXPECT_EQ(markerDefinitionFromJson(value), preset);
}

} // namespace
} // namespace kb
