// The call manager panel over a scripted call: the balance section with its included
// line, the statistics with their low-minute warnings, the guest rows' texts, the last
// line's precedence, the guests' badges, "End call" (also for a call that failed) and
// remove reaching the call.

#include "StudioFixture.h"

#include "AppStateTestSupport.h"
#include "call/CallClient.h"
#include "call/CallComposition.h"
#include "support/TestSupport.h"
#include "ui/call/CallPanelSource.h"
#include "ui/call/CallPanelView.h"
#include "ui/settings/ContactLinks.h"
#include "ui/sources/GuestMuteBadges.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kb {
namespace {

using Snapshot = CallPanelSnapshot;
using Quality = CallPanelSnapshot::Quality;

// Both media are present here, while the hold and mute flags stay at the struct's defaults; a test
// that needs them sets them on the returned guest.
Snapshot::Guest panelGuest(const QString& id, const QString& name)
{
    Snapshot::Guest guest;
    guest.id = id;
    guest.name = name;
    guest.hasVideo = true;
    guest.hasAudio = true;
    return guest;
}

// An active call with a known balance and guests numbered from 0, so liveCall(30, 3) holds
// "guest:0" to "guest:2". Room code, join link and start time stay unset, which is also how a call
// that is still connecting looks.
Snapshot liveCall(std::int64_t balance, int guests)
{
    Snapshot s;
    s.hasClient = true;
    s.isActive = true;
    s.balanceMinutes = balance;
    for (int i = 0; i < guests; ++i)
        s.guests.push_back(panelGuest(QStringLiteral("guest:%1").arg(i), QStringLiteral("Guest %1").arg(i)));
    return s;
}

TEST(CallPanelTextTest, DurationFromTheStart)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    // Minutes are not carried into hours: 4503 s is 75 * 60 + 3 and reads "75:03". A clock behind
    // the start (-5) is held at zero instead of showing a negative time.
    const std::vector<std::pair<qint64, const char*>> table{{0, "0:00"}, {75, "1:15"}, {4503, "75:03"}, {-5, "0:00"}};
    for (const auto& [seconds, text] : table)
        EXPECT_EQ(CallPanelText::duration(start, start.addSecs(seconds)), QString::fromLatin1(text)) << seconds;
    // A call without a start time reads the same as one that has just begun.
    EXPECT_EQ(CallPanelText::duration(std::nullopt, start), QStringLiteral("0:00"));
}

