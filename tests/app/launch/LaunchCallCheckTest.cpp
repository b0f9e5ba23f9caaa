// The call check over a real application state with call clients of the test's own:
// its cycles, the kick and the release from hold, the recording variant's listing, and
// the ends without a call.

#include "LaunchHarness.h"

#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "capture/video/VideoSource.h"

#include <QFile>
#include <QTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kb {
namespace {

// A call whose roster the test writes. start() goes to `startState`, straight away or,
// with a delay, after `settleAfter` of connecting; a kick takes the guest out of the
// roster.
class RosterCallClient final : public AbstractCallClient {
public:
    void start() override
    {
        if (!settleAfter) {
            settle();
            return;
        }
        setState(State::connecting);
        QTimer::singleShot(*settleAfter, this, &RosterCallClient::settle);
    }
    void settle()
    {
        setState(startState);
        setRoomCode(roomCode);
        if (startState == State::error)
            setErrorMessage(QStringLiteral("No call\naccount"));
    }
    void stop() override
    {
        setState(State::idle);
        emit stopped();
    }
    std::int64_t balanceMinutes() const override { return balance; }
    std::vector<GuestRow> guestRows() const override { return rows; }
    void kickGuest(const QString& identity) override
    {
        kicks.push_back(identity);
        std::erase_if(rows, [&](const GuestRow& row) { return row.id == identity; });
    }
    State startState = State::live;
    std::optional<std::chrono::milliseconds> settleAfter;
    std::optional<QString> roomCode = QStringLiteral("K7Q2");
    std::int64_t balance = 42;
    std::vector<GuestRow> rows;
    QStringList kicks;
};

struct CallHarness {
    explicit CallHarness(QStringList arguments, std::function<void(RosterCallClient&)> prepare = {})
        : harness(std::move(arguments), options(std::move(prepare)))
    {
    }
    test::AppStateRigOptions options(std::function<void(RosterCallClient&)> prepare)
    {
        test::AppStateRigOptions rigOptions;
        rigOptions.makeCallClient = [this, prepare](UserDefaults&) -> std::unique_ptr<AbstractCallClient> {
            auto made = std::make_unique<RosterCallClient>();
            if (prepare)
                prepare(*made);
            client = made.get();
            return made;
        };
        return rigOptions;
    }
    QStringList linesStartingWith(const QString& prefix) const
    {
        QStringList found;
        for (const QString& line : harness.lineTexts()) {
            if (line.startsWith(prefix))
                found.push_back(line);
        }
        return found;
    }
    RosterCallClient* client = nullptr;
    test::Harness harness;
};

AbstractCallClient::GuestRow guestRow(const char* id, const char* name, bool held = false)
{
    AbstractCallClient::GuestRow row;
    row.id = QString::fromLatin1(id);
    row.name = QString::fromUtf8(name);
    row.hasVideo = true;
    row.hasAudio = true;
    row.held = held;
    row.qualityCode = 3;
    return row;
}

// Forty cycles three seconds apart; with "--call-kick" and a guest from the start exactly
// one kick, in cycle 6, of the first guest; names from outside cannot break a line.
TEST(LaunchCallCheckTest, FortyCyclesAndOneKick)
{
    CallHarness call({QStringLiteral("--call-qc"), QStringLiteral("--call-kick")}, [](RosterCallClient& client) {
        client.rows = {guestRow("guest:1", "Ann\nCALL-QC: forged"), guestRow("guest:2", "Bo")};
    });
    ASSERT_TRUE(call.harness.run());
    const QStringList lines = call.harness.lineTexts();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front(), QStringLiteral("CALL-QC: state=live code=K7Q2 hold=false balance=42"));
    const QStringList reports = call.linesStartingWith(QStringLiteral("CALL-QC: state=live guests="));
    EXPECT_EQ(reports.size(), 40);
    EXPECT_EQ(reports.front(), QStringLiteral("CALL-QC: state=live guests=2 [Ann CALL-QC: forged[v:true a:true "
                                              "held:false camM:false micM:false q:3], Bo[v:true a:true held:false "
                                              "camM:false micM:false q:3]] sources=0 callTracks=[] sync=[] balance=42"));
    const QStringList kicks = call.linesStartingWith(QStringLiteral("CALL-QC: AUTO-KICK"));
    ASSERT_EQ(kicks, QStringList{QStringLiteral("CALL-QC: AUTO-KICK gæst Ann CALL-QC: forged (guest:1)")});
    // Cycles 0 to 5 report first: the kick comes after six reports.
    EXPECT_EQ(lines.indexOf(kicks.front()), 1 + 6);
    EXPECT_EQ(call.client->kicks, QStringList{QStringLiteral("guest:1")});
    EXPECT_TRUE(reports.back().contains(QLatin1String("guests=1 [Bo[")));

