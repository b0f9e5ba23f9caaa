/*
 * Checks what the demo director does at each wake-up: drop a marker, cut to another source, or
 * nothing while no recording runs. The fixture replaces the real timer with a scheduler that only
 * notes the interval, and fire() then calls tick() by hand, so hundreds of wake-ups run without
 * waiting. Results are read from the state during the show and from the session manifest after the
 * recording has stopped.
 */
#include "AppStateTestSupport.h"

#include "app/demo/DemoDirector.h"
#include "project/SessionManifest.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kb {
namespace {

using test::AppStateRig;
using Style = AppSettings::TransitionStyle;

// The director over a seeded generator and a timer the test steps by hand.
class DemoDirectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixed seed makes each run draw the same sequence, so the statistical bounds in the
        // tests cannot fail by chance.
        director().setRandomGenerator(QRandomGenerator(20261217));
        director().setWakeUpScheduler([this](double seconds) { intervals.push_back(seconds); });
    }
    DemoDirector& director() { return state.demoDirector(); }
    void addPatterns(int count)
    {
        for (int i = 0; i < count; ++i)
            state.addTestPatternSource(64, 36, 10);
    }
    void setMarkerPresets(int count)
    {
        std::vector<MarkerDefinition> list;
        for (int i = 0; i < count; ++i)
            list.push_back({QUuid::createUuid(), "Marker " + std::to_string(i + 1), MarkerColor::blue});
        state.settings().setMarkerDefinitions(list);
    }
    // Fires `count` wake-ups, each the one the director armed last.
    void fire(int count)
    {
        for (int i = 0; i < count; ++i) {
            // A failed ASSERT here leaves only fire(), not the test that called it.
            ASSERT_TRUE(director().pendingIntervalSeconds());
            director().tick();
        }
    }

    AppStateRig rig;
    // Bound to the state the rig made at construction; calling rig.makeState() in a test would
    // leave this reference dangling.
    AppState& state = *rig.state;
    std::vector<double> intervals;
};

TEST_F(DemoDirectorTest, WakesEvery4To20SecondsAndStopsWithTheRecording)
{
    addPatterns(2);
    state.toggleDemoDirector();
    ASSERT_TRUE(state.isDemoDirectorActive());
    const auto program = state.programSourceID();
    fire(200); // idle: it keeps waking up and changes nothing
    EXPECT_EQ(state.programSourceID(), program);
    // One interval from switching the director on, plus one armed by each of the 200 wake-ups.
    ASSERT_EQ(intervals.size(), 201u);
    for (const double seconds : intervals) {
        EXPECT_GE(seconds, 4.0);
        EXPECT_LE(seconds, 20.0);
    }
    // The limits allow a spread of at most 16 seconds, so more than 12 shows that the draws use
    // most of the range.
    EXPECT_GT(*std::max_element(intervals.begin(), intervals.end()) -
                  *std::min_element(intervals.begin(), intervals.end()),
              12.0);

    ASSERT_TRUE(rig.startRecording());
    rig.stopRecording();
    EXPECT_FALSE(state.isDemoDirectorActive());
    EXPECT_FALSE(director().pendingIntervalSeconds());
    director().tick(); // a wake-up already queued finds the director off and ends
    EXPECT_FALSE(director().pendingIntervalSeconds());
}

