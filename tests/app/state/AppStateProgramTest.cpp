/*
 * Follows the choice of program source from the application state to the router and into the
 * record of a session. Each test starts with three test patterns, of which the first is on program
 * without being asked for. Idle cuts are judged by the router's source and transition, cuts during
 * a recording by the switch events in the manifest. Those events are read from the folder that
 * stopRecording returns, so the stop has to come first.
 */
#include "AppStateTestSupport.h"

#include "app/sources/VideoRouter.h"
#include "project/SessionManifest.h"
#include "support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kb {
namespace {

using test::AppStateRig;
using Style = AppSettings::TransitionStyle;

// A switch event reduced to what is the same in each run. Comparing the optionals as they are
// keeps "no fade recorded" apart from a fade of 0 seconds.
struct Switch {
    std::string source;
    std::optional<std::string> transition;
    std::optional<double> fade;
    bool operator==(const Switch&) const = default;
};

// Lets GoogleTest print a readable difference: an opening cut appears as "Test Source 1/cut/-1",
// where -1 stands for no fade.
std::ostream& operator<<(std::ostream& out, const Switch& s)
{
    return out << s.source << "/" << s.transition.value_or("-") << "/" << s.fade.value_or(-1);
}

// Keeps the order of the record. An unreadable manifest gives an empty list, which fails the
// caller's comparison instead of dereferencing an empty result.
std::vector<Switch> switches(const std::filesystem::path& folder)
{
    std::vector<Switch> result;
    const auto manifest = SessionManifest::read(folder);
    if (!manifest)
        return result;
    for (const auto& event : manifest->switchEvents)
        result.push_back({event.sourceName, event.transition, event.fadeDurationSeconds});
    return result;
}

class AppStateProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i)
            state.addTestPatternSource(64, 36, 10);
    }
    QUuid id(std::size_t index) const { return state.sources().at(index)->id(); }

    // The rig must be declared before the reference: members are initialised in this order, and
    // `state` is bound through rig.state.
    AppStateRig rig;
    AppState& state = *rig.state;
};

TEST_F(AppStateProgramTest, CutsPointTheRouterAndIgnoreUnknownAndCurrentSources)
{
    ASSERT_EQ(state.programSourceID(), id(0));
    QSignalSpy changed(&state, &AppState::programSourceIDChanged);
    // One ID that no source has and one already on program: neither may send the change signal or
    // move the router.
    state.cut(QUuid::createUuid());
    state.cut(id(0));
    EXPECT_EQ(changed.count(), 0);
    // The router holds its own program ID, so it is checked beside the state's.
    EXPECT_EQ(state.router().programSourceID(), id(0));

    state.cutToIndex(2);
    EXPECT_EQ(state.programSourceID(), id(2));
    EXPECT_EQ(state.router().programSourceID(), id(2));
    EXPECT_EQ(changed.count(), 1);
    // One below the first index and one past the last of three. The signed type keeps -1 a real
    // negative index.
    for (const std::int64_t index : {std::int64_t(-1), std::int64_t(3)})
        state.cutToIndex(index);
    EXPECT_EQ(state.programSourceID(), id(2));
    EXPECT_FALSE(state.router().transition()); // the style is "Cut"
}

TEST_F(AppStateProgramTest, DissolvesStartFromTheSourceOnProgram)
{
    state.settings().setTransitionStyle(Style::dissolve);
    state.settings().setFadeDuration(2.0);
    state.cut(id(0)); // already on program: no fade
    EXPECT_FALSE(state.router().transition());

    state.cut(id(1));
    // The state's program source moves when the fade begins, not when it ends. That is why the
    // next cut fades from id(1), although its own two-second fade has barely started.
    auto fade = state.router().transition();
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->fromID, id(0));
    EXPECT_EQ(fade->toID, id(1));
    EXPECT_EQ(fade->durationSeconds, 2.0);

    // A cut during the fade replaces it, from the source now on program.
    state.cut(id(2));
    fade = state.router().transition();
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->fromID, id(1));
    EXPECT_EQ(fade->toID, id(2));
}

TEST_F(AppStateProgramTest, NothingOnProgramMeansAHardCutWhateverTheStyle)
{
    state.settings().setTransitionStyle(Style::dissolve);
    // Clearing the program clears the router as well. The next cut then has no source to fade
    // from, so the dissolve style has no effect on it.
    state.setProgramSourceID(std::nullopt);
    EXPECT_FALSE(state.router().programSourceID());
    state.cut(id(1));
    EXPECT_FALSE(state.router().transition());
    EXPECT_EQ(state.router().programSourceID(), id(1));
}

TEST_F(AppStateProgramTest, EveryAssignmentWhileRecordingIsASwitchEvent)
{
    ASSERT_TRUE(rig.startRecording()); // opening switch: a cut to the program source
    state.cut(id(1));                  // "Cut" style
    state.settings().setTransitionStyle(Style::dissolve);
    state.settings().setFadeDuration(0.75);
    state.cut(id(2));
    state.setProgramSourceID(id(2)); // the value held: logged again, router pointed again
    state.setProgramSourceID(std::nullopt); // nothing logged
    state.cut(id(0));                       // from nothing: a hard cut, logged as "fade"
    // Whether the router still holds that fade depends on how much of its 0.75 s has passed, so
    // both answers are accepted. A fade towards id(0) is not.
    const auto fade = state.router().transition(); // at most the earlier fade to source 3
    EXPECT_TRUE(!fade || fade->toID == id(2));
    const auto folder = rig.stopRecording();

    // Five events: the opening one, three cuts and the repeated assignment. The last is logged
    // with the style and fade time set, although the router made a hard cut.
    const std::vector<Switch> expected{
        {"Test Source 1", "cut", std::nullopt}, {"Test Source 2", "cut", std::nullopt},
        {"Test Source 3", "fade", 0.75},        {"Test Source 3", "fade", 0.75},
        {"Test Source 1", "fade", 0.75},
    };
    EXPECT_EQ(switches(folder), expected);
}

TEST_F(AppStateProgramTest, CutsWhileIdleAddNothingToTheNextRecording)
{
    state.cut(id(1));
    state.cut(id(2));
    ASSERT_TRUE(rig.startRecording());
    const auto folder = rig.stopRecording();
    // Both idle cuts leave only their result: the third source is on program and becomes the
    // opening switch.
    EXPECT_EQ(switches(folder), (std::vector<Switch>{{"Test Source 3", "cut", std::nullopt}}));
}

TEST_F(AppStateProgramTest, RenamedSourcesAreLoggedUnderTheirRecordedName)
{
    ASSERT_TRUE(rig.startRecording());
    // The new name shows in the list at once, while the log keeps the one from the start, so the
    // event still matches its video track in the record.
    state.renameSource(id(1), QStringLiteral("Guest cam")); // renaming is allowed while recording
    EXPECT_EQ(state.sources().at(1)->name(), QStringLiteral("Guest cam"));
    state.cut(id(1));
    const auto folder = rig.stopRecording();
    const auto events = switches(folder);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].source, "Test Source 2"); // the name its movie was recorded under
}

} // namespace
} // namespace kb
