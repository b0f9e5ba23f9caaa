// The status event, field by field, over a real application state.

#include "AppStateTestSupport.h"

#include "app/output/VideoOutputController.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/SoundboardEngine.h"
#include "control/ControlStatus.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kb {
namespace {

using ControlJson::Json;

// Every preset starts armed, so each test expects "armed":true for its tracks. The name is read as
// Latin-1, which limits it to that character set.
AudioTrackPreset track(const char* name, std::int64_t channels, bool soundboard = false)
{
    AudioTrackPreset preset;
    preset.name = QString::fromLatin1(name);
    preset.isArmed = true;
    preset.channelCount = channels;
    preset.isSoundboard = soundboard;
    return preset;
}

// Comparing this text checks key order, rounding and escaping down to the byte; comparing Json
// values would miss the first and the last.
std::string statusText(const AppState& state)
{
    return ControlJson::serialize(statusPayload(state)).toStdString();
}

class ControlStatusTest : public ::testing::Test {
protected:
    // The fatal assertion ends only this helper, not the test that called it, so after a timeout
    // the test body still runs with the failure on record.
    void addPatterns(int count)
    {
        for (int i = 0; i < count; ++i)
            state.addTestPatternSource(64, 36, 10);
        // The patterns become active some time after they are added. Without this wait "hasSignal"
        // could still be false when the payload is built.
        ASSERT_TRUE(test::waitUntil([&] {
            return std::all_of(state.sources().begin(), state.sources().end(),
                               [](const auto& source) { return source->signalState().isActive(); });
        }, std::chrono::seconds(20)));
    }

    void SetUp() override { state.videoOutputs().configure(state); } // as the state's set-up does

    test::AppStateRig rig;
    // Must stay below rig: members are initialized in declaration order, and this reference is
    // bound through rig.state.
    AppState& state = *rig.state;
};

TEST_F(ControlStatusTest, AWholeStudioInSortedKeysAndRoundedNumbers)
{
    addPatterns(2);
    // The quotes in the name check escaping: the payload must carry them as \" inside the JSON
    // string.
    state.renameSource(state.sources()[1]->id(), QStringLiteral("Cam \"B\""));
    state.sources()[1]->setArmedForRecording(false);
    state.audioEngine().applyTrackPresets({track("Mic", 1), track("Guest", 2), track("Soundboard", 2, true)});
    const auto& tracks = state.audioEngine().tracks();
    // 1.25 and -1.25 are exact in binary, so they are true halves at one decimal. The expected 1.3
    // and -1.3 show halves rounding away from zero on both sides.
    tracks[0]->setGainDB(1.25);
    tracks[0]->setIsMuted(true);
    tracks[1]->setGainDB(-1.25);
    tracks[1]->setIsSolo(true);
    // The expected entry has "available":false and a zero duration, and its name is the file name
    // without folder or extension.
    const QUuid applause = state.soundboard().addSound(QStringLiteral("/nowhere/Applause.wav"));
    // The volume keeps two decimals where gains keep one: 0.125 becomes 0.13.
    state.audioEngine().setMonitorVolume(0.125);
    state.settings().setMarkerDefinitions({MarkerDefinition{QUuid::createUuid(), "Intro", MarkerColor::blue}});
    // The style goes out under another word: dissolve is expected as "fade" at the end of the
    // payload.
    state.settings().setTransitionStyle(AppSettings::TransitionStyle::dissolve);
    state.settings().setFadeDuration(0.75);
    state.settings().setSessionName(QStringLiteral("Ep 1"));
    state.videoOutputs().setScreenListProvider([] { return QStringList{QStringLiteral("HDMI-1"), QStringLiteral("DP-2")}; });
    // Assigned by id but reported by position: the second source appears as "source":2. DP-2 gets
    // no assignment, so it has target "off" and no "source" key.
    state.videoOutputs().assign(VideoOutputController::Selection::source(state.sources()[1]->id()), QStringLiteral("HDMI-1"));

    EXPECT_EQ(statusText(state),
              R"({"event":"status","markers":[{"color":"blue","index":1,"name":"Intro"}],"monitorVolume":0.13,)"
              R"("outputs":[{"id":"screen:HDMI-1","name":"HDMI-1","source":2,"target":"source"},)"
              R"({"id":"screen:DP-2","name":"DP-2","target":"off"}],"recording":false,"sessionName":"Ep 1",)"
              R"("soundboard":{"playing":null,"sounds":[{"available":false,"durationSeconds":0,"gainDb":0,"id":")" +
                  ControlJson::idText(applause) +
                  R"(","index":1,"loop":false,"name":"Applause"}],"track":3},)"
                  R"("sources":[{"armed":true,"hasSignal":true,"index":1,"name":"Test Source 1","onProgram":true},)"
                  R"({"armed":false,"hasSignal":true,"index":2,"name":"Cam \"B\"","onProgram":false}],)"
                  R"("tracks":[{"armed":true,"gainDb":1.3,"index":1,"muted":true,"name":"Mic","solo":false},)"
                  R"({"armed":true,"gainDb":-1.3,"index":2,"muted":false,"name":"Guest","solo":true},)"
                  R"({"armed":true,"gainDb":0,"index":3,"muted":false,"name":"Soundboard","solo":false}],)"
                  R"("transition":{"fadeDuration":0.75,"style":"fade"}})");
}