TEST_F(DemoDirectorTest, OnlyTheFirstNineMarkersAndCutsThatRestoreTheStyle)
{
    addPatterns(3);
    setMarkerPresets(12);
    // Ends on dissolve, the style the director has to restore. Done before the counter below is
    // connected, so these writes are not counted.
    for (const Style style : {Style::cut, Style::dissolve})
        state.settings().setTransitionStyle(style);
    int styleWrites = 0;
    QObject::connect(&state.settings(), &AppSettings::transitionStyleChanged, [&] { ++styleWrites; });

    ASSERT_TRUE(rig.startRecording());
    state.toggleDemoDirector();
    int cuts = 0;
    for (int i = 0; i < 300; ++i) {
        const auto before = state.programSourceID();
        fire(1);
        EXPECT_EQ(state.settings().transitionStyle(), Style::dissolve) << "after wake-up " << i;
        // Adds 1 when the wake-up changed the program source; the others should have dropped a
        // marker.
        cuts += state.programSourceID() != before;
    }
    // With 12 presets the valid indexes are 0 to 11, so this adds "Marker 12", while -1 and 12 add
    // nothing.
    state.addMarker(11); // the operation itself takes any listed preset
    state.addMarker(-1);
    state.addMarker(12);
    const auto folder = rig.stopRecording();

    const auto record = SessionManifest::read(folder);
    ASSERT_TRUE(record);
    ASSERT_FALSE(record->markers.empty());
    // Leaves out the one marker added by hand, which is the last in the list.
    const std::size_t directorMarkers = record->markers.size() - 1;
    EXPECT_EQ(record->markers.back().name, "Marker 12");
    for (std::size_t i = 0; i < directorMarkers; ++i) {
        // Skips the seven characters of "Marker ", so "Marker 9" gives 9.
        const int number = std::stoi(record->markers[i].name.substr(7));
        EXPECT_LE(number, 9) << record->markers[i].name;
    }
    // Each wake-up does exactly one thing: with 45 markers there must be 255 cuts.
    EXPECT_EQ(directorMarkers + std::size_t(cuts), 300u);
    EXPECT_GT(directorMarkers, 20u); // about 15 %
    EXPECT_LT(directorMarkers, 80u);
    // Each director fade switched the style away and back: an even number of changes.
    EXPECT_EQ(styleWrites % 2, 0);
    std::size_t cutsLogged = 0;
    std::size_t fadesLogged = 0;
    // Starts at 1 because the first event is not one of the director's cuts; the sum below would
    // otherwise not have to match.
    for (std::size_t i = 1; i < record->switchEvents.size(); ++i) {
        const auto& transition = record->switchEvents[i].transition;
        cutsLogged += transition == "cut";
        fadesLogged += transition == "fade";
    }
    EXPECT_EQ(cutsLogged + fadesLogged, std::size_t(cuts));
    // Integer division: 255 cuts would need between 43 and 126 fades.
    EXPECT_GT(fadesLogged, std::size_t(cuts) / 6); // about 30 %
    EXPECT_LT(fadesLogged, std::size_t(cuts) / 2);
    EXPECT_EQ(state.settings().transitionStyle(), Style::dissolve);
    // The store holds the style as a word, and dissolve is written as "Fade".
    EXPECT_EQ(rig.defaults.string(QStringLiteral("transitionStyle")), QStringLiteral("Fade"));
}

TEST_F(DemoDirectorTest, ASingleSourceOnProgramIsNeverCutAndNoPresetsMeansOnlyCuts)
{
    addPatterns(1);
    setMarkerPresets(0);
    ASSERT_TRUE(state.settings().markerDefinitions().empty());
    ASSERT_TRUE(rig.startRecording());
    state.toggleDemoDirector();
    // Attached after the source was added and the recording started, so only changes made during
    // the wake-ups are counted.
    QSignalSpy programChanges(&state, &AppState::programSourceIDChanged);
    fire(100);
    EXPECT_EQ(programChanges.count(), 0);
    state.toggleDemoDirector();
    EXPECT_FALSE(director().pendingIntervalSeconds());

    // A second source: every wake-up cuts, since there is no marker to drop.
    state.toggleDemoDirector();
    const auto folder = rig.stopRecording();
    EXPECT_TRUE(SessionManifest::read(folder)->markers.empty());
    addPatterns(1);
    ASSERT_TRUE(rig.startRecording());
    // Stopping the first recording switched the director off, so this toggle switches it on again.
    state.toggleDemoDirector();
    for (int i = 0; i < 50; ++i) {
        const auto before = state.programSourceID();
        fire(1);
        // With two sources and no presets, a wake-up has only the other source to go to.
        EXPECT_NE(state.programSourceID(), before) << "wake-up " << i;
    }
    const auto second = rig.stopRecording();
    EXPECT_TRUE(SessionManifest::read(second)->markers.empty());
}

} // namespace
} // namespace kb
