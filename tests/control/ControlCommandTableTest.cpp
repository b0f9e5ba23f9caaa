// Every command's replies, success and refusal, as they travel: one table per studio, run
// in order over one connection, each reply compared byte for byte.

#include "ControlTestSupport.h"

#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/SoundboardEngine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace kb {
namespace {

using test::ControlRig;
using test::TestClient;

// Both texts are borrowed pointers. A message or reply put together at run time must live in a
// named string that outlasts runTable(); c_str() of a temporary would dangle once the table is
// built.
struct Row {
    const char* message;
    const char* reply;
    // Runs before the message is sent.
    std::function<void(AppState&)> before = {};
};

// Each row waits for its reply before the next is sent, so a row meets the state the earlier ones
// left, and moving or removing one can change the replies further down. A mismatch is not fatal:
// the remaining rows still run, and one wrong reply may bring others with it.
void runTable(TestClient& client, AppState& state, const std::vector<Row>& rows)
{
    for (const auto& row : rows) {
        if (row.before)
            row.before(state);
        EXPECT_EQ(client.requestText(QString::fromUtf8(row.message)).toStdString(), row.reply) << row.message;
    }
}

// The track is armed from the start. The soundboard flag matters to the sound commands, which are
// refused with "No soundboard track" when no track carries it.
AudioTrackPreset preset(const char* name, std::int64_t channels, bool soundboard = false)
{
    AudioTrackPreset track;
    track.name = QString::fromLatin1(name);
    track.isArmed = true;
    track.channelCount = channels;
    track.isSoundboard = soundboard;
    return track;
}

// The fatal assertion returns from this helper alone, so after a timeout the test is marked failed
// but goes on. Both callers wait here before they replace the tracks.
void waitForAudio(AppState& state)
{
    ASSERT_TRUE(test::waitUntil([&] { return state.audioEngine().isRunning(); }, std::chrono::seconds(30)));
}

// The sizes of this studio are the limits in the replies: three sources give "source must be 1-3",
// three tracks "track must be 1-3" and two sounds "index must be 1-2". Changing a count here means
// changing those texts.
TEST(ControlCommandTableTest, AStudioWithSourcesTracksSoundsAndMarkers)
{
    ControlRig rig({.sources = 3});
    AppState& state = rig.state();
    waitForAudio(state);
    state.audioEngine().applyTrackPresets({preset("Mic", 1), preset("Guest", 2), preset("Soundboard", 2, true)});
    // Neither path is meant to exist. A sound that is found is then answered with "sound file is
    // unavailable", which tells a successful lookup from an unknown id without playing anything.
    const QUuid applause = state.soundboard().addSound(QStringLiteral("/nowhere/Applause.wav"));
    state.soundboard().addSound(QStringLiteral("/nowhere/Laugh.wav"));
    const std::string applauseText = applause.toString(QUuid::WithoutBraces).toStdString();
    // The id is valid and the index is not, since there are two sounds. The reply expected is
    // about the file and not "index must be 1-2", which shows that the id decides when both are
    // given.
    const std::string soundByID = R"({"command":"soundToggle","sound":")" + applauseText + R"(","index":9})";
    // The reverse case: index 1 exists, yet the unknown id is refused. There is no falling back to
    // the index.
    const std::string unknownID = R"({"command":"soundPlay","sound":"00000000-0000-4000-8000-000000000001","index":1})";
    const std::string unknownReply =
        R"({"command":"soundPlay","error":"Unknown sound \"00000000-0000-4000-8000-000000000001\"","ok":false})";

    TestClient client(rig.url());
    ASSERT_TRUE(client.waitConnected());
    // Waits for the status that a trusted client gets without asking, so the connection is in use
    // before the first row.
    ASSERT_TRUE(client.next("status", 0));

    // Several rows fix the order of the checks. Marker 99 outside a recording is answered "Not
    // recording", so the recording is checked before the index. For assignOutput a missing output
    // is reported first, then a bad target, then a source out of range, and then an output that
    // cannot be found: "screen:Nowhere" with target "source" and no number gets the source error.
    // During the recording the index limit follows the marker definitions, from "1-4" to "1-0"
    // once the last marker row's callback has emptied them.
    runTable(client, state, {
        {R"({"command":"source"})", R"({"command":"source","error":"Unknown command","ok":false})"},
        {R"({"command":"auth"})", R"({"command":"auth","ok":true})"},
        {R"({"command":"subscribe"})", R"({"command":"subscribe","ok":true})"},
        {R"({"command":"subscribe","levels":false})", R"({"command":"subscribe","ok":true})"},
        {R"({"command":"cut","source":2})", R"({"command":"cut","ok":true})"},
        {R"({"command":"cut"})", R"({"command":"cut","error":"source must be 1-3","ok":false})"},
        {R"({"command":"cut","source":0})", R"({"command":"cut","error":"source must be 1-3","ok":false})"},
        {R"({"command":"fade","source":4})", R"({"command":"fade","error":"source must be 1-3","ok":false})"},
        {R"({"command":"fade","source":1})", R"({"command":"fade","ok":true})"},
        {R"({"command":"marker","index":1})", R"({"command":"marker","error":"Not recording","ok":false})"},
        {R"({"command":"marker","index":99})", R"({"command":"marker","error":"Not recording","ok":false})"},
        {R"({"command":"syncSlate"})", R"({"command":"syncSlate","error":"Not recording","ok":false})"},
        {R"({"command":"volume","track":1,"db":20})", R"({"command":"volume","ok":true})"},
        {R"({"command":"volume","track":2,"deltaDb":-3.5})", R"({"command":"volume","ok":true})"},
        {R"({"command":"volume","track":4,"db":0})", R"({"command":"volume","error":"track must be 1-3","ok":false})"},
        {R"({"command":"volume","db":0})", R"({"command":"volume","error":"track must be 1-3","ok":false})"},
        {R"({"command":"mute","track":2})", R"({"command":"mute","ok":true})"},
        {R"({"command":"mute","track":0,"muted":true})", R"({"command":"mute","error":"track must be 1-3","ok":false})"},
        {R"({"command":"solo","track":1,"solo":true})", R"({"command":"solo","ok":true})"},
        {R"({"command":"solo","track":-1})", R"({"command":"solo","error":"track must be 1-3","ok":false})"},
        {R"({"command":"monitorVolume","volume":0.5})", R"({"command":"monitorVolume","ok":true})"},
        {R"({"command":"monitorVolume","delta":0.7})", R"({"command":"monitorVolume","ok":true})"},
        {R"({"command":"monitorVolume"})", R"({"command":"monitorVolume","ok":true})"},
        {R"({"command":"transition","style":"dissolve","duration":2})",
         R"({"command":"transition","error":"style must be \"cut\" or \"fade\"","ok":false})"},
        {R"({"command":"transition","style":"fade","duration":9})", R"({"command":"transition","ok":true})"},
        {R"({"command":"transition"})", R"({"command":"transition","ok":true})"},
        {R"({"command":"assignOutput","target":"program"})",
         "{\"command\":\"assignOutput\",\"error\":\"output required \xE2\x80\x93 \\\"ndi\\\", \\\"screen:<name>\\\" or "
         "\\\"decklink:<id>\\\" (see status.outputs)\",\"ok\":false}"},
        {R"({"command":"assignOutput","output":"ndi"})",
         R"({"command":"assignOutput","error":"target must be \"off\", \"program\" or \"source\"","ok":false})"},
        {R"({"command":"assignOutput","output":"ndi","target":"sideways"})",
         R"({"command":"assignOutput","error":"target must be \"off\", \"program\" or \"source\"","ok":false})"},
        {R"({"command":"assignOutput","output":"ndi","target":"program"})",
         R"({"command":"assignOutput","error":"NDI is not available on this machine","ok":false})"},
        {R"({"command":"assignOutput","output":"screen:Nowhere","target":"source"})",
         R"({"command":"assignOutput","error":"source must be 1-3","ok":false})"},
        {R"({"command":"assignOutput","output":"screen:Nowhere","target":"program"})",
         R"({"command":"assignOutput","error":"Unknown screen \"Nowhere\"","ok":false})"},
        {R"({"command":"assignOutput","output":"decklink:abc","target":"program"})",
         R"({"command":"assignOutput","error":"Unknown DeckLink output \"decklink:abc\"","ok":false})"},
        {R"({"command":"assignOutput","output":"decklink:","target":"off"})",
         R"({"command":"assignOutput","error":"Unknown DeckLink output \"decklink:\"","ok":false})"},
        {R"({"command":"assignOutput","output":"decklink:42","target":"source","source":1})",
         R"({"command":"assignOutput","error":"Unknown DeckLink output \"decklink:42\"","ok":false})"},
        {R"({"command":"assignOutput","output":"hdmi","target":"off"})",
         R"j({"command":"assignOutput","error":"Unknown output \"hdmi\" (see status.outputs)","ok":false})j"},
        {R"({"command":"soundPlay","sound":"nope"})",
         R"({"command":"soundPlay","error":"Unknown sound \"nope\"","ok":false})"},
        {unknownID.c_str(), unknownReply.c_str()},
        {R"({"command":"soundPlay","index":3})", R"({"command":"soundPlay","error":"index must be 1-2","ok":false})"},
        {R"({"command":"soundToggle"})",
         R"({"command":"soundToggle","error":"sound (id) or index required","ok":false})"},
        {R"({"command":"soundPlay","index":1})",
         R"({"command":"soundPlay","error":"sound file is unavailable","ok":false})"},
        {soundByID.c_str(), R"({"command":"soundToggle","error":"sound file is unavailable","ok":false})"},
        {R"({"command":"soundStop"})", R"({"command":"soundStop","ok":true})"},
        {R"({"command":"record","action":"stop"})", R"({"command":"record","ok":true})"},
        {R"({"command":"record","action":"sideways"})", R"({"command":"record","ok":true})"},
        {R"({"command":"record","action":"start"})", R"({"command":"record","ok":true})"},
        // Recording from here on.
        {R"({"command":"record","action":"start"})", R"({"command":"record","ok":true})"},
        {R"({"command":"marker","index":1})", R"({"command":"marker","ok":true})"},
        {R"({"command":"marker","index":5})", R"({"command":"marker","error":"index must be 1-4","ok":false})"},
        {R"({"command":"marker"})", R"({"command":"marker","error":"index must be 1-4","ok":false})"},
        {R"({"command":"syncSlate"})", R"({"command":"syncSlate","ok":true})"},
        {R"({"command":"marker","index":1})", R"({"command":"marker","error":"index must be 1-0","ok":false})",
         [](AppState& s) { s.settings().setMarkerDefinitions({}); }},
        {R"({"command":"record","action":"stop"})", R"({"command":"record","ok":true})"},
        {R"({"command":"syncSlate"})", R"({"command":"syncSlate","error":"Not recording","ok":false})"},
        {R"({"command":"record"})", R"({"command":"record","ok":true})"},
        {R"({"command":"record"})", R"({"command":"record","ok":true})"},
    });
    // The last two rows send "record" without an action, which toggles: the first starts a second
    // recording and the next stops it.
    EXPECT_FALSE(state.recorder().isRecording());
    // The first recording was given a marker and a sync slate, so an empty list shows that they
    // were not carried into the second.
    EXPECT_EQ(state.recorder().timelineMarkers().size(), 0u) << "the second recording has none";
    // Files may still be closing after the stop has been answered. Waiting here lets that finish
    // before the rig goes out of scope.
    ASSERT_TRUE(test::waitUntil([&] { return !state.recorder().isClosingFiles(); }, std::chrono::seconds(30)));
}

