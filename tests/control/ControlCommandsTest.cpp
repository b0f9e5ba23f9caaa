// What the commands do to the studio, beyond their replies.

#include "AppStateTestSupport.h"

#include "app/output/VideoOutputController.h"
#include "app/sources/VideoRouter.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "control/ControlCommands.h"
#include "support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kb {
namespace {

using TransitionStyle = AppSettings::TransitionStyle;
using Selection = VideoOutputController::Selection;

// Runs JSON commands straight against an AppState, with no server or socket between, and checks
// the state they leave behind. The constructor adds three test pattern sources and one armed
// track. The tests then go through run(), which decodes the text and hands it to ControlCommands
// together with the fixture's one client. GoogleTest builds a new fixture for each test, but
// within a test the state and the client carry over from one command to the next.
class ControlCommandsTest : public ::testing::Test {
protected:
    ControlCommandsTest()
    {
        state.videoOutputs().configure(state); // as the state's set-up does
        // Three sources make 1 to 3 the valid numbers in commands and 4 the first one out of
        // range.
        for (int i = 0; i < 3; ++i)
            state.addTestPatternSource(64, 36, 10);
        AudioTrackPreset mic;
        mic.name = QStringLiteral("Mic");
        mic.isArmed = true;
        // mic() reads the first track without a check, so the preset has to be applied before a
        // test uses it.
        state.audioEngine().applyTrackPresets({mic});
    }

    // Returns the command's error, so an empty result means success: EXPECT_FALSE(run(...))
    // expects the command to be carried out and EXPECT_TRUE(run(...)) expects a refusal.
    std::optional<QString> run(const char* json)
    {
        const auto command = ControlCommand::decode(QByteArray(json));
        EXPECT_TRUE(command) << json;
        // Text that cannot be decoded fails the test above and also yields an error here, so it
        // cannot pass for a success.
        return command ? ControlCommands::run(state, client, *command).error : QStringLiteral("undecodable");
    }
    AudioTrack& mic() { return *state.audioEngine().tracks()[0]; }
    // The index counts from 0 while commands count from 1: "source":2 is sourceID(1).
    const QUuid& sourceID(int index) { return state.sources()[std::size_t(index)]->id(); }

