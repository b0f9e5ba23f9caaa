// What the control server sends on its own: the status when it changed, the timecode tick
// while recording and the levels to subscribers, only ever to authenticated clients.

#include "ControlTestSupport.h"

#include "capture/audio/AudioCaptureEngine.h"
#include "project/MarkerDefinition.h"
#include "support/TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

namespace kb {
namespace {

using namespace std::chrono_literals;
using test::ControlRig;
using test::Json;
using test::TestClient;

// Waits until the status pushes have settled: the greeting's status, then the first push
// after the client joined (the server had nothing pushed before, so it sends that one even
// unchanged), then a quiet half second.
void settle(TestClient& client)
{
    // Indexes count from 0, so this waits for the second status. A failed ASSERT leaves only this
    // helper, not the test that called it.
    ASSERT_TRUE(client.next("status", 1));
    std::size_t seen = 0;
    do {
        seen = client.count("status");
        // A condition that never holds turns waitUntil into a fixed pause. The loop ends once a
        // whole pause has passed without a new status.
        test::waitUntil([] { return false; }, 500ms);
    } while (client.count("status") != seen);
}

TEST(ControlPushTest, AChangeReachesTheClientsWithinFourTenthsOfASecond)
{
    ControlRig rig({.sources = 3});
    TestClient client(rig.url());
    TestClient other(rig.url());
    ASSERT_TRUE(client.waitConnected());
    ASSERT_TRUE(other.waitConnected());
    // Without this, a late first push could be taken for the answer to a cut and upset the count
    // of one push per change.
    settle(client);

    // The best of three cuts, so that one stall of a loaded machine does not decide.
    auto best = std::chrono::steady_clock::duration::max();
    // Each number differs from the source on program before it, so every cut is a real change. A
    // cut to the same source would leave the status as it was, and no push would follow.
    for (int source : {2, 3, 1}) {
        // Both counts are taken before sending: the count so far is also the index of the next
        // message to arrive.
        const std::size_t before = client.count("status");
        const std::size_t otherBefore = other.count("status");
        const auto sent = std::chrono::steady_clock::now();
        client.sendJson({{"command", "cut"}, {"source", source}});
        const auto status = client.next("status", before);
        ASSERT_TRUE(status);
        // Measured from the sending of the command to the arrival of the status, so the command's
        // own way to the server is included.
        best = std::min(best, client.messages("status")[before].arrived - sent);
        const auto& sources = (*status)["sources"];
        // The array counts from 0 and the command from 1, hence i + 1.
        for (std::size_t i = 0; i < sources.size(); ++i)
            EXPECT_EQ(sources[i]["onProgram"], int(i) + 1 == source) << i;
        EXPECT_TRUE(other.next("status", otherBefore)) << "every authenticated client gets it";
        EXPECT_EQ(client.count("status"), before + 1) << "one push per change";
    }
    EXPECT_LE(best, 400ms);
}

TEST(ControlPushTest, AStatusThatSerialisesTheSameIsNotSentAgain)
{
    ControlRig rig;
    ASSERT_TRUE(test::waitUntil([&] { return rig.state().audioEngine().isRunning(); }, 30s));
    AudioTrackPreset mic;
    mic.name = QStringLiteral("Mic");
    mic.isArmed = true;
    rig.state().audioEngine().applyTrackPresets({mic});
    // A reference to a track of the engine, so the presets must not be applied again while it is
    // in use.
    AudioTrack& track = *rig.state().audioEngine().tracks().at(0);
    TestClient client(rig.url());
    ASSERT_TRUE(client.waitConnected());
    settle(client);

    const std::size_t before = client.count("status");
    track.setGainDB(0);    // the value it has
    // The status carries gains with one decimal: 0.04 becomes 0.0, the same text as before, while
    // 0.06 further down becomes 0.1 and is sent.
    track.setGainDB(0.04); // rounds to the same 0.0
    // Twice the 400 ms within which the test above expects a push, so one that was due would have
    // arrived.
    test::waitUntil([] { return false; }, 800ms);
    EXPECT_EQ(client.count("status"), before);

    track.setGainDB(0.06);
    const auto status = client.next("status", before);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["tracks"][0]["gainDb"], 0.1);
}

TEST(ControlPushTest, LevelsGoTenTimesASecondToSubscribersOnly)
{
    ControlRig rig;
    ASSERT_TRUE(test::waitUntil(
        [&] { return rig.state().audioEngine().isRunning() && !rig.state().audioEngine().tracks().empty(); }, 30s));
    TestClient subscriber(rig.url());
    TestClient bystander(rig.url());
    // The Origin header makes this client count as a browser page, which is not trusted until it
    // authenticates.
    TestClient page(rig.url(), QStringLiteral("http://localhost"));
    ASSERT_TRUE(subscriber.waitConnected());
    ASSERT_TRUE(bystander.waitConnected());
    ASSERT_TRUE(page.waitConnected());
    // The default of true makes a reply without "ok" fail as well.
    EXPECT_EQ(page.request({{"command", "subscribe"}})->value("ok", true), false);
    EXPECT_EQ(subscriber.request({{"command", "subscribe"}}), Json({{"command", "subscribe"}, {"ok", true}}));

    // Index 30 is the 31st message, which gives at least 30 intervals, about three seconds' worth.
    ASSERT_TRUE(subscriber.next("levels", 30, 20s));
    const auto levels = subscriber.messages("levels");
    std::vector<double> intervalsMs;
    for (std::size_t i = 1; i < levels.size(); ++i)
        intervalsMs.push_back(std::chrono::duration<double, std::milli>(levels[i].arrived - levels[i - 1].arrived).count());
    // The median is used so that a few late messages on a busy machine do not decide. nth_element
    // puts only the middle value in its place, which is all that is read.
    std::nth_element(intervalsMs.begin(), intervalsMs.begin() + std::ptrdiff_t(intervalsMs.size() / 2), intervalsMs.end());
    const double median = intervalsMs[intervalsMs.size() / 2];
    // Nine to eleven messages a second are intervals of about 111.1 down to 90.9 ms.
    EXPECT_GE(median, 1000.0 / 11) << "10 ± 1 per second";
    EXPECT_LE(median, 1000.0 / 9) << "10 ± 1 per second";

    const auto& db = levels.back().json["db"];
    EXPECT_EQ(db.size(), rig.state().audioEngine().tracks().size());
    for (const auto& value : db)
        EXPECT_GE(value.get<double>(), -60);
    EXPECT_EQ(bystander.count("levels"), 0u);
    // Replies have no "event", so the empty default lets them pass.
    for (const auto& message : page.messages())
        EXPECT_NE(message.json.value("event", std::string()), "levels");
    EXPECT_EQ(page.count("status"), 0u) << "no events at all before authenticating";

    EXPECT_EQ(subscriber.request({{"command", "subscribe"}, {"levels", false}}), Json({{"command", "subscribe"}, {"ok", true}}));
    // Messages on one connection keep their order, so levels sent before the reply have already
    // been counted here. About five more would come in the pause below if the subscription still
    // ran.
    const std::size_t after = subscriber.count("levels");
    test::waitUntil([] { return false; }, 500ms);
    EXPECT_EQ(subscriber.count("levels"), after);
}

TEST(ControlPushTest, TicksEverySecondWhileRecording)
{
    ControlRig rig({.sources = 1});
    TestClient client(rig.url());
    ASSERT_TRUE(client.waitConnected());
    // Longer than the one second between ticks, so a tick sent while idle would show.
    test::waitUntil([] { return false; }, 1200ms);
    EXPECT_EQ(client.count("tick"), 0u) << "none while idle";

    EXPECT_EQ(client.request({{"command", "record"}, {"action", "start"}}), Json({{"command", "record"}, {"ok", true}}));
    // Waits for the second tick, because the distance between the first two is measured below.
    const auto tick = client.next("tick", 1, 10s);
    ASSERT_TRUE(tick);
    // The hours may grow past two digits; the other three fields have exactly two.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{2,}:\\d{2}:\\d{2}:\\d{2}$"))
                    .match(QString::fromStdString((*tick)["timecode"].get<std::string>()))
                    .hasMatch());
    EXPECT_GE((*tick)["elapsed"].get<double>(), 0);
    EXPECT_TRUE((*tick)["droppedFrames"].is_number_integer());
    const auto ticks = client.messages("tick");
    const auto apart = ticks[1].arrived - ticks[0].arrived;
    // The bounds are half a second to either side of one second, to allow for a loaded machine.
    EXPECT_GT(apart, 500ms);
    EXPECT_LT(apart, 1500ms);
    bool sawRecording = false;
    for (const auto& status : client.messages("status"))
        sawRecording = sawRecording || status.json["recording"] == true;
    EXPECT_TRUE(sawRecording);