TEST(CallPanelTextTest, MinuteFiguresAndWarnings)
{
    Snapshot balance;
    balance.balanceMinutes = 120;
    balance.includedMinutes = 40;
    balance.includedAllowance = 100;
    balance.purchasedMinutes = 80;
    EXPECT_EQ(CallPanelText::includedLine(balance),
              QStringLiteral("40 of 100 included this month + 80 purchased. Included minutes refresh monthly."));
    // The line needs both an allowance above zero and a known purchased figure. Each is taken away
    // in turn, with the other restored in between, so each check fails for one reason only.
    balance.includedAllowance = 0;
    EXPECT_FALSE(CallPanelText::includedLine(balance));
    balance.includedAllowance = 100;
    balance.purchasedMinutes.reset();
    EXPECT_FALSE(CallPanelText::includedLine(balance));

    // Each guest uses one minute per minute, so the time left is the balance divided by the
    // guests: 30 / 3 = 10 is not yet low, 27 / 3 = 9 is. The limit lies just under ten minutes.
    EXPECT_EQ(CallPanelText::leftAtThisRate(liveCall(30, 3)), QStringLiteral("~10 min"));
    EXPECT_EQ(CallPanelText::usageLine(liveCall(30, 3)), QStringLiteral("Using 3 minutes per minute."));
    EXPECT_FALSE(CallPanelText::isUsageLow(liveCall(30, 3)));
    EXPECT_EQ(CallPanelText::leftAtThisRate(liveCall(27, 3)), QStringLiteral("~9 min"));
    EXPECT_TRUE(CallPanelText::isUsageLow(liveCall(27, 3)));
    EXPECT_EQ(CallPanelText::usageLine(liveCall(27, 1)), QStringLiteral("Using 1 minute per minute."));
    // Without guests nothing is used, so there is no rate to divide by: the time left is a dash
    // and the usage line is absent, even though a balance is known.
    EXPECT_EQ(CallPanelText::leftAtThisRate(liveCall(27, 0)), QStringLiteral("\u2014"));
    EXPECT_FALSE(CallPanelText::usageLine(liveCall(27, 0)));
    // This warning looks at the balance itself and not at the rate, so it appears at 9 minutes
    // with no guests at all and is gone at exactly 10.
    EXPECT_TRUE(CallPanelText::runningLowLine(liveCall(9, 0)));
    EXPECT_FALSE(CallPanelText::runningLowLine(liveCall(10, 0)));

    // Before the call has heard its balance nothing is low and nothing is counted.
    Snapshot unknown = liveCall(0, 2);
    // An unset balance differs from a balance of 0: read as zero, it would raise both warnings the
    // moment a call starts.
    unknown.balanceMinutes.reset();
    EXPECT_FALSE(CallPanelText::runningLowLine(unknown));
    EXPECT_FALSE(CallPanelText::isUsageLow(unknown));
    EXPECT_EQ(CallPanelText::leftAtThisRate(unknown), QStringLiteral("\u2014"));
}

TEST(CallPanelTextTest, GuestStatusTable)
{
    // `cam` and `mic` are the mute flags, so true means switched off; `video` and `audio` say
    // whether the media is there.
    struct Row {
        bool held, cam, mic, video, audio;
        const char* text;
    };
    // The rows pin the precedence. A hold outranks a muted camera (first row), and mutes outrank
    // missing media: with both muted and nothing arriving, the third row says so instead of
    // "Connecting". Only an unmuted guest is described by the media present.
    const std::vector<Row> table{
        {true, true, false, true, true, "Muted in the mixer \u2014 unmute to bring them in"},
        {false, true, false, true, true, "Camera off"},
        {false, true, true, false, false, "Camera and mic off"},
        {false, false, true, true, true, "Mic off"},
        {false, false, false, true, true, "Camera and mic live"},
        {false, false, false, true, false, "Camera only"},
        {false, false, false, false, true, "Mic only"},
        {false, false, false, false, false, "Connecting\u2026"},
    };
    for (const Row& row : table) {
        Snapshot::Guest guest;
        guest.held = row.held;
        guest.camMuted = row.cam;
        guest.micMuted = row.mic;
        guest.hasVideo = row.video;
        guest.hasAudio = row.audio;
        // The texts hold a dash and an ellipsis outside ASCII, which fromLatin1 would break into
        // several wrong characters.
        EXPECT_EQ(CallPanelText::guestStatus(guest), QString::fromUtf8(row.text));
    }
    EXPECT_EQ(CallPanelText::qualityText(Quality::poor), QStringLiteral("Poor connection"));
    EXPECT_EQ(CallPanelText::qualityText(Quality::lost), QStringLiteral("\u2014"));
}