    test::AppStateRig rig;
    // Refers into the rig, which must therefore stay declared above it: members are initialised in
    // the order of their declaration.
    AppState& state = *rig.state;
    // No server is there to authenticate the client, so the flag is set by hand.
    ControlClient client = [] {
        ControlClient authenticated;
        authenticated.isAuthenticated = true;
        return authenticated;
    }();
};

TEST_F(ControlCommandsTest, CutIsHardAndFadeDissolvesWhateverTheSetting)
{
    // The setting is the opposite of the command in both halves of the test, so the result can
    // only come from the command.
    state.settings().setTransitionStyle(TransitionStyle::dissolve);
    // A remote cut neither stores nor shows a change of the setting.
    QSignalSpy settingChanges(&state.settings(), &AppSettings::transitionStyleChanged);
    EXPECT_FALSE(run(R"({"command":"cut","source":2})"));
    EXPECT_EQ(state.programSourceID(), sourceID(1));
    EXPECT_FALSE(state.router().transition()) << "a hard cut";
    EXPECT_EQ(state.settings().transitionStyle(), TransitionStyle::dissolve) << "the setting is left as it was";

    // This is the one change the spy counts. The earlier change to dissolve came before the spy
    // was connected.
    state.settings().setTransitionStyle(TransitionStyle::cut);
    // The transition is looked up right after the command, so the fade must be long enough to be
    // still under way.
    state.settings().setFadeDuration(2);
    EXPECT_FALSE(run(R"({"command":"fade","source":3})"));
    EXPECT_EQ(state.programSourceID(), sourceID(2));
    ASSERT_TRUE(state.router().transition());
    EXPECT_EQ(state.settings().transitionStyle(), TransitionStyle::cut);

    EXPECT_TRUE(run(R"({"command":"cut","source":4})"));
    EXPECT_EQ(state.programSourceID(), sourceID(2)) << "out of range changes nothing";
    EXPECT_EQ(settingChanges.count(), 1) << "only the test's own change to Cut";
}

TEST_F(ControlCommandsTest, GainsAreHeldInsideTheMixerRange)
{
    struct Case {
        double before;
        const char* command;
        double after;
    };
    // Worked through: -10 - 50 = -60 is held at -24, and 20 is held at 12. With both fields given,
    // db wins: the result is 1, neither -10 + 5 nor 1 + 5. Without either field a gain in range
    // stays as it is. Track 2 does not exist, so track 1 keeps its -5.
    const Case cases[] = {
        {0, R"({"command":"volume","track":1,"db":20})", 12},
        {0, R"({"command":"volume","track":1,"db":-3.2})", -3.2},
        {-10, R"({"command":"volume","track":1,"deltaDb":-50})", -24},
        {-10, R"({"command":"volume","track":1,"deltaDb":2.5})", -7.5},
        {-10, R"({"command":"volume","track":1,"db":1,"deltaDb":5})", 1},
        {30, R"({"command":"volume","track":1})", 12},
        {-5, R"({"command":"volume","track":1})", -5},
        {-5, R"({"command":"volume","track":2,"db":0})", -5},
    };
    for (const auto& c : cases) {
        // Every case starts from its own gain, so the deltas do not add up across cases.
        mic().setGainDB(c.before);
        run(c.command);
        EXPECT_DOUBLE_EQ(mic().gainDB(), c.after) << c.command;
    }
}

TEST_F(ControlCommandsTest, MuteAndSoloSetOrToggle)
{
    EXPECT_FALSE(run(R"({"command":"mute","track":1})"));
    EXPECT_TRUE(mic().isMuted());
    EXPECT_FALSE(run(R"({"command":"mute","track":1})"));
    EXPECT_FALSE(mic().isMuted());
    // Already unmuted, so a toggle would mute it here. Staying unmuted shows that the given value
    // is set.
    EXPECT_FALSE(run(R"({"command":"mute","track":1,"muted":false})"));
    EXPECT_FALSE(mic().isMuted());
    EXPECT_FALSE(run(R"({"command":"solo","track":1})"));
    EXPECT_TRUE(mic().isSolo());
    EXPECT_FALSE(run(R"({"command":"solo","track":1,"solo":true})"));
    EXPECT_TRUE(mic().isSolo());
}

TEST_F(ControlCommandsTest, MonitorVolumeAndTransitionAreClamped)
{
    state.audioEngine().setMonitorVolume(0.8);
    // 0.8 + 0.5 = 1.3, held at 1.0.
    run(R"({"command":"monitorVolume","delta":0.5})");
    EXPECT_DOUBLE_EQ(state.audioEngine().monitorVolume(), 1.0);
    run(R"({"command":"monitorVolume","volume":-2})");
    EXPECT_DOUBLE_EQ(state.audioEngine().monitorVolume(), 0.0);

    run(R"({"command":"transition","duration":0})");
    EXPECT_DOUBLE_EQ(state.settings().fadeDuration(), 0.1);
    run(R"({"command":"transition","duration":9})");
    EXPECT_DOUBLE_EQ(state.settings().fadeDuration(), 5.0);
    // The command's word for the dissolve style is "fade", so "dissolve" is refused. The duration
    // 2 would be valid alone, but the whole command is dropped.
    EXPECT_TRUE(run(R"({"command":"transition","style":"dissolve","duration":2})"));
    EXPECT_DOUBLE_EQ(state.settings().fadeDuration(), 5.0) << "a wrong style stores nothing";
    EXPECT_EQ(state.settings().transitionStyle(), TransitionStyle::cut);
    run(R"({"command":"transition","style":"fade","duration":1.5})");
    EXPECT_EQ(state.settings().transitionStyle(), TransitionStyle::dissolve);
    EXPECT_DOUBLE_EQ(state.settings().fadeDuration(), 1.5);
}

TEST_F(ControlCommandsTest, SubscribeSetsTheClientsWish)
{
    run(R"({"command":"subscribe"})");
    EXPECT_TRUE(client.wantsLevels);
    run(R"({"command":"subscribe","levels":false})");
    EXPECT_FALSE(client.wantsLevels);
    // Follows a false, so it shows that null turns the levels on, as a missing field does, and
    // does not merely keep the last wish.
    run(R"({"command":"subscribe","levels":null})");
    EXPECT_TRUE(client.wantsLevels);
}

TEST_F(ControlCommandsTest, OutputsAreAssigned)
{
    VideoOutputController& outputs = state.videoOutputs();
    // Replaces the list of screens, so that "Left" exists whatever is connected to the machine.
    outputs.setScreenListProvider([] { return QStringList{QStringLiteral("Left")}; });
    EXPECT_FALSE(run(R"({"command":"assignOutput","output":"screen:Left","target":"source","source":2})"));
    EXPECT_EQ(outputs.selection(QStringLiteral("Left")), Selection::source(sourceID(1)));
    EXPECT_FALSE(run(R"({"command":"assignOutput","output":"screen:Left","target":"off"})"));
    EXPECT_FALSE(outputs.selection(QStringLiteral("Left")));

    rig.ndi.setAvailable(true);
    EXPECT_FALSE(run(R"({"command":"assignOutput","output":"ndi","target":"program"})"));
    EXPECT_EQ(outputs.ndiSelection(), Selection::program());

    // 42 is the number that commands put after "decklink:".
    const auto card = rig.plugCard(QStringLiteral("Studio"), 42);
    EXPECT_FALSE(run(R"({"command":"assignOutput","output":"decklink:42","target":"program"})"));
    EXPECT_EQ(outputs.deckLinkSelection(*card), Selection::program());
    // From here the card counts as an input: a new target is refused and the old selection stays,
    // while "off" still goes through.
    card->setCaptureActive(true);
    EXPECT_EQ(run(R"({"command":"assignOutput","output":"decklink:42","target":"source","source":1})"),
              QStringLiteral("Studio is in use as an input"));
    EXPECT_EQ(outputs.deckLinkSelection(*card), Selection::program());
    EXPECT_FALSE(run(R"({"command":"assignOutput","output":"decklink:42","target":"off"})"))
        << "a capturing card may always be turned off";
    EXPECT_FALSE(outputs.deckLinkSelection(*card));
    EXPECT_FALSE(run(R"({"command":"assignOutput","output":"decklink:+42","target":"off"})"));
    // 0x2A is 42 too, so it is refused for its form and not its value. A leading plus sign, as
    // above, is accepted.
    for (const char* odd : {R"({"command":"assignOutput","output":"decklink: 42","target":"off"})",
                            R"({"command":"assignOutput","output":"decklink:0x2A","target":"off"})",
                            R"({"command":"assignOutput","output":"decklink:42x","target":"off"})"})
        EXPECT_TRUE(run(odd)) << odd;
}

} // namespace
} // namespace kb