// No track presets are applied, so the "soundboard" key is absent altogether rather than null. The
// volume, session name and transition are the values a state has before a test sets them.
TEST_F(ControlStatusTest, AnEmptyStudio)
{
    state.settings().setMarkerDefinitions({});
    state.videoOutputs().setScreenListProvider([] { return QStringList(); });
    EXPECT_EQ(statusText(state),
              R"({"event":"status","markers":[],"monitorVolume":0.8,"outputs":[],"recording":false,)"
              R"("sessionName":"Session","sources":[],"tracks":[],"transition":{"fadeDuration":0.5,"style":"cut"}})");
}

TEST_F(ControlStatusTest, OutputsNameWhatAssignOutputTakes)
{
    addPatterns(2);
    using Selection = VideoOutputController::Selection;
    VideoOutputController& outputs = state.videoOutputs();
    outputs.setScreenListProvider([] { return QStringList{QStringLiteral("Left")}; });
    const auto studio = rig.plugCard(QStringLiteral("Studio"), 42);
    // A negative id checks that the sign survives in the output's id, "decklink:-7".
    const auto spare = rig.plugCard(QStringLiteral("Spare"), -7);
    studio->setCaptureActive(true);
    rig.ndi.setAvailable(true);
    const QUuid gone = state.sources()[1]->id();
    outputs.assign(Selection::source(gone), QStringLiteral("Left"));
    outputs.assignNDI(Selection::program());
    outputs.assignDeckLink(Selection::source(state.sources()[0]->id()), *spare);
    // Removed only after it was assigned to Left, so that output must fall back to "off". The
    // source that remains keeps index 1, which Spare reports.
    state.removeSource(gone);

    const Json status = statusPayload(state);
    // Comparing Json values ignores key order inside the objects, but the order of the outputs in
    // the array still counts.
    const Json expected = Json::array({
        Json{{"id", "ndi"}, {"name", "NDI"}, {"target", "program"}},
        Json{{"id", "screen:Left"}, {"name", "Left"}, {"target", "off"}},
        Json{{"id", "decklink:42"}, {"inUse", true}, {"name", "Studio (SDI)"}, {"target", "off"}},
        Json{{"id", "decklink:-7"}, {"inUse", false}, {"name", "Spare (SDI)"}, {"source", 1}, {"target", "source"}},
    });
    EXPECT_EQ(status["outputs"], expected);
    EXPECT_FALSE(status.contains("soundboard"));
}

TEST_F(ControlStatusTest, SignalsAndProgramFollowTheSources)
{
    addPatterns(1);
    // A card's input cannot start in this build: an error, so no signal.
    state.addDeckLinkSource(rig.plugCard(QStringLiteral("Studio"), 42));
    const Json sources = statusPayload(state)["sources"];
    ASSERT_EQ(sources.size(), 2u);
    int withSignal = 0;
    int onProgram = 0;
    for (const auto& source : sources) {
        withSignal += source["hasSignal"].get<bool>();
        onProgram += source["onProgram"].get<bool>();
        // Checks both directions: the pattern must have a signal and the card must not.
        EXPECT_EQ(source["hasSignal"], source["name"] == "Test Source 1") << source.dump();
    }
    EXPECT_EQ(withSignal, 1);
    EXPECT_EQ(onProgram, 1);
}

// Gains are sent with one decimal, so 0.04 still reads as 0 while 0.05 becomes 0.1 and changes the
// text.
TEST_F(ControlStatusTest, OnlyAChangeThatShowsChangesTheBytes)
{
    state.audioEngine().applyTrackPresets({track("Mic", 1)});
    AudioTrack& mic = *state.audioEngine().tracks()[0];
    const std::string before = statusText(state);
    mic.setGainDB(0.04);
    EXPECT_EQ(statusText(state), before);
    // A small negative gain must come out as plain 0; a negative zero would be written as -0.0 and
    // change the bytes.
    mic.setGainDB(-0.049);
    EXPECT_EQ(statusText(state), before);
    mic.setGainDB(0.05);
    EXPECT_NE(statusText(state), before);
    mic.setGainDB(std::nan(""));
    EXPECT_EQ(statusText(state), before) << "a gain that is not a number is sent as 0";
}

} // namespace
} // namespace kb