// The panel runs over a hand-written source: a test edits `call` or `clock`, calls refresh() and
// reads the widgets, while the counters and `kicked` record what the panel asked for.
class CallPanelViewTest : public testing::Test {
protected:
    // Fill in `call` before this, since the panel is shown here and its first look at the snapshot
    // decides which section appears. The callbacks capture the test object, so the panel must not
    // outlive it; the tests keep it in a local variable.
    std::unique_ptr<CallPanelView> makePanel()
    {
        CallPanelView::Source source;
        source.snapshot = [this] { return call; };
        // Ending takes effect at once: the snapshot is emptied inside the callback, so the panel
        // finds no client when it next reads it.
        source.stopCall = [this] {
            ++stops;
            call = Snapshot{};
        };
        source.kickGuest = [this](const QString& id) { kicked.push_back(id); };
        source.refreshBalance = [this] { ++balanceRefreshes; };
        // Durations are measured against this hand-set clock, so the time a test takes to run does
        // not change them.
        source.now = [this] { return clock; };
        auto panel = std::make_unique<CallPanelView>(fixture.state(), fixture.services(), source);
        panel->show();
        test::flushEvents();
        return panel;
    }
    // A missing label and an empty one both give an empty string, so an isEmpty() check on the
    // result accepts either.
    static QString labelText(const QWidget& panel, const char* name)
    {
        const auto* label = panel.findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    }

    test::StudioFixture fixture;
    Snapshot call;
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    int stops = 0;
    int balanceRefreshes = 0;
    std::vector<QString> kicked;
};

TEST_F(CallPanelViewTest, BalanceWithoutACallRefreshesEachTimeItAppears)
{
    call.balanceMinutes = 120;
    call.includedMinutes = 40;
    call.includedAllowance = 100;
    call.purchasedMinutes = 80;
    auto panel = makePanel();
    EXPECT_EQ(panel->size(), QSize(460, 560));
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(panel->isBalanceShown());
    EXPECT_EQ(labelText(*panel, "balanceMinutes"), QStringLiteral("120"));
    EXPECT_EQ(labelText(*panel, "includedLine"),
              QStringLiteral("40 of 100 included this month + 80 purchased. Included minutes refresh monthly."));
    EXPECT_EQ(panel->findChild<QPushButton*>(QStringLiteral("endCall")), nullptr) << "no call to end";
    EXPECT_EQ(balanceRefreshes, 1);

    // The address goes to the fixture's workspace, which records it in `opened`.
    panel->findChild<QPushButton*>(QStringLiteral("buyMinutes"))->click();
    ASSERT_EQ(fixture.workspace.opened.size(), 1u);
    // The build's address of the account page: a placeholder unless the build gives one.
    EXPECT_EQ(fixture.workspace.opened.front(), ContactLinks::callAccountURL());
    EXPECT_EQ(fixture.workspace.opened.front().path(), QStringLiteral("/konto"));

    call.statusMessage = QStringLiteral("Call closed automatically \u2014 no guests joined.");
    panel->refresh();
    EXPECT_EQ(labelText(*panel, "lastLine"), call.statusMessage);
    // A redraw while the balance is already showing does not ask for it again; otherwise each
    // refresh would send a request.
    EXPECT_EQ(balanceRefreshes, 1);

    // Going through a running call hides the balance section, so its return counts as a new
    // appearance and brings the second request.
    call = liveCall(30, 0);
    panel->refresh();
    call = Snapshot{};
    panel->refresh();
    EXPECT_EQ(balanceRefreshes, 2);
}

// A call that failed to start: the balance section with the call's minutes, its error at
// the foot and "End call" under it; ending it asks for the balance again.
TEST_F(CallPanelViewTest, AFailedCallCanBeEndedFromTheBalance)
{
    // There is a client but `isActive` is left alone: the section follows the activity, while the
    // "End call" button follows the client.
    call.hasClient = true;
    call.balanceMinutes = 42;
    call.errorMessage = QStringLiteral("Server error 502");
    auto panel = makePanel();
    EXPECT_TRUE(panel->isBalanceShown());
    EXPECT_EQ(labelText(*panel, "balanceMinutes"), QStringLiteral("42"));
    EXPECT_EQ(labelText(*panel, "lastLine"), QStringLiteral("Server error 502"));
    EXPECT_EQ(balanceRefreshes, 1);
    auto* end = panel->findChild<QPushButton*>(QStringLiteral("endCall"));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->text(), QStringLiteral("End call"));

    // The test calls no refresh() after the click, so the panel must redraw itself as part of
    // handling it. The balance is requested again although its section was on show throughout.
    end->click();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(panel->isBalanceShown());
    EXPECT_EQ(panel->findChild<QPushButton*>(QStringLiteral("endCall")), nullptr);
    EXPECT_EQ(balanceRefreshes, 2);
}

