// The session player's logic over a scripted media player: loading and its failures,
// what it publishes of the record, seeks, marker jumps, play and pause, the player's
// events, and stop.

#include "FakeMediaPlayer.h"
#include "playback/SessionPlayer.h"
#include "recording/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace kb {
namespace {

using test::FakeMediaPlayers;

// The path is relative to the session folder. The record names the movie by it and
// Sessions::folder creates the file at the same place, so the two have to stay in step; the
// "Program file missing" message below spells it out as well.
constexpr const char* kProgramFile = "Program/Program.mov";

SessionManifest::Marker marker(double offset, const char* name)
{
    return {offset, name, "green"};
}

// Passing std::nullopt as the duration gives a session whose length is unknown until the media
// player reports one. No frame rate is set here; a test that needs one sets timelineFPS on the
// result.
SessionManifest record(std::optional<double> duration, std::vector<SessionManifest::Marker> markers = {},
                       std::vector<double> syncs = {})
{
    SessionManifest r;
    r.sessionName = "Morning Show";
    r.programTrack = SessionManifest::VideoTrack{"Program", kProgramFile};
    r.durationSeconds = duration;
    r.markers = std::move(markers);
    r.syncMarkers = std::move(syncs);
    return r;
}

// Session folders in a temporary folder of their own.
struct Sessions {
    // QTemporaryDir removes the folder and its contents when it goes, so session paths are good
    // only as long as this object lives.
    QTemporaryDir root;

    // A folder holding `bytes` as its "session.json" (none when empty) and, when asked, an
    // empty program movie where the record names it.
    QString folder(const QString& name, const std::string& bytes, bool programFile = true) const
    {
        // A trailing slash in `name` survives into the returned path; the "Escaping/" case relies
        // on that.
        const QString path = root.filePath(name);
        // Creates the session folder and its Program folder in one go. Neither std::ofstream nor
        // QFile creates missing folders, so both writes below depend on this.
        QDir().mkpath(path + QStringLiteral("/Program"));
        // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
        // before a test loads the folder.
        if (!bytes.empty())
            std::ofstream(QFile::encodeName(path + QStringLiteral("/session.json")).toStdString()) << bytes;
        // Opening for writing is enough to create the file. It can stay empty because the scripted
        // player never reads it.
        if (programFile)
            QFile(path + QStringLiteral("/") + QString::fromLatin1(kProgramFile)).open(QIODevice::WriteOnly);
        return path;
    }
    QString folder(const QString& name, const SessionManifest& r, bool programFile = true) const
    {
        // Goes through the real encoder, so a load reads back what SessionManifest itself writes.
        return folder(name, r.encode().value(), programFile);
    }
};

struct Rig {
    // Has to be declared before `player`: the factory captures a pointer to this object, so it
    // must be built first and destroyed last. For the same reason a Rig must not be copied or
    // moved.
    FakeMediaPlayers players;
    SessionPlayer player{players.factory()};
    Sessions sessions;