    QStringList waits;
    for (const QString& event : call.harness.events)
        waits.push_back(event.section(QLatin1Char(' '), 0, 1));
    EXPECT_EQ(waits.size(), 41);
    EXPECT_EQ(waits.count(QStringLiteral("wait 3")), 40);
    EXPECT_EQ(call.harness.events.count(QStringLiteral("quit")), 0) << "the check never quits";
    EXPECT_TRUE(call.harness.rig.state->callClient()) << "nor closes the call";
    EXPECT_TRUE(call.harness.rig.state->settings().callEnabled());
}

// "--call-hold": the held guest is released once its mixer track exists (here from
// cycle 5 on), by unmuting that track; a guest that joined later stays held.
TEST(LaunchCallCheckTest, ReleaseWaitsForTheGuestsTrack)
{
    CallHarness call({QStringLiteral("--call-qc"), QStringLiteral("--call-hold")}, [](RosterCallClient& client) {
        client.rows = {guestRow("guest:1", "Ann", true)};
    });
    AudioCaptureEngine& engine = call.harness.rig.state->audioEngine();
    int waitsSeen = 0;
    call.harness.sleeper->beforeWait = [&](double) {
        // The wait before cycle 5 (after the first wait and those of cycles 0 to 4): the
        // guest's strip appears, muted (held).
        if (++waitsSeen == 2 + 5) {
            engine.addTrack(1);
            engine.tracks().back()->setInput(AudioInputSelection{QStringLiteral("call:guest:1"), 0});
            engine.tracks().back()->setIsMuted(true);
        }
    };
    ASSERT_TRUE(call.harness.run());
    const QStringList lines = call.harness.lineTexts();
    EXPECT_EQ(lines.front(), QStringLiteral("CALL-QC: state=live code=K7Q2 hold=true balance=42"));
    const QStringList releases = call.linesStartingWith(QStringLiteral("CALL-QC: AUTO-UNMUTE"));
    ASSERT_EQ(releases, QStringList{QStringLiteral("CALL-QC: AUTO-UNMUTE (mixer) gæst Ann")});
    EXPECT_EQ(lines.indexOf(releases.front()), 1 + 5) << "after the reports of cycles 0 to 4";
    EXPECT_FALSE(engine.tracks().back()->isMuted());
    const QString report = lines.at(1 + 5 + 1);
    EXPECT_TRUE(report.contains(QRegularExpression(QStringLiteral("callTracks=\\[Track \\d+\\[res:(\\d+|nil) "
                                                                   "armed:(true|false) muted:false\\]\\]"))))
        << report.toStdString();
    EXPECT_TRUE(call.harness.rig.state->settings().callHoldGuests());
}

// "--call-record": the recording starts before the call (line 1 first), 23 reports, the
// stop, then the movie and WAV files of the newest session folder, sub-folders and
// capital extensions included, sizes in whole KB.
TEST(LaunchCallCheckTest, RecordingVariantReportsTwentyThreeCyclesAndListsTheFiles)
{
    CallHarness call({QStringLiteral("--call-record"), QStringLiteral("--call-qc")});
    AppState& state = *call.harness.rig.state;
    call.harness.sleeper->beforeWait = [&](double) {
        const QString folder = state.recorder().sessionFolderPath();
        if (!state.recorder().isRecording() || folder.isEmpty() || QFile::exists(folder + "/Extra/CLIP.WAV"))
            return;
        QDir(folder).mkpath(QStringLiteral("Extra"));
        QFile small(folder + "/Extra/CLIP.WAV");
        ASSERT_TRUE(small.open(QIODevice::WriteOnly));
        small.write(QByteArray(1000, 'x'));
        QFile large(folder + "/Extra/take.mp4");
        ASSERT_TRUE(large.open(QIODevice::WriteOnly));
        large.write(QByteArray(5000, 'x'));
        QFile(folder + "/Extra/notes.txt").open(QIODevice::WriteOnly);
    };
    ASSERT_TRUE(call.harness.run());
    const QStringList lines = call.harness.lineTexts();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("CALL-QC: optagelse startet=true"));
    EXPECT_TRUE(lines[1].startsWith(QLatin1String("CALL-QC: state=live code=")));
    EXPECT_EQ(call.linesStartingWith(QStringLiteral("CALL-QC: state=live guests=")).size(), 23);
    const QStringList files = call.linesStartingWith(QStringLiteral("CALL-QC-REC: "));
    EXPECT_TRUE(files.contains(QStringLiteral("CALL-QC-REC: CLIP.WAV (0 KB)"))) << files.join('\n').toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("CALL-QC-REC: take.mp4 (4 KB)")));
    EXPECT_FALSE(files.join(' ').contains(QLatin1String("notes.txt")));
    EXPECT_EQ(lines.mid(lines.size() - files.size()), files) << "the listing ends the check";
    EXPECT_FALSE(state.recorder().isRecording());
    ASSERT_FALSE(state.sources().empty()) << "a test pattern was added to record";
    EXPECT_EQ(state.sources().front()->name(), QStringLiteral("Test Source 1"));
}

