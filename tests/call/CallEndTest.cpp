// Ending a call through the application state with a real call client over the fake
// service and room: the guests leave the studio, the room is left once and closed at the
// service once, and only then does the state let go of the client. The same for a call
// that failed to start and for one that closes itself when it stands empty.

#include "AppStateTestSupport.h"

#include "call/CallClient.h"
#include "call/fake/FakeCallService.h"
#include "call/fake/FakeMediaRoom.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "support/TestSupport.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace kb {
namespace {

using State = AbstractCallClient::State;

constexpr auto kWait = std::chrono::seconds(30);
const QString kGuest = QStringLiteral("guest:ann");

// The studio's state with calls made over a service and a room that outlive each
// client, so that what a stop sent is still there to read once the client is gone.
struct CallEndRig {
    CallEndRig()
    {
        service.script(QStringLiteral("/call/rooms"),
                       {200, R"({"room":"rm_7","code":"ABCD","joinUrl":"https://join.example/ABCD","balanceMinutes":90})"});
        service.script(QStringLiteral("/call/token/studio"), {200, R"({"url":"wss://media.example","token":"t"})"});
        service.script(QStringLiteral("/call/rooms/close"), {200, R"({"ok":true})"});
        service.script(QStringLiteral("/call/balance"), {200, R"({"balanceMinutes":80})"});
        test::AppStateRigOptions options;
        options.makeCallClient = [this](UserDefaults&) -> std::unique_ptr<AbstractCallClient> {
            CallClient::Options call;
            call.credential = CallCredential{QUrl(service.baseURL()), QStringLiteral("key"), QStringLiteral("device")};
            call.balanceInterval = std::chrono::milliseconds(50);
            call.clock = [this] { return clockSeconds; };
            auto made = std::make_unique<CallClient>(room, call);
            client = made.get();
            return made;
        };
        app = std::make_unique<test::AppStateRig>(options);
    }

    AppState& state() { return *app->state; }

    // Starts the call and waits until it is live or failed.
    State startCall()
    {
        state().startCall();
        const AbstractCallClient* started = state().callClient();
        EXPECT_TRUE(started);
        if (!started)
            return State::idle;
        test::waitUntil([&] { return started->state() != State::connecting; }, kWait);
        return started->state();
    }

    QStringList sourceNames()
    {
        QStringList names;
        for (const auto& source : state().sources())
            names << source->name();
        return names;
    }

    QStringList trackNames()
    {
        QStringList names;
        for (const auto& track : state().audioEngine().tracks())
            names << track->name();
        return names;
    }

    FakeCallService service;
    std::shared_ptr<FakeMediaRoom> room = std::make_shared<FakeMediaRoom>();
    double clockSeconds = 1000;
    QPointer<CallClient> client;
    std::unique_ptr<test::AppStateRig> app;
};

TEST(CallEndTest, EndingALiveCallTakesItsGuestOutOfTheStudioAndClosesTheRoom)
{
    CallEndRig rig;
    AppState& state = rig.state();
    state.addTestPatternSource(320, 180, 25);
    const QStringList sourcesBefore = rig.sourceNames();
    const QStringList tracksBefore = rig.trackNames();

    ASSERT_EQ(rig.startCall(), State::live);
    rig.room->participantConnected(kGuest, QStringLiteral("Ann"));
    rig.room->trackSubscribed(MediaTrackKind::video, kGuest, QStringLiteral("Ann"));
    rig.room->trackSubscribed(MediaTrackKind::audio, kGuest, QStringLiteral("Ann"));
    ASSERT_TRUE(test::waitUntil([&] { return rig.sourceNames().contains(QStringLiteral("Ann")); }, kWait));
    ASSERT_TRUE(test::waitUntil([&] { return rig.trackNames().size() == tracksBefore.size() + 1; }, kWait));

    const QPointer<CallClient> call = rig.client;
    state.stopCall();
    // The call is still the studio's while it leaves the room; a new one cannot start.
    EXPECT_EQ(state.callClient(), call.data());
    state.startCall();
    EXPECT_EQ(state.callClient(), call.data());

    ASSERT_TRUE(test::waitUntil([&] { return state.callClient() == nullptr; }, kWait));
    EXPECT_EQ(rig.sourceNames(), sourcesBefore);
    EXPECT_EQ(rig.trackNames(), tracksBefore);
    const FakeMediaRoom::Record room = rig.room->record();
    EXPECT_EQ(room.disconnects, 1);
    EXPECT_FALSE(room.connected);
    ASSERT_EQ(rig.service.count(QStringLiteral("/call/rooms/close")), 1);
    EXPECT_EQ(rig.service.requests().back().body.value(QStringLiteral("room")).toString(), QStringLiteral("rm_7"));
    EXPECT_EQ(state.cachedCallBalance().balanceMinutes, 90);
    // Released once the stop is over.
    EXPECT_TRUE(test::waitUntil([&] { return call.isNull(); }, kWait));
}

TEST(CallEndTest, EndingACallThatFailedToStartClosesTheRoomItWasGiven)
{
    const struct {
        const char* name;
        std::optional<FakeCallService::Reply> roomReply; // none: the scripted room
        bool roomRefusesConnect;
        int closes;
    } cases[] = {
        {"the room cannot be joined", std::nullopt, true, 1},
        {"the service refuses a room", FakeCallService::Reply{403, R"({"error":"No minutes left"})"}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallEndRig rig;
        if (c.roomReply)
            rig.service.script(QStringLiteral("/call/rooms"), *c.roomReply);
        if (c.roomRefusesConnect) {
            FakeMediaRoom::Script script;
            script.connectError = Error{QStringLiteral("Room"), 1, QStringLiteral("unreachable")};
            rig.room->setScript(script);
        }
        ASSERT_EQ(rig.startCall(), State::error);
        rig.state().stopCall();
        ASSERT_TRUE(test::waitUntil([&] { return rig.state().callClient() == nullptr; }, kWait));
        EXPECT_EQ(rig.service.count(QStringLiteral("/call/rooms/close")), c.closes);
        EXPECT_EQ(rig.room->record().connected, false);
    }
}

TEST(CallEndTest, AnEmptyCallClosesItselfAndItsRoom)
{
    CallEndRig rig;
    AppState& state = rig.state();
    state.settings().setCallAutoCloseMinutes(1);
    ASSERT_EQ(rig.startCall(), State::live);
    rig.clockSeconds += 61;
    ASSERT_TRUE(test::waitUntil([&] { return state.callClient() == nullptr; }, kWait));
    EXPECT_EQ(state.callStatusMessage(), QStringLiteral("Call closed automatically — no guests joined."));
    EXPECT_EQ(rig.room->record().disconnects, 1);
    EXPECT_EQ(rig.service.count(QStringLiteral("/call/rooms/close")), 1);
}

} // namespace
} // namespace kb
