/*
 * Runs a CallClient against a scripted call service and a scripted media room and checks both ends
 * of a call's life. A start asks the service for a room, then for a token, then joins the media
 * room and publishes the program; a stop takes this back and asks the service to close the room.
 * The tests watch the client's state, the requests the service received and the record kept by the
 * room. Replies and joins can be held back, which lets a stop be placed at a chosen point of a
 * start.
 */
#include "call/CallClient.h"
#include "call/CallGuest.h"
#include "call/CallProgramPublisher.h"
#include "call/CallService.h"
#include "call/CallTestSupport.h"
#include "support/TestSupport.h"

#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace kb {
namespace {

using State = AbstractCallClient::State;
using test::CallRig;

// The defaults a panel can read before any start: figures at zero, no room code, and 25 pictures
// per second for the program.
TEST(CallClientTest, ANewClientIsIdle)
{
    CallRig rig;
    const CallClient& client = *rig.client;
    EXPECT_EQ(client.state(), State::idle);
    EXPECT_FALSE(client.isActive());
    EXPECT_EQ(client.programFPS(), 25);
    EXPECT_TRUE(client.guests().empty());
    EXPECT_EQ(client.balanceMinutes(), 0);
    EXPECT_EQ(client.usedMinutes(), 0);
    EXPECT_EQ(client.roomCode(), std::nullopt);
}

TEST(CallClientTest, AStartGoesLiveAndAStopClosesTheRoom)
{
    CallRig rig;
    AudioCaptureEngine engine;
    rig.client->setAudioEngine(&engine);
    // The list is compared as a whole later, so a repeated or additional state change fails the
    // test as well as a missing one.
    std::vector<State> states;
    QObject::connect(rig.client.get(), &AbstractCallClient::stateChanged, [&] { states.push_back(rig.client->state()); });

    ASSERT_TRUE(rig.startLive());
    EXPECT_EQ(rig.client->roomCode(), "ABCD");
    EXPECT_EQ(rig.client->joinURL(), "https://join.example/ABCD");
    EXPECT_EQ(rig.client->balanceMinutes(), 120);
    EXPECT_TRUE(rig.client->sessionStartedAt().has_value());
    // This is a copy of the record at this moment; it has to be fetched again after the stop to
    // see the disconnect.
    auto room = rig.room->record();
    EXPECT_EQ(room.url, "wss://media.example");
    EXPECT_EQ(room.token, test::kCallTestToken);
    EXPECT_TRUE(room.manualRendering);
    EXPECT_EQ(rig.service.paths(), (QStringList{"/call/rooms", "/call/token/studio"}));
    // The second request is the one for the token, as the path list above has just shown. It names
    // the room by rm_1, not by the code ABCD that guests see.
    EXPECT_EQ(rig.service.requests()[1].body.value("room").toString(), "rm_1");
    // Without a picture provider only the sound goes back, and the mix-minus reaches it.
    ASSERT_TRUE(test::waitUntil([&] { return engine.callReturnSink() != nullptr; }, std::chrono::seconds(30)));
    EXPECT_EQ(rig.room->record().published, QStringList{"audio:program"});

    ASSERT_TRUE(rig.stopIdle());
    EXPECT_EQ(states, (std::vector<State>{State::connecting, State::live, State::idle}));
    // The engine must not keep a sink into a call that has ended.
    EXPECT_EQ(engine.callReturnSink(), nullptr);
    room = rig.room->record();
    EXPECT_EQ(room.disconnects, 1);
    EXPECT_FALSE(room.connected);
    ASSERT_EQ(rig.service.count("/call/rooms/close"), 1);
    // The close is the last request of the call and names the same room as the token request did.
    EXPECT_EQ(rig.service.requests().back().body.value("room").toString(), "rm_1");
    EXPECT_EQ(rig.log.count(QStringLiteral("Call: beder opkaldstjenesten lukke rummet rm_1")), 1);
    EXPECT_EQ(rig.client->roomCode(), std::nullopt);
    EXPECT_EQ(rig.client->joinURL(), std::nullopt);
    // The figures of the call stay for the panel.
    EXPECT_EQ(rig.client->balanceMinutes(), 120);
    EXPECT_TRUE(rig.client->sessionStartedAt().has_value());
    EXPECT_TRUE(rig.logIsClean());
}

TEST(CallClientTest, TheProgramPictureGoesBackAt720Lines)
{
    CallRig rig;
    rig.client->setProgramFPS(50);
    const PixelBufferRef program(test::solidBuffer(1920, 1080, 0xff3060a0));
    // The provider is set before the start; having one is what adds the video track to the audio
    // track.
    rig.client->programFrameProvider = [&] { return program; };
    ASSERT_TRUE(rig.startLive());
    ASSERT_TRUE(test::waitUntil([&] { return rig.room->record().published.contains("video:program"); },
                                std::chrono::seconds(30)));
    // Several pictures show that the capture repeats and does not stop after the first.
    ASSERT_TRUE(test::waitUntil([&] { return rig.room->record().capturedFrames >= 3; }, std::chrono::seconds(30)));
    EXPECT_EQ(rig.room->record().capturedSizes.first(), "1280x720");
    ASSERT_TRUE(rig.stopIdle());
    // The stop withdraws the picture track by name; the sound track does not appear in this list.
    EXPECT_EQ(rig.room->record().unpublished, QStringList{"video:program"});
}

TEST(CallClientTest, ProgramReturnWidthsFollowTheAspect)
{
    // The width is the source width times 720 over the height, brought down to an even number.
    // 1440x1080 gives 960 exactly, 1366x768 gives 1280.6 and becomes 1280, and 1080x1920 gives 405
    // and becomes 404.
    const struct {
        int width, height, expected;
    } cases[] = {{1920, 1080, 1280}, {1440, 1080, 960}, {1366, 768, 1280}, {1080, 1920, 404}};
    for (const auto& c : cases)
        EXPECT_EQ(CallProgramPublisher::returnWidth(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

TEST(CallClientTest, AFailedStartShowsWhy)
{
    // Listening on port 0 makes the system pick a free port. Closing it again leaves an address
    // where a connection is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    // An error field in the reply is shown word for word. A message field is not used, so that
    // case and the empty body fall back to the status number. Status 0 marks the unreachable
    // service.
    const struct {
        int status;
        QByteArray body;
        QString message; // empty: the transport's description (unreachable service)
    } cases[] = {
        {403, R"({"error":"x"})", "x"},
        {500, R"({"message":"boom"})", "Server error 500"},
        {401, "", "Server error 401"},
        {0, "", ""},
    };
    for (const auto& c : cases) {
        CallRig rig;
        if (c.status == 0) {
            auto credential = rig.credential();
            credential.serverURL = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
            // A credential passed to start() is used in place of the client's own, which would
            // reach the rig's service.
            rig.client->start(credential);
        } else {
            rig.service.script("/call/rooms", {c.status, c.body});
            rig.client->start();
        }
        ASSERT_TRUE(test::waitUntil([&] { return rig.client->state() == State::error; }, std::chrono::seconds(30)));
        const QString message = rig.client->errorMessage().value_or(QString());
        // The wording comes from the network layer, so the test asks only that there is some text.
        if (c.message.isEmpty())
            EXPECT_FALSE(message.isEmpty());
        else
            EXPECT_EQ(message, c.message);
        EXPECT_EQ(rig.log.count(QStringLiteral("Call kunne ikke starte: ") + message), 1) << c.status;
        EXPECT_EQ(rig.client->roomCode(), std::nullopt);
        // The room request failed, so the start must not have got as far as the media room.
        EXPECT_EQ(rig.room->record().connects, 0);
        // No room name: the stop closes nothing.
        ASSERT_TRUE(rig.stopIdle());
        EXPECT_EQ(rig.service.count("/call/rooms/close"), 0);
        EXPECT_TRUE(rig.logIsClean());
    }
}

// Without a credential nothing is asked of the service: the start has failed by the
// time start() returns, so the caller can tell at once.
TEST(CallClientTest, AStartWithoutACredentialFailsAtOnceAndSendsNothing)
{
    CallRig rig;
    rig.client->start(std::nullopt);
    // The state is read with no wait in between, since the failure must be there when start()
    // returns.
    EXPECT_EQ(rig.client->state(), State::error);
    EXPECT_EQ(rig.client->errorMessage(), QString::fromLatin1(CallService::kNoAccountText));
    // Gives a request sent by mistake time to arrive before the list is checked.
    QTest::qWait(100);
    EXPECT_TRUE(rig.service.requests().empty());
    EXPECT_EQ(rig.room->record().connects, 0);
    ASSERT_TRUE(rig.stopIdle());
    EXPECT_TRUE(rig.service.requests().empty());
}

TEST(CallClientTest, AFailedJoinKeepsTheRoomForTheStopToClose)
{
    CallRig rig;
    // The service answers normally and the join itself fails, so the room already exists at the
    // service when the start ends in error.
    rig.room->setScript({Error{"Room", 1, "Could not reach the media server"}, false, {}, {}});
    EXPECT_FALSE(rig.startLive());
    EXPECT_EQ(rig.client->errorMessage(), "Could not reach the media server");
    // The code and link stay readable in the error state, and the client still knows the room name
    // it needs for the close.
    EXPECT_EQ(rig.client->roomCode(), "ABCD");
    EXPECT_EQ(rig.client->joinURL(), "https://join.example/ABCD");
    // The balance timer is made when a call goes live, so a failed join must not leave one behind.
    EXPECT_EQ(rig.client->findChild<QTimer*>("balanceTimer"), nullptr);
    ASSERT_TRUE(rig.stopIdle());
    ASSERT_EQ(rig.service.count("/call/rooms/close"), 1);
    EXPECT_EQ(rig.service.requests().back().body.value("room").toString(), "rm_1");
    EXPECT_TRUE(rig.room->record().published.isEmpty());
}

TEST(CallClientTest, AStopDuringAStartWinsAtEveryWait)
{
    // The three points where a start waits for somebody else. A stop must win at each of them, and
    // the late answer must not bring the call back to life.
    enum class Wait { roomRequest, tokenRequest, roomJoin };
    for (const Wait wait : {Wait::roomRequest, Wait::tokenRequest, Wait::roomJoin}) {
        SCOPED_TRACE(int(wait));
        CallRig rig;
        AudioCaptureEngine engine;
        rig.client->setAudioEngine(&engine);
        const PixelBufferRef program(test::solidBuffer(1280, 720, 0xff000000));
        rig.client->programFrameProvider = [&] { return program; };
        const QString held = wait == Wait::roomRequest ? "/call/rooms" : "/call/token/studio";
        // The last value holds the reply until release() is called, so the start stays at this
        // point.
        if (wait == Wait::roomRequest)
            rig.service.script(held, {200, R"({"room":"rm_1","code":"ABCD","joinUrl":"j","balanceMinutes":1})", 0, true});
        if (wait == Wait::tokenRequest)
            rig.service.script(held, {200, R"({"url":"wss://m","token":"t"})", 0, true});
        // The second value holds the join open until completeConnect().
        rig.room->setScript({std::nullopt, wait == Wait::roomJoin, {}, {}});

        rig.client->start();
        // The stop must not come before the start has really reached its wait, or the test would
        // prove nothing about that point.
        if (wait == Wait::roomJoin) {
            ASSERT_TRUE(test::waitUntil([&] { return rig.room->hasPendingConnect(); }, std::chrono::seconds(30)));
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return rig.service.heldCount(held) == 1; }, std::chrono::seconds(30)));
        }
        bool stopped = false;
        // Connected before the stop, so that a signal sent during the call to stop() is not
        // missed.
        QObject::connect(rig.client.get(), &AbstractCallClient::stopped, [&] { stopped = true; });
        // While the room request is open the client does not know the room name and could not ask
        // for a close. At the two later points the name is known, so the stop reaches idle without
        // waiting for the held answer.
        if (wait == Wait::roomRequest) {
            // A room the service may still be making is the stop's to close: it waits.
            rig.client->stop();
            QTest::qWait(300);
            EXPECT_FALSE(stopped);
            EXPECT_NE(rig.client->state(), State::idle);
        } else {
            ASSERT_TRUE(rig.stopIdle());
            EXPECT_TRUE(stopped);
        }

        // The start's wait ends only now, after the stop began.
        if (wait == Wait::roomJoin)
            rig.room->completeConnect();
        else
            rig.service.release(held);
        ASSERT_TRUE(test::waitUntil([&] { return stopped; }, std::chrono::seconds(30)));
        // The room is closed once at the service, by whoever knew its name.
        ASSERT_TRUE(test::waitUntil([&] { return rig.service.count("/call/rooms/close") == 1; },
                                    std::chrono::seconds(30)));
        if (wait == Wait::roomJoin) {
            // The join that finished after the stop's leave is left again.
            ASSERT_TRUE(test::waitUntil([&] { return rig.room->record().disconnects == 2; }, std::chrono::seconds(30)));
        }
        // Give a wrongly continued start time to publish.
        QTest::qWait(600);
        rig.settle();
        // These checks come after the pause on purpose: a start that carried on would by now have
        // changed the state, sent a second close or published a track.
        EXPECT_EQ(rig.client->state(), State::idle);
        EXPECT_EQ(rig.client->roomCode(), std::nullopt);
        EXPECT_EQ(rig.service.count("/call/rooms/close"), 1);
        // Logged as it went out, whichever side sent it.
        EXPECT_EQ(rig.log.count(QStringLiteral("Call: beder opkaldstjenesten lukke rummet rm_1")), 1);
        // A stop during the room request must keep the token request from being sent; at the later
        // points it had already gone out.
        EXPECT_EQ(rig.service.count("/call/token/studio"), wait == Wait::roomRequest ? 0 : 1);
        const auto room = rig.room->record();
        EXPECT_FALSE(room.connected);
        EXPECT_EQ(room.connects, wait == Wait::roomJoin ? 1 : 0);
        EXPECT_TRUE(room.published.isEmpty());
        EXPECT_EQ(engine.callReturnSink(), nullptr);
        // The hook for muting guests is set on the engine by a live call, so it must be empty here
        // too.
        EXPECT_FALSE(bool(engine.callGuestMuteChanged));
        EXPECT_EQ(rig.client->findChild<QTimer*>("balanceTimer"), nullptr);
    }
}

TEST(CallClientTest, StoppingReportsEveryGuestBeforeLeavingTheRoom)
{
    CallRig rig;
    std::vector<QString> gone;
    // Starts at -1 so that a callback that never ran cannot pass for zero disconnects.
    int disconnectsWhenReported = -1;
    rig.client->onGuestDisappeared = [&](const std::shared_ptr<CallGuest>& guest) {
        gone.push_back(guest->identity());
        // Each guest overwrites the value and the last one stays. The count does not go down, so 0
        // at the end means 0 for the earlier guests too.
        disconnectsWhenReported = rig.room->record().disconnects;
    };
    ASSERT_TRUE(rig.startLive());
    for (const char* id : {"guest:a", "guest:b", "guest:c"})
        rig.room->participantConnected(id, "Name");
    rig.settle();
    ASSERT_EQ(rig.client->guests().size(), 3u);
    ASSERT_TRUE(rig.stopIdle());
    // Guests are reported in the order in which they joined.
    EXPECT_EQ(gone, (std::vector<QString>{"guest:a", "guest:b", "guest:c"}));
    EXPECT_EQ(disconnectsWhenReported, 0);
    EXPECT_TRUE(rig.client->guests().empty());
    // The highest number of guests outlasts the stop, although the list itself is empty.
    EXPECT_EQ(rig.client->peakGuests(), 3);
}

} // namespace
} // namespace kb