// With no sources and no tracks the refusals still say "1-1": the upper end of those ranges does
// not drop below 1, though number 1 is refused as well. The marker range in the test above has no
// such floor and reads "1-0".
TEST(ControlCommandTableTest, AnEmptyStudio)
{
    ControlRig rig;
    AppState& state = rig.state();
    waitForAudio(state);
    // An empty list removes the tracks the engine came up with; the track and soundboard refusals
    // below depend on it.
    state.audioEngine().applyTrackPresets({});
    TestClient client(rig.url());
    ASSERT_TRUE(client.waitConnected());
    // Built from the application's own constant, so a new wording there needs no change here. The
    // string is named because the rows keep a pointer into it.
    const std::string noArmed = std::string(R"({"command":"record","error":")") + AppState::kNoArmedSourcesText +
                                R"(","ok":false})";
    // The unknown action "sideways" gets the same refusal as "start", while "stop" is answered
    // with ok although nothing is recording. An unrecognised action is therefore not an error of
    // its own: here it tries to start a recording.
    runTable(client, state, {
        {R"({"command":"fade","source":4})", R"({"command":"fade","error":"source must be 1-1","ok":false})"},
        {R"({"command":"cut","source":1})", R"({"command":"cut","error":"source must be 1-1","ok":false})"},
        {R"({"command":"volume","track":1})", R"({"command":"volume","error":"track must be 1-1","ok":false})"},
        {R"({"command":"soundPlay","index":1})", R"({"command":"soundPlay","error":"No soundboard track","ok":false})"},
        {R"({"command":"soundToggle","sound":"x"})",
         R"({"command":"soundToggle","error":"No soundboard track","ok":false})"},
        {R"({"command":"soundStop"})", R"({"command":"soundStop","ok":true})"},
        {R"({"command":"record","action":"start"})", noArmed.c_str()},
        {R"({"command":"record","action":"stop"})", R"({"command":"record","ok":true})"},
        {R"({"command":"record","action":"sideways"})", noArmed.c_str()},
        {R"({"command":"marker","index":1})", R"({"command":"marker","error":"Not recording","ok":false})"},
    });
}