TEST_F(CallPanelViewTest, RunningCallTicksAndReachesTheCall)
{
    call = liveCall(9, 2);
    call.sessionStartedAt = clock.addSecs(5); // a start in the future reads 0:00
    // The room code and guest name carry markup on purpose: a QLabel left on automatic format
    // would render it, so both labels must be plain text and show the characters as they are.
    call.roomCode = QStringLiteral("<b>K7Q</b>");
    call.joinURL = QStringLiteral("https://call.kestrelbloom.app/j/K7Q");
    call.guests[0].name = QStringLiteral("<img src=x>");
    call.guests[0].held = true;
    call.guests[0].camMuted = true;
    auto panel = makePanel();
    EXPECT_FALSE(panel->isBalanceShown());
    EXPECT_EQ(panel->durationText(), QStringLiteral("0:00"));
    // The start lies 5 s after the old clock, so moving on by 80 s leaves 75 s, "1:15".
    clock = clock.addSecs(80);
    panel->refresh();
    EXPECT_EQ(panel->durationText(), QStringLiteral("1:15"));
    EXPECT_FALSE(labelText(*panel, "runningLow").isEmpty());
    EXPECT_EQ(labelText(*panel, "roomCode"), QStringLiteral("<b>K7Q</b>"));
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("roomCode"))->textFormat(), Qt::PlainText);

    const auto names = panel->findChildren<QLabel*>(QStringLiteral("guestName"));
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[0]->text(), QStringLiteral("<img src=x>"));
    EXPECT_EQ(names[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(panel->findChildren<QLabel*>(QStringLiteral("guestStatus"))[0]->text(),
              QStringLiteral("Muted in the mixer \u2014 unmute to bring them in"));
    // The held guest with the camera off: the red camera badge and "On hold"; the other
    // guest neither.
    const auto rows = panel->findChildren<QWidget*>(QStringLiteral("guestRow"));
    ASSERT_EQ(rows.size(), 2);
    const auto* heldBadges = rows[0]->findChild<GuestMuteBadges*>();
    ASSERT_NE(heldBadges, nullptr);
    // Only the camera is muted, so there is one badge; the hold has its own widget and adds no
    // symbol here.
    EXPECT_EQ(heldBadges->symbols(), QStringList{QStringLiteral("video.slash.fill")});
    EXPECT_FALSE(heldBadges->isHidden());
    EXPECT_NE(rows[0]->findChild<QWidget*>(QStringLiteral("onHold")), nullptr);
    EXPECT_TRUE(rows[1]->findChild<GuestMuteBadges*>()->isHidden());
    EXPECT_EQ(rows[1]->findChild<QWidget*>(QStringLiteral("onHold")), nullptr);

    panel->findChild<QPushButton*>(QStringLiteral("copyLink"))->click();
    EXPECT_EQ(fixture.clipboard.text(), QStringLiteral("https://call.kestrelbloom.app/j/K7Q"));
    // Buttons are found in guest order, so index 1 belongs to "guest:1". The callback only notes
    // the id, and the snapshot keeps both guests.
    panel->findChildren<QPushButton*>(QStringLiteral("removeGuest"))[1]->click();
    EXPECT_EQ(kicked, std::vector<QString>{QStringLiteral("guest:1")});
    panel->findChild<QPushButton*>(QStringLiteral("endCall"))->click();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(panel->isBalanceShown());
}

TEST_F(CallPanelViewTest, ConnectingCallShowsOnlyEndCallForAccessAndNoAlarm)
{
    // Without a room code or join link, neither the code label nor the copy button is built. A
    // balance of 50 keeps the low warning out of the way.
    call = liveCall(50, 0);
    auto panel = makePanel();
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("roomCode")), nullptr);
    EXPECT_EQ(panel->findChild<QPushButton*>(QStringLiteral("copyLink")), nullptr);
    EXPECT_NE(panel->findChild<QPushButton*>(QStringLiteral("endCall")), nullptr);
    EXPECT_TRUE(labelText(*panel, "runningLow").isEmpty());

    // No balance heard yet: a dash, not "0", and no warning.
    call.balanceMinutes.reset();
    panel->refresh();
    const auto figures = panel->findChildren<QLabel*>(QStringLiteral("figure"));
    ASSERT_FALSE(figures.isEmpty());
    EXPECT_EQ(figures[0]->text(), QStringLiteral("\u2014"));
    EXPECT_TRUE(labelText(*panel, "runningLow").isEmpty());
}