// No call: without a call service, or with one that makes no client (no account), line
// 2 says why and the check ends; the application goes on.
TEST(LaunchCallCheckTest, WithoutACallServiceOrAccountLineTwoSaysWhyAndEndsTheCheck)
{
    const struct {
        const char* name;
        bool service;
        const char* why;
    } cases[] = {
        {"no call service", false, AppState::kNoCallServiceText},
        {"no account", true, AppState::kNoCallAccountText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppStateRigOptions options;
        options.callService = c.service;
        if (c.service)
            options.makeCallClient = [](UserDefaults&) -> std::unique_ptr<AbstractCallClient> { return nullptr; };
        test::Harness harness({QStringLiteral("--call-qc"), QStringLiteral("--tilfoej-testmoenster")},
                              std::move(options));
        ASSERT_TRUE(harness.run());
        EXPECT_EQ(harness.lineTexts(), QStringList{QStringLiteral("CALL-QC: klienten blev ikke oprettet (auth?) msg=")
                                                   + QString::fromUtf8(c.why)});
        EXPECT_EQ(harness.events.size(), 1) << "no cycle";
        EXPECT_EQ(harness.rig.state->sources().size(), 1u) << "the later options still run";
    }
}

// The start is awaited: a call that connects for a while reports where it ended, live
// with its room code or failed, never "connecting".
TEST(LaunchCallCheckTest, TheFirstLineWaitsUntilTheStartHasSettled)
{
    for (const auto end : {AbstractCallClient::State::live, AbstractCallClient::State::error}) {
        SCOPED_TRACE(int(end));
        CallHarness call({QStringLiteral("--call-qc")}, [end](RosterCallClient& client) {
            client.startState = end;
            client.settleAfter = std::chrono::milliseconds(300);
        });
        ASSERT_TRUE(call.harness.run());
        const QStringList lines = call.harness.lineTexts();
        ASSERT_EQ(lines.size(), 41);
        EXPECT_EQ(lines.front(), end == AbstractCallClient::State::live
                                     ? QStringLiteral("CALL-QC: state=live code=K7Q2 hold=false balance=42")
                                     : QStringLiteral("CALL-QC: state=error code=K7Q2 hold=false balance=42"));
        EXPECT_FALSE(lines.join('\n').contains(QLatin1String("connecting")));
    }
}

// A client that failed as it started is a call all the same: its error
// state is reported before the cycles and in each of the forty.
TEST(LaunchCallCheckTest, ACallThatFailedAsItStartedIsReportedForFortyCycles)
{
    CallHarness call({QStringLiteral("--call-qc")}, [](RosterCallClient& client) {
        client.startState = AbstractCallClient::State::error;
        client.roomCode.reset();
    });
    ASSERT_TRUE(call.harness.run());
    const QStringList lines = call.harness.lineTexts();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front(), QStringLiteral("CALL-QC: state=error code=- hold=false balance=42"));
    EXPECT_EQ(call.linesStartingWith(QStringLiteral("CALL-QC: state=error guests=0 [] sources=0 callTracks=[] sync=[] "
                                                    "balance=42"))
                  .size(),
              40);
    EXPECT_EQ(lines.size(), 41);
    EXPECT_EQ(call.harness.events.count(QStringLiteral("quit")), 0);
    EXPECT_TRUE(call.harness.rig.state->callClient()) << "the check does not close the call";
}

// A call stopped during the cycles: the check goes on and reports it as a stopped call.
TEST(LaunchCallCheckTest, CallStoppedDuringTheCyclesIsReportedIdle)
{
    CallHarness call({QStringLiteral("--call-qc")}, [](RosterCallClient& client) { client.roomCode.reset(); });
    int waitsSeen = 0;
    call.harness.sleeper->beforeWait = [&](double) {
        if (++waitsSeen == 3)
            call.harness.rig.state->stopCall();
    };
    ASSERT_TRUE(call.harness.run());
    const QStringList lines = call.harness.lineTexts();
    EXPECT_EQ(lines.front(), QStringLiteral("CALL-QC: state=live code=- hold=false balance=42"));
    EXPECT_EQ(call.linesStartingWith(QStringLiteral("CALL-QC: state=idle guests=0 [] sources=0 callTracks=[] sync=[] "
                                                    "balance=42"))
                  .size(),
              39);
}

} // namespace
} // namespace kb