TEST(ControlCommandTableTest, ClientsThatHaveNotAuthenticated)
{
    ControlRig rig({.sources = 1});
    // The client is on this machine, but with this second argument it is not trusted on
    // connecting: it has to authenticate, where the clients of the tests above are answered at
    // once.
    TestClient client(rig.url(), QStringLiteral("http://localhost:8080"));
    ASSERT_TRUE(client.waitConnected());
    // An ordinary literal, since the dash is written as UTF-8 byte escapes, which a raw string
    // would leave as text. A hex escape takes in every hex digit that follows, so the space after
    // \x93 matters: a digit or a letter from a to f there would become part of it.
    const std::string notAuthenticated =
        "{\"command\":\"status\",\"error\":\"Not authenticated \xE2\x80\x93 send "
        "{\\\"command\\\":\\\"auth\\\",\\\"token\\\":\\\"...\\\"} first\",\"ok\":false}";
    // Messages are parsed and their fields checked before authentication is looked at. That is why
    // the cut with source 1.5 is told about the number and not about the missing token. A message
    // refused at that stage is answered under the command "?", even when it named a valid one.
    runTable(client, rig.state(), {
        {R"({"command":"status"})", notAuthenticated.c_str()},
        {R"({"command":"subscribe"})",
         "{\"command\":\"subscribe\",\"error\":\"Not authenticated \xE2\x80\x93 send "
         "{\\\"command\\\":\\\"auth\\\",\\\"token\\\":\\\"...\\\"} first\",\"ok\":false}"},
        {"not json at all",
         R"({"command":"?","error":"Invalid JSON: parse error at line 1, column 2: syntax error while parsing value - invalid literal; last read: 'no'","ok":false})"},
        {R"({"command":5})", R"({"command":"?","error":"Invalid JSON: \"command\" must be a string","ok":false})"},
        {R"({"command":"cut","source":1.5})",
         R"({"command":"?","error":"Invalid JSON: \"source\" must be a whole number within range","ok":false})"},
    });
    EXPECT_EQ(rig.state().programSourceID(), rig.state().sources()[0]->id()) << "nothing was carried out";
    // Both counts cover the whole exchange so far: neither the refused "status" nor the refused
    // "subscribe" may have let an event through.
    EXPECT_EQ(client.count("status"), 0u);
    EXPECT_EQ(client.count("levels"), 0u);

    // This comes last because a failed authentication ends the connection. The refusal arrives as
    // an ordinary reply before the close, so it is read first; 1008 is the WebSocket code for a
    // policy violation.
    EXPECT_EQ(client.requestText(QStringLiteral(R"({"command":"auth","token":""})")).toStdString(),
              R"({"command":"auth","error":"Invalid token","ok":false})");
    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(client.closeCode(), 1008);
}

} // namespace
} // namespace kb
