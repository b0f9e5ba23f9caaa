// The quit guard over a real application state and recorder (movies not written): every
// quit path, with and without a recording, the operator's answers, signals, a stop that
// is still closing its files, and a call whose room is closed before the end.

#include "AppStateTestSupport.h"

#include "call/CallClient.h"
#include "call/UnavailableMediaRoom.h"
#include "call/fake/FakeCallService.h"
#include "project/SessionExporter.h"
#include "support/TestSupport.h"
#include "ui/QuitConfirmation.h"
#include "ui/QuitGuard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kb {
namespace {

class ScriptedConfirmation final : public QuitConfirmation {
public:
    bool confirmStopRecordingAndQuit() override
    {
        ++asked;
        return answer ? answer() : false;
    }
    void dismiss() override { ++dismissed; }

    std::function<bool()> answer;
    int asked = 0;
    int dismissed = 0;
};

constexpr const char* kShutdownLine = "Capture stoppet \u2013 appen afslutter";

struct GuardRig {
    explicit GuardRig(test::AppStateRigOptions options = {})
        : rig(std::move(options))
        , guard(confirmation, [this] { terminations.push_back({shutdownLines(), sessionClosed()}); })
    {
        rig.state->setUp();
        rig.state->addTestPatternSource(320, 180, 25);
    }

    int shutdownLines() const { return int(log.lines().count(QString::fromUtf8(kShutdownLine))); }
    bool sessionClosed() const
    {
        const QString folder = rig.state->recorder().sessionFolderPath();
        return !folder.isEmpty() &&
               QFileInfo::exists(QDir(folder).filePath(QString::fromLatin1(SessionExporter::kInfoFileName)));
    }
    bool terminated() { return test::waitUntil([&] { return !terminations.empty(); }, std::chrono::seconds(30)); }

    // What the application saw at the moment it was told to end.
    struct Termination {
        int shutdownLines;
        bool sessionClosed;
    };