    EXPECT_EQ(client.request({{"command", "record"}, {"action", "stop"}}), Json({{"command", "record"}, {"ok", true}}));
    const std::size_t stopped = client.count("tick");
    // Half a second more than a tick's interval, so a timer left running would be noticed.
    test::waitUntil([] { return false; }, 1500ms);
    EXPECT_EQ(client.count("tick"), stopped);
    // The files are closed after the stop has been answered. Waiting here keeps the rig from being
    // torn down in the middle of that.
    ASSERT_TRUE(test::waitUntil([&] { return !rig.state().recorder().isClosingFiles(); }, 30s));
}

// A status far larger than what may wait for a client (thousands of marker presets): a
// client that reads it is not taken for one that does not, and its levels and the next
// status follow; one that takes nothing for ten seconds is dropped.
TEST(ControlPushTest, AClientReadingALargeStatusIsNotTakenForOneThatDoesNot)
{
    ControlRig rig({.sources = 2});
    std::vector<MarkerDefinition> markers;
    // Each name has at least 128 characters (7 + 1 + 120), so the names alone make more than 5 MB
    // of status.
    for (int i = 0; i < 40000; ++i)
        markers.push_back({QUuid::createUuid(), "Marker " + std::to_string(i) + std::string(120, '-'), MarkerColor::green});
    // Set before any client connects, so that the greeting's status is already the large one.
    rig.state().settings().setMarkerDefinitions(markers);
    test::LogLines log;

    test::RawWebSocket stalled;
    // Qt stops reading from the system once its buffer holds this much. The test never reads from
    // this socket, so the system's buffers fill up too and the rest has to wait at the server.
    stalled.socket().setReadBufferSize(4096);
    ASSERT_TRUE(stalled.open(QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("127.0.0.1")),
                             rig.port()));
    stalled.sendFrame(1, R"({"command":"subscribe"})");
    TestClient reader(rig.url());
    ASSERT_TRUE(reader.waitConnected());
    reader.sendJson({{"command", "subscribe"}});
    const auto status = reader.next("status", 0, 30s);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["markers"].size(), markers.size());
    // The test rests on this: a status within the limit would not show that a large one is
    // tolerated.
    EXPECT_GT(reader.messages("status")[0].text.size(), ControlServer::kMaxUnsentBytes);

    // Changes while the stalled client's backlog grows: the reader sees each.
    for (int source : {2, 1}) {
        const std::size_t before = reader.count("status");
        reader.sendJson({{"command", "cut"}, {"source", source}});
        EXPECT_TRUE(test::waitUntil(
            [&] {
                // Looks at the content of the newest status and not just at the count, as another
                // status may arrive before the one that shows this cut.
                const auto all = reader.messages("status");
                return all.size() > before && all.back().json["sources"][source - 1]["onProgram"] == true;
            },
            30s))
            << source;
    }
    const std::size_t levels = reader.count("levels");
    // Index levels + 5 asks for six more levels, so the subscription is still served after the
    // large statuses.
    EXPECT_TRUE(reader.next("levels", levels + 5, 10s));
    EXPECT_TRUE(reader.isConnected());

    // The server logs in Danish; the words mean "is not reading". The wait is the server's own
    // stall time plus ten seconds of slack.
    EXPECT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("læser ikke")); },
                                std::chrono::milliseconds(ControlServer::kStallMs) + 10s));
    // Two clients were connected, so one remaining, with the reader still connected, means the
    // stalled one was dropped.
    EXPECT_TRUE(test::waitUntil([&] { return rig.server().clientCount() == 1; }, 10s));
    EXPECT_TRUE(reader.isConnected());
}

} // namespace
} // namespace kb