// The panel over the studio's own call: the fake call of KESTRELBLOOM_CALL_FAKE, its
// guest, the balance cached while no call runs, and remove and "End call" reaching it.
TEST(CallPanelSourceTest, ThePanelFollowsTheStudiosOwnCall)
{
    // The variable has to be set before the fixture is built, because the choice of the fake call
    // is made during construction. It is cleared straight afterwards so that later tests in the
    // same process do not inherit it.
    qputenv(CallComposition::kFakeVariable, "1");
    test::StudioFixture fixture;
    qunsetenv(CallComposition::kFakeVariable);
    AppState& state = fixture.state();
    const auto within = std::chrono::seconds(30);

    auto panel = std::make_unique<CallPanelView>(state, fixture.services(), callPanelSource(state));
    panel->show();
    // Showing the balance asked for it.
    ASSERT_TRUE(test::waitUntil([&] { return state.cachedCallBalance().balanceMinutes == 120; }, within));
    // Redraws from the cached balance now, so the checks below do not depend on when the panel
    // would next update itself.
    panel->refresh();
    EXPECT_TRUE(panel->isBalanceShown());
    EXPECT_EQ(panel->snapshot().includedAllowance, 100);
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("balanceMinutes"))->text(), QStringLiteral("120"));

    state.startCall();
    const auto* call = qobject_cast<const CallClient*>(state.callClient());
    ASSERT_TRUE(call);
    // The roster's change reaches the panel at once, not at its next second.
    ASSERT_TRUE(test::waitUntil([&] { return call->guests().size() == 1; }, within));
    const CallPanelSnapshot& seen = panel->snapshot();
    EXPECT_TRUE(seen.isActive);
    EXPECT_EQ(seen.roomCode, QStringLiteral("TEST-01"));
    EXPECT_EQ(seen.balanceMinutes, 120);
    EXPECT_EQ(seen.peakGuests, 1);
    ASSERT_EQ(seen.guests.size(), 1u);
    EXPECT_EQ(seen.guests[0].name, QStringLiteral("Test Guest"));
    const auto names = panel->findChildren<QLabel*>(QStringLiteral("guestName"));
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names[0]->text(), QStringLiteral("Test Guest"));

    // With a single guest there is only one remove button to find. The row has to vanish once the
    // roster is empty, without a refresh() from the test.
    panel->findChild<QPushButton*>(QStringLiteral("removeGuest"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return call->guests().empty(); }, within));
    EXPECT_TRUE(panel->findChildren<QLabel*>(QStringLiteral("guestName")).isEmpty());

    // The client goes away after this click, so `call` must not be used from here on; the waits
    // ask the state and the panel instead.
    panel->findChild<QPushButton*>(QStringLiteral("endCall"))->click();
    // The call goes once it has left its room and closed it.
    EXPECT_TRUE(test::waitUntil([&] { return state.callClient() == nullptr; }, within));
    EXPECT_TRUE(test::waitUntil([&] { return panel->isBalanceShown(); }, within));
}

} // namespace
} // namespace kb