    test::LogLines log;
    test::AppStateRig rig;
    ScriptedConfirmation confirmation;
    std::vector<Termination> terminations;
    QuitGuard guard;
};

using Reply = QuitGuard::Reply;
using Trigger = QuitGuard::Trigger;

struct QuitCase {
    const char* name;
    Trigger trigger;
    bool stateKnown;
    bool recording;
    bool confirm;
    Reply reply;
    int asked;
    bool ends;
};

TEST(QuitGuardTest, EveryQuitPathWithAndWithoutARecording)
{
    const std::vector<QuitCase> cases{
        {"menu before the window showed", Trigger::menu, false, false, false, Reply::terminateNow, 0, true},
        {"signal before the window showed", Trigger::signal, false, false, false, Reply::terminateNow, 0, true},
        {"menu, idle", Trigger::menu, true, false, false, Reply::terminateNow, 0, true},
        {"window close, idle", Trigger::windowClose, true, false, false, Reply::terminateNow, 0, true},
        {"automation, idle", Trigger::automation, true, false, false, Reply::terminateNow, 0, true},
        {"signal, idle", Trigger::signal, true, false, false, Reply::terminateNow, 0, true},
        {"menu, recording, Cancel", Trigger::menu, true, true, false, Reply::cancel, 1, false},
        {"window close, recording, Cancel", Trigger::windowClose, true, true, false, Reply::cancel, 1, false},
        {"automation, recording, Cancel", Trigger::automation, true, true, false, Reply::cancel, 1, false},
        {"menu, recording, Stop and Quit", Trigger::menu, true, true, true, Reply::terminateLater, 1, true},
        {"window close, recording, Stop and Quit", Trigger::windowClose, true, true, true, Reply::terminateLater, 1,
         true},
        {"automation, recording, Stop and Quit", Trigger::automation, true, true, true, Reply::terminateLater, 1, true},
        {"signal, recording: no question", Trigger::signal, true, true, false, Reply::terminateLater, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardRig rig;
        if (c.stateKnown)
            rig.guard.setAppState(rig.rig.state.get());
        if (c.recording) {
            ASSERT_TRUE(rig.rig.startRecording());
        }
        rig.confirmation.answer = [&] { return c.confirm; };

        EXPECT_EQ(rig.guard.requestQuit(c.trigger), c.reply);
        EXPECT_EQ(rig.confirmation.asked, c.asked);
        if (!c.ends) {
            test::flushEvents();
            EXPECT_TRUE(rig.terminations.empty());
            EXPECT_TRUE(rig.rig.state->recorder().isRecording()) << "the recording goes on";
            EXPECT_FALSE(rig.guard.isEnding());
            continue;
        }
        ASSERT_TRUE(rig.terminated());
        ASSERT_EQ(rig.terminations.size(), 1u);
        // Shutdown runs once before the end, except when the state was never known.
        EXPECT_EQ(rig.terminations[0].shutdownLines, c.stateKnown ? 1 : 0);
        if (c.recording) {
            EXPECT_TRUE(rig.terminations[0].sessionClosed) << "every file closed before the end";
        }
        EXPECT_TRUE(rig.guard.isEnding());
    }
}

TEST(QuitGuardTest, ACancelledQuitAsksAgainNextTime)
{
    GuardRig rig;
    rig.guard.setAppState(rig.rig.state.get());
    ASSERT_TRUE(rig.rig.startRecording());
    EXPECT_EQ(rig.guard.requestQuit(Trigger::menu), Reply::cancel);
    rig.confirmation.answer = [] { return true; };
    EXPECT_EQ(rig.guard.requestQuit(Trigger::menu), Reply::terminateLater);
    EXPECT_EQ(rig.confirmation.asked, 2);
    ASSERT_TRUE(rig.terminated());
    EXPECT_TRUE(rig.terminations[0].sessionClosed);
}

// SIGTERM while the alert waits for an answer: the alert closes, the recording stops
// gracefully, and the application ends once, after its files are closed.
TEST(QuitGuardTest, SignalWhileTheAlertIsOpenStopsAndQuits)
{
    GuardRig rig;
    rig.guard.setAppState(rig.rig.state.get());
    ASSERT_TRUE(rig.rig.startRecording());
    std::optional<Reply> signalReply;
    rig.confirmation.answer = [&] {
        signalReply = rig.guard.requestQuit(Trigger::signal);
        return false; // what a dismissed alert answers
    };
    EXPECT_EQ(rig.guard.requestQuit(Trigger::menu), Reply::terminateLater);
    EXPECT_EQ(signalReply, Reply::terminateLater);
    EXPECT_EQ(rig.confirmation.dismissed, 1);
    EXPECT_FALSE(rig.rig.state->recorder().isRecording());
    ASSERT_TRUE(rig.terminated());
    test::flushEvents();
    ASSERT_EQ(rig.terminations.size(), 1u);
    EXPECT_EQ(rig.terminations[0].shutdownLines, 1);
    EXPECT_TRUE(rig.terminations[0].sessionClosed);
}

// The operator stops the recording and quits at once: isRecording() is already false, but
// the quit waits until the session is finalised instead of cutting it off.
TEST(QuitGuardTest, QuitWhileAStopIsStillClosingFilesWaitsForIt)
{
    GuardRig rig;
    rig.guard.setAppState(rig.rig.state.get());
    ASSERT_TRUE(rig.rig.startRecording());
    rig.rig.state->toggleRecording();
    ASSERT_FALSE(rig.rig.state->recorder().isRecording());
    ASSERT_TRUE(rig.rig.state->recorder().isClosingFiles());

    EXPECT_EQ(rig.guard.requestQuit(Trigger::menu), Reply::terminateLater);
    EXPECT_EQ(rig.confirmation.asked, 0);
    ASSERT_TRUE(rig.terminated());
    EXPECT_TRUE(rig.terminations[0].sessionClosed);
    EXPECT_EQ(rig.terminations[0].shutdownLines, 1);
}

TEST(QuitGuardTest, RequestsWhileWaitingChangeNothing)
{
    GuardRig rig;
    rig.guard.setAppState(rig.rig.state.get());
    int started = 0;
    QObject::connect(&rig.guard, &QuitGuard::quitStarted, [&] { ++started; });
    ASSERT_TRUE(rig.rig.startRecording());
    EXPECT_EQ(rig.guard.requestQuit(Trigger::signal), Reply::terminateLater);
    EXPECT_EQ(rig.guard.requestQuit(Trigger::menu), Reply::terminateLater);
    EXPECT_EQ(rig.guard.requestQuit(Trigger::signal), Reply::terminateLater);
    EXPECT_EQ(rig.confirmation.asked, 0);
    ASSERT_TRUE(rig.terminated());
    test::flushEvents();
    EXPECT_EQ(rig.terminations.size(), 1u);
    EXPECT_EQ(rig.shutdownLines(), 1);
    EXPECT_EQ(started, 1);
    // Once ended, a late request neither shuts down again nor waits.
    EXPECT_EQ(rig.guard.requestQuit(Trigger::windowClose), Reply::terminateNow);
    EXPECT_EQ(rig.shutdownLines(), 1);
}

// A call open at quit (here one that failed to start, holding the room the service
// made): the room is closed at the service before the state shuts down and the
// application ends, whatever the trigger. A service that does not answer holds the end
// up for AppState::kCallEndAtQuitMilliseconds at most.
TEST(QuitGuardTest, AQuitClosesTheCallsRoomBeforeItEnds)
{
    const struct {
        const char* name;
        Trigger trigger;
        bool serviceAnswers;
    } cases[] = {
        {"menu, the service answers", Trigger::menu, true},
        {"signal, the service answers", Trigger::signal, true},
        {"window close, the service is silent", Trigger::windowClose, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCallService service;
        service.script(QStringLiteral("/call/rooms"),
                       {200, R"({"room":"r1","code":"C-1","joinUrl":"https://x/j/C-1","balanceMinutes":42})"});
        service.script(QStringLiteral("/call/token/studio"), {200, R"({"url":"wss://media.example/","token":"tok"})"});
        service.script(QStringLiteral("/call/rooms/close"), {200, R"({"ok":true})", 300, !c.serviceAnswers});
        test::AppStateRigOptions options;
        options.makeCallClient = [&service](UserDefaults&) -> std::unique_ptr<AbstractCallClient> {
            CallClient::Options call;
            call.credential = CallCredential{QUrl(service.baseURL()), QStringLiteral("key"), QStringLiteral("device")};
            return std::make_unique<CallClient>(std::make_shared<UnavailableMediaRoom>(), call);
        };
        GuardRig rig(std::move(options));
        rig.guard.setAppState(rig.rig.state.get());
        AppState& state = *rig.rig.state;
        state.startCall();
        ASSERT_TRUE(test::waitUntil([&] { return state.callClient()->state() == AbstractCallClient::State::error; },
                                    std::chrono::seconds(30)));

        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(rig.guard.requestQuit(c.trigger), Reply::terminateLater);
        EXPECT_TRUE(rig.guard.isEnding());
        EXPECT_TRUE(rig.terminations.empty());
        // A second request meanwhile waits for the same end.
        EXPECT_EQ(rig.guard.requestQuit(Trigger::signal), Reply::terminateLater);
        ASSERT_TRUE(rig.terminated());
        EXPECT_EQ(service.count(QStringLiteral("/call/rooms/close")), 1);
        ASSERT_EQ(rig.terminations.size(), 1u);
        EXPECT_EQ(rig.terminations[0].shutdownLines, 1);
        if (c.serviceAnswers) {
            EXPECT_EQ(state.callClient(), nullptr) << "the call ended before the application";
        } else {
            // A coarse timer may fire up to 5 % early.
            EXPECT_GE(clock.elapsed(), AppState::kCallEndAtQuitMilliseconds * 9 / 10);
            EXPECT_TRUE(rig.log.contains(QStringLiteral("Opkaldet nåede ikke at slutte")));
        }
    }
}

} // namespace
} // namespace kb
