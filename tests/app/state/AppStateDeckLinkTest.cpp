// The studio's start over the fake DeckLink driver with its real discovery service,
// whose notices come late (as a driver's own thread brings them): the demonstration
// patterns appear only when no card is there at all, never beside a card.

#include "AppStateTestSupport.h"
#include "FakeDeckLink.h"

#include "app/sources/ManagedVideoSource.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kb {
namespace {

struct StartCase {
    const char* name;
    const char* cards;                    // the fake's "cards"
    std::vector<std::int64_t> savedCards; // "deckLinkSourceIDs"
    std::size_t cardsPresent;
    QStringList sources; // the source list once discovery has reported
};

void PrintTo(const StartCase& c, std::ostream* out)
{
    *out << c.name;
}

class AppStateDeckLinkStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(AppStateDeckLinkStart, DemoPatternsOnlyWithoutAnyCard)
{
    const StartCase& c = GetParam();
    test::FakeDeckLink fake;
    fake.configure(std::string(R"({"noticeDelayMillis":300,"cards":)") + c.cards + "}");
    DLDeviceManager deckLink(fake.runtime);
    test::AppStateRigOptions options;
    options.useDemoSources = true;
    test::AppStateRig rig(options);
    rig.defaults.setIntegerList(QStringLiteral("deckLinkSourceIDs"), c.savedCards);
    AppState::Environment environment = rig.environment(rig.defaults);
    environment.deckLink = &deckLink;
    rig.state = std::make_unique<AppState>(std::move(environment));
    AppState& state = *rig.state;

    QStringList everListed;
    QObject::connect(&state, &AppState::sourcesChanged, [&] {
        for (const auto& managed : state.sources())
            if (!everListed.contains(managed->name()))
                everListed << managed->name();
    });
    state.setUp();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            test::flushEvents();
            return deckLink.hasReportedFirstList() && deckLink.devices().size() == c.cardsPresent;
        },
        std::chrono::seconds(10)));
    fake.drain();
    test::flushEvents(); // the last notice's rebuild

    const auto text = [](const QStringList& names) { return names.join(QStringLiteral(", ")).toStdString(); };
    QStringList listed;
    for (const auto& managed : state.sources())
        listed << managed->name();
    EXPECT_EQ(text(listed), text(c.sources));
    EXPECT_EQ(text(everListed), text(c.sources)) << "every source listed since the start";
    EXPECT_EQ(state.programSourceID().has_value(), !c.sources.isEmpty());
    state.shutdown();
}

INSTANTIATE_TEST_SUITE_P(
    Cards, AppStateDeckLinkStart,
    ::testing::Values(
        StartCase{"ChosenCard", R"([{"name":"Fake Recorder","id":7}])", {7}, 1, {QStringLiteral("Fake Recorder")}},
        StartCase{"CardNotChosen", R"([{"name":"Fake Recorder","id":7}])", {}, 1, {}},
        StartCase{"ChosenCardAbsentOtherPresent", R"([{"name":"Other","id":8}])", {7}, 1, {}},
        StartCase{"NoCard", "[]", {7}, 0, {QStringLiteral("Test Source 1"), QStringLiteral("Test Source 2")}}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kb