    // Loads a 60-second session with these points and puts the position at `position`.
    void loadAt(double position, std::vector<SessionManifest::Marker> markers, std::vector<double> syncs)
    {
        // A load starts playing at 0, so the session is playing when this helper returns.
        player.load(sessions.folder(QStringLiteral("S"), record(60.0, std::move(markers), std::move(syncs))));
        ASSERT_TRUE(player.isActive());
        // The seek sets the scripted position too. `position` has to lie within 0 to 60, since
        // seeks are clamped to the length. Clearing the calls afterwards removes the open, play
        // and seek of this preparation.
        player.seek(position);
        players.last().calls.clear();
    }
};

// Runs one operation per case on a fresh Rig, then compares the position, the seek sent to the
// media player and the play state.
TEST(SessionPlayerTest, SeeksJumpsAndPlayFollowTheirRules)
{
    enum class Op { forward, backward, seek, togglePlay };
    struct Case {
        const char* name;
        std::vector<SessionManifest::Marker> markers;
        std::vector<double> syncs;
        double start;
        bool playing;
        Op op;
        double argument; // the seek's target
        // Serves twice: as the position to end at and as the target of the seek looked for in the
        // calls.
        double expected;
        bool expectSeek;
        bool expectPlaying;
    };
    // From 10, the point at 10.2 is only 0.2 away and is passed over for 12; going backward, 9.8
    // is passed over for 5. The directions differ when no point is left: forward stays at 10,
    // backward goes to 0, but only if the session has points at all. Seeks are clamped to the 60
    // seconds, so -3 becomes 0 and 75 becomes 60.
    const std::vector<Case> cases{
        {"forward skips a point within 0.3 s", {marker(10.2, "a")}, {12}, 10, true, Op::forward, 0, 12, true, true},
        {"forward with nothing beyond the margin stays", {marker(10.2, "a"), marker(5, "b")}, {}, 10, true,
         Op::forward, 0, 10, false, true},
        {"backward skips a point within 0.3 s", {marker(9.8, "a")}, {5}, 10, true, Op::backward, 0, 5, true, true},
        {"backward with nothing before goes to 0", {}, {9.8}, 10, false, Op::backward, 0, 0, true, false},
        {"forward without points does nothing", {}, {}, 10, true, Op::forward, 0, 10, false, true},
        {"backward without points does nothing", {}, {}, 10, true, Op::backward, 0, 10, false, true},
        {"sync points out of order, forward", {}, {12, 3, 8}, 10, true, Op::forward, 0, 12, true, true},
        {"sync points out of order, backward", {}, {12, 3, 8}, 10, true, Op::backward, 0, 8, true, true},
        {"markers and sync points together", {marker(20, "late"), marker(11, "soon")}, {10.5, 15}, 10, true,
         Op::forward, 0, 10.5, true, true},
        {"seek before the start", {}, {}, 10, true, Op::seek, -3, 0, true, true},
        {"seek beyond the end", {}, {}, 10, true, Op::seek, 75, 60, true, true},
        {"seek to not-a-number", {}, {}, 10, true, Op::seek, std::nan(""), 0, true, true},
        {"play at the end starts again", {}, {}, 60, false, Op::togglePlay, 0, 0, true, true},
        {"play 0.04 s before the end starts again", {}, {}, 59.96, false, Op::togglePlay, 0, 0, true, true},
        {"play earlier resumes in place", {}, {}, 30, false, Op::togglePlay, 0, 30, false, true},
        {"pause stays in place", {}, {}, 59.99, true, Op::togglePlay, 0, 59.99, false, false},
        {"jumps keep pausing", {marker(30, "a")}, {}, 10, false, Op::forward, 0, 30, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.loadAt(c.start, c.markers, c.syncs);
        // The session is playing after loadAt, so one toggle pauses it. This holds at 60 too,
        // because the restart at the end applies only when starting to play, not when pausing.
        if (!c.playing)
            rig.player.togglePlay();
        // Drops the "pause" of the toggle above, leaving only what the operation under test does.
        rig.players.last().calls.clear();
        switch (c.op) {
        case Op::forward:
            rig.player.jumpToMarker(1);
            break;
        case Op::backward:
            rig.player.jumpToMarker(-1);
            break;
        case Op::seek:
            rig.player.seek(c.argument);
            break;
        case Op::togglePlay:
            rig.player.togglePlay();
            break;
        }
        // No event loop runs between the operation and this check, so a seek has to show in the
        // position at once.
        EXPECT_DOUBLE_EQ(rig.player.currentSeconds(), c.expected);
        const QStringList& calls = rig.players.last().calls;
        // QString::arg formats the number here just as in the fake, so 10.5 gives "seek 10.5" on
        // both sides. QStringList::contains compares whole entries, so "seek 1" would not match
        // "seek 10".
        EXPECT_EQ(calls.contains(QStringLiteral("seek %1").arg(c.expected)), c.expectSeek) << calls.join(u',').toStdString();
        EXPECT_EQ(rig.player.isPlaying(), c.expectPlaying);
        // The sync points stay published in the record's order, such as 12, 3, 8, although jumps
        // pick the nearest one by time.
        EXPECT_EQ(rig.player.syncOffsets(), c.syncs);
    }
}

// Without a length the upper limit for seeks is 0, so 12 lands at 0. Once the movie reports 30
// seconds, the same seek lands at 12.
TEST(SessionPlayerTest, SeeksLandAtZeroWhileTheLengthIsUnknown)
{
    Rig rig;
    rig.player.load(rig.sessions.folder(QStringLiteral("S"), record(std::nullopt)));
    rig.player.seek(12);
    EXPECT_EQ(rig.player.currentSeconds(), 0);
    rig.players.last().events.durationKnown(30);
    EXPECT_EQ(rig.player.durationSeconds(), 30);
    rig.player.seek(12);
    EXPECT_EQ(rig.player.currentSeconds(), 12);
}

TEST(SessionPlayerTest, FailedLoadsLeaveThePlayerIdleWithTheirMessage)
{
    Sessions sessions;
    SessionManifest noProgram = record(10);
    noProgram.programTrack.reset();
    SessionManifest escaping = record(10);
    // Climbs out of the session folder to the x.mov created next to it. As that file exists, the
    // refusal must come from the path and not from a missing file.
    escaping.programTrack->fileName = "../x.mov";
    QFile(sessions.root.filePath(QStringLiteral("x.mov"))).open(QIODevice::WriteOnly); // exists, but outside
    struct Case {
        QString folder;
        QString message;
    };
    // Empty bytes mean that no session.json is written, while the second case has one that breaks
    // off in the middle. The message names the folder without its path, and without the trailing
    // slash that "Escaping/" brings along.
    const std::vector<Case> cases{
        {sessions.folder(QStringLiteral("Empty"), std::string()), QStringLiteral("Cannot read session.json in Empty")},
        {sessions.folder(QStringLiteral("Corrupt"), std::string("{\"sessionName\": ")),
         QStringLiteral("Cannot read session.json in Corrupt")},
        {sessions.folder(QStringLiteral("Escaping/"), escaping), QStringLiteral("Cannot read session.json in Escaping")},
        {sessions.folder(QStringLiteral("NoProgram"), noProgram), QStringLiteral("The session has no program file")},
        {sessions.folder(QStringLiteral("Deleted"), record(10), false),
         QStringLiteral("Program file missing: Program/Program.mov")},
    };

    FakeMediaPlayers players;
    SessionPlayer player(players.factory());
    // Starts from a playing session, so the first failure also has to take down a live player.
    player.load(sessions.folder(QStringLiteral("Good"), record(10)));
    ASSERT_TRUE(player.isActive());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        QSignalSpy errors(&player, &SessionPlayer::lastErrorChanged);
        player.load(c.folder);
        EXPECT_EQ(player.lastError(), std::optional(c.message));
        EXPECT_FALSE(player.isActive());
        EXPECT_FALSE(player.hasPlayer());
        EXPECT_FALSE(player.isPlaying());
        // Failed loads make no new player, so this stays the script of the good session in every
        // round.
        EXPECT_TRUE(players.last().destroyed);
        // What the last session left: its name and rate stay.
        EXPECT_EQ(player.sessionName(), QStringLiteral("Morning Show"));
        // Each message differs from the one before, so exactly one change is due. Clearing the
        // error before setting the new one would count as two.
        EXPECT_EQ(errors.count(), 1);
    }
    // Failures are found before the factory is called: the one player is that of the good session.
    EXPECT_EQ(players.made.size(), 1u);

    player.load(sessions.folder(QStringLiteral("Good"), record(10)));
    EXPECT_TRUE(player.isActive());
    EXPECT_EQ(player.lastError(), std::nullopt);
}

TEST(SessionPlayerTest, ALoadPublishesTheRecordAndPlaysFromTheStart)
{
    test::LogCapture log;
    Rig rig;
    // The markers are out of order with two at 9, which shows that sorting by time keeps equal
    // offsets in the record's order. The sync points 7, 2 are expected back unsorted.
    SessionManifest r = record(42.5, {marker(9, "first at 9"), marker(3, "three"), marker(9, "second at 9")}, {7, 2});
    r.timelineFPS = 30;
    const QString folder = rig.sessions.folder(QStringLiteral("Morning Show_2024-05-01T0800"), r);
    QSignalSpy active(&rig.player, &SessionPlayback::isActiveChanged);
    QSignalSpy playing(&rig.player, &SessionPlayback::isPlayingChanged);
    QSignalSpy session(&rig.player, &SessionPlayback::sessionChanged);

    rig.player.load(folder);
    EXPECT_TRUE(rig.player.isActive());
    EXPECT_TRUE(rig.player.hasPlayer());
    EXPECT_EQ(rig.player.folder(), folder);
    EXPECT_EQ(rig.player.sessionName(), QStringLiteral("Morning Show"));
    ASSERT_EQ(rig.player.markers().size(), 3u);
    EXPECT_EQ(rig.player.markers()[0].name, "three");
    EXPECT_EQ(rig.player.markers()[1].name, "first at 9");
    EXPECT_EQ(rig.player.markers()[2].name, "second at 9");
    EXPECT_EQ(rig.player.syncOffsets(), (std::vector<double>{7, 2}));
    EXPECT_EQ(rig.player.timelineFPS(), 30);
    EXPECT_EQ(rig.player.durationSeconds(), 42.5);
    EXPECT_EQ(rig.player.currentSeconds(), 0);
    EXPECT_TRUE(rig.player.isPlaying());
    // One load announces each change once, however many values it sets.
    EXPECT_EQ(active.count(), 1);
    EXPECT_EQ(playing.count(), 1);
    EXPECT_EQ(session.count(), 1);
    const std::string program = (std::filesystem::path(folder.toStdString()) / kProgramFile).string();
    // Comparing the whole list also rules out a needless seek to 0 between opening and playing.
    EXPECT_EQ(rig.players.last().calls,
              (QStringList{QStringLiteral("open ") + QString::fromStdString(program), QStringLiteral("play")}));
    EXPECT_EQ(log.count(QStringLiteral("Afspilning startet: Morning Show_2024-05-01T0800")), 1);

    // The movie's own length replaces the record's; the same length again is no change.
    rig.players.last().events.durationKnown(41.96);
    // The load made the first sessionChanged and the new length the second; this repeat must not
    // add a third.
    rig.players.last().events.durationKnown(41.96);
    EXPECT_EQ(rig.player.durationSeconds(), 41.96);
    EXPECT_EQ(session.count(), 2);

    // A record without a rate plays at 25.
    rig.player.load(rig.sessions.folder(QStringLiteral("Other"), record(5)));
    EXPECT_EQ(rig.player.timelineFPS(), 25);
    // Loading over an active session replaces its player, so the first one made is gone.
    EXPECT_TRUE(rig.players.made.front()->destroyed);
}

TEST(SessionPlayerTest, PositionFollowsThePlayerUntilItsEnd)
{
    Rig rig;
    rig.player.load(rig.sessions.folder(QStringLiteral("S"), record(8)));
    // The reference stays valid because the script is held by a shared pointer, apart from the
    // player and from the vector's storage.
    auto& script = rig.players.last();
    // No event accompanies the new position, so the session player has to find it by asking again
    // while the test waits.
    script.position = 3.5;
    EXPECT_TRUE(test::waitUntil([&] { return rig.player.currentSeconds() == 3.5; }));
    QSignalSpy moved(&rig.player, &SessionPlayback::currentSecondsChanged);
    // Unchanged positions are not announced.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(350));
    EXPECT_EQ(moved.count(), 0);

    // Set before the event is delivered, as the position at the end is checked right after it,
    // with no waiting in between.
    script.position = 8;
    script.events.playedToEnd();
    EXPECT_FALSE(rig.player.isPlaying());
    EXPECT_EQ(rig.player.currentSeconds(), 8);
    EXPECT_TRUE(rig.player.isActive());
    rig.player.togglePlay();
    EXPECT_EQ(rig.player.currentSeconds(), 0);
    // The seek has to come before the play, so that playing starts from 0 and not from the end at
    // 8.
    EXPECT_EQ(script.calls.mid(script.calls.size() - 2), (QStringList{QStringLiteral("seek 0"), QStringLiteral("play")}));
}

// A failure after a successful load drops only the media player. The session stays active, and
// lastError stays empty because the load itself did not fail.
TEST(SessionPlayerTest, AMovieThatCannotPlayKeepsTheSessionButNotThePicture)
{
    Rig rig;
    rig.player.load(rig.sessions.folder(QStringLiteral("S"), record(8)));
    QSignalSpy session(&rig.player, &SessionPlayback::sessionChanged);
    rig.players.last().events.failed(QStringLiteral("No decoder"));
    EXPECT_FALSE(rig.player.hasPlayer());
    EXPECT_TRUE(rig.player.isActive());
    EXPECT_EQ(rig.player.lastError(), std::nullopt);
    EXPECT_EQ(session.count(), 1);
}

TEST(SessionPlayerTest, StopReturnsToIdleAndKeepsNameRateAndError)
{
    Rig rig;
    SessionManifest r = record(20, {marker(4, "m")}, {6});
    r.timelineFPS = 50;
    rig.player.load(rig.sessions.folder(QStringLiteral("S"), r));
    rig.player.seek(7);
    // Gives the store a picture, so that the check after the stop has something to find cleared.
    rig.player.frameStore()->setLatest(VideoFrame{test::solidBuffer(4, 4, 0xFF102030), 1});
    // Keeps the shared pointer for comparison: stop has to empty this very store, not put a new
    // one in its place, so that its holders stay connected.
    const auto store = rig.player.frameStore();

    rig.player.stop();
    EXPECT_TRUE(rig.players.last().destroyed);
    EXPECT_FALSE(rig.player.isActive());
    EXPECT_TRUE(rig.player.folder().isEmpty());
    EXPECT_FALSE(rig.player.isPlaying());
    EXPECT_FALSE(rig.player.hasPlayer());
    EXPECT_EQ(rig.player.currentSeconds(), 0);
    EXPECT_EQ(rig.player.durationSeconds(), 0);
    EXPECT_TRUE(rig.player.markers().empty());
    EXPECT_TRUE(rig.player.syncOffsets().empty());
    EXPECT_EQ(rig.player.sessionName(), QStringLiteral("Morning Show"));
    EXPECT_EQ(rig.player.timelineFPS(), 50);
    EXPECT_FALSE(rig.player.frameStore()->latest());
    EXPECT_EQ(rig.player.frameStore(), store);

    // Idle: every operation does nothing, and a second stop announces nothing.
    QSignalSpy active(&rig.player, &SessionPlayback::isActiveChanged);
    // The spies are made after the first stop, so they count only what the idle operations
    // announce.
    QSignalSpy session(&rig.player, &SessionPlayback::sessionChanged);
    QSignalSpy position(&rig.player, &SessionPlayback::currentSecondsChanged);
    rig.player.seek(3);
    rig.player.togglePlay();
    rig.player.jumpToMarker(1);
    rig.player.stop();
    EXPECT_EQ(rig.player.currentSeconds(), 0);
    EXPECT_FALSE(rig.player.isPlaying());
    // Counts cannot be negative, so a sum of 0 means that none of the three signals came.
    EXPECT_EQ(active.count() + session.count() + position.count(), 0);

    // A failed load's message outlives the stop.
    rig.player.load(rig.sessions.folder(QStringLiteral("Broken"), std::string("not json")));
    rig.player.stop();
    EXPECT_EQ(rig.player.lastError(), std::optional(QStringLiteral("Cannot read session.json in Broken")));
    EXPECT_EQ(rig.player.sessionName(), QStringLiteral("Morning Show"));
}

} // namespace
} // namespace kb
