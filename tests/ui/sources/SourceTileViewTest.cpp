// A source tile as the operator uses it: its frame on and off air, the format badge, the
// context menu's numbers and disabled states, cutting and arming (and that arming never
// cuts), renaming through the prompts, names that are never markup, and a remote guest's
// camera and microphone badges as the call's roster has them.

#include "FakeVideoSource.h"
#include "StudioFixture.h"
#include "UserInput.h"
#include "ViewTestSupport.h"
#include "support/TestSupport.h"

#include "app/state/AppState.h"
#include "call/CallGuest.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/FrameView.h"
#include "ui/sources/GuestMuteBadges.h"
#include "ui/sources/SourceArmButton.h"
#include "ui/sources/SourceTileView.h"

#include <QLabel>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace kb {
namespace {

using namespace std::chrono_literals;

// Each test puts real tile widgets over a studio of three sources, drives them with clicks, menu
// actions or state calls, and checks the result in the widget and in the AppState that all tiles
// share. Source order matters: tests pick sources by index, and source 0 is the one on air at the
// start. The guest tests add a call with a fake client; the roster rows pushed into it come back
// as badges on the tile. Most checks follow the action directly, so a tile has to update within
// the call that changed the state.
struct MenuItem {
    QString text;
    bool enabled;
};

// The entries are copied out because the menu is destroyed on return, and pointers to its actions
// could dangle. Separators are skipped, so an index counts real entries alone: 0 and 1 are the
// moves, 2 renames, 3 reloads and 4 removes.
std::vector<MenuItem> itemsOf(SourceTileView& tile)
{
    std::vector<MenuItem> items;
    const std::unique_ptr<QMenu> menu = tile.makeContextMenu();
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            items.push_back({action->text(), action->isEnabled()});
    return items;
}

class SourceTileViewTest : public testing::Test {
protected:
    // A fatal failure in SetUp() makes GoogleTest skip the test body, so the tests may index
    // sources 0 to 2 without checking the list first.
    void SetUp() override { ASSERT_TRUE(fixture.useSources(3, 20s)); }

    // The tile's number is one-based, so index 1 makes tile number 2. Grabbing it at 300 by 203
    // gives it a size and a first rendering, which the click points, label geometry and pixel
    // checks of the tests rely on.
    std::unique_ptr<SourceTileView> tileOf(std::size_t index)
    {
        auto tile = std::make_unique<SourceTileView>(state(), state().sources()[index], int(index) + 1,
                                                     fixture.prompts);
        test::StudioFixture::grab(*tile, {300, 203});
        return tile;
    }
    AppState& state() { return fixture.state(); }

    // Owns the state and the prompts that the tiles are given by reference. As a member it
    // outlives every tile that is local to a test body.
    test::StudioFixture fixture;
};

// The number in a move item is the one-based place the source would take, held within the list.
// For index 0, up would be place 0 but reads 1 and is disabled; for index 2, down would be place 4
// but reads 3 and is disabled.
TEST_F(SourceTileViewTest, MoveItemsNameTheTargetAndStopAtTheEnds)
{
    struct Case {
        std::size_t index;
        const char* up;
        bool upEnabled;
        const char* down;
        bool downEnabled;
    };
    const Case cases[] = {
        {0, "Move Up (becomes 1)", false, "Move Down (becomes 2)", true},
        {1, "Move Up (becomes 1)", true, "Move Down (becomes 3)", true},
        {2, "Move Up (becomes 2)", true, "Move Down (becomes 3)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const auto tile = tileOf(c.index);
        const auto items = itemsOf(*tile);
        // Fatal on purpose: the checks below index up to 4 and would run past the end of a shorter
        // list.
        ASSERT_EQ(items.size(), 5u);
        EXPECT_EQ(items[0].text, QString::fromLatin1(c.up));
        EXPECT_EQ(items[0].enabled, c.upEnabled);
        EXPECT_EQ(items[1].text, QString::fromLatin1(c.down));
        EXPECT_EQ(items[1].enabled, c.downEnabled);
        EXPECT_EQ(items[2].text, QStringLiteral("Rename\u2026"));
        EXPECT_EQ(items[3].text, QStringLiteral("Reload Source"));
        EXPECT_EQ(items[4].text, QStringLiteral("Remove Source"));
        EXPECT_TRUE(items[2].enabled && items[3].enabled && items[4].enabled);
    }

    // The second of three moves down and becomes the third.
    const auto second = state().sources()[1];
    const auto tile = tileOf(1);
    // The menu is kept here rather than read through itemsOf(), because its actions must still be
    // alive to be asked for tooltips and triggered.
    std::unique_ptr<QMenu> menu = tile->makeContextMenu();
    EXPECT_EQ(test::menuEntry(*menu, QStringLiteral("Rename\u2026"))->toolTip(),
              QStringLiteral("Give the source a friendly name \u2013 used in ISO filenames, outputs and remote control"));
    EXPECT_EQ(test::menuEntry(*menu, QStringLiteral("Reload Source"))->toolTip(),
              QStringLiteral("Stop and restart this source's capture \u2013 use if the signal is stuck"));
    test::menuEntry(*menu, QStringLiteral("Move Down (becomes 3)"))->trigger();
    // The pointer was copied out of the list before the move, so this compares the source now at
    // index 2 with the one that stood at index 1.
    EXPECT_EQ(state().sources()[2], second);
}

// Recording starts after the tile has been built, so the tile must follow the change and cannot
// rely on what it read at construction.
TEST_F(SourceTileViewTest, WhileRecordingTheMenuAndArmAreOffButAClickStillCuts)
{
    const auto tile = tileOf(1);
    ASSERT_TRUE(fixture.setRecording(true));
    for (const MenuItem& item : itemsOf(*tile))
        EXPECT_FALSE(item.enabled) << qPrintable(item.text);
    SourceArmButton& arm = tile->armButton();
    EXPECT_FALSE(arm.isEnabled());

    // A click on the disabled arm does nothing at all; one on the tile cuts.
    const bool armed = tile->source()->isArmedForRecording();
    // Qt passes a mouse event that a disabled widget does not accept on to its parent, where a
    // click would cut. That is why the program source is checked below as well as the armed flag.
    QTest::mouseClick(&arm, Qt::LeftButton, {}, arm.rect().center());
    EXPECT_EQ(tile->source()->isArmedForRecording(), armed);
    EXPECT_NE(state().programSourceID(), tile->source()->id());
    // Half the width and 40 pixels down is a point on the picture, away from both the arm button
    // and the caption row at the bottom.
    QTest::mouseClick(tile.get(), Qt::LeftButton, {}, QPoint(tile->width() / 2, 40));
    EXPECT_EQ(state().programSourceID(), tile->source()->id());
}

TEST_F(SourceTileViewTest, ArmingTogglesTheFlagAndNeverCuts)
{
    const auto tile = tileOf(1);
    SourceArmButton& arm = tile->armButton();
    // The rest of the test counts clicks from the armed state: the first disarms, the second arms
    // again. Starting disarmed would turn every expectation round.
    ASSERT_TRUE(tile->source()->isArmedForRecording());
    EXPECT_EQ(arm.symbol(), QStringLiteral("record.circle.fill"));
    EXPECT_EQ(arm.toolTip(), QStringLiteral("Armed \u2013 ISO record enable (click to disarm)"));

    QTest::mouseClick(&arm, Qt::LeftButton, {}, arm.rect().center());
    EXPECT_FALSE(tile->source()->isArmedForRecording());
    EXPECT_EQ(arm.symbol(), QStringLiteral("record.circle"));
    EXPECT_EQ(arm.toolTip(), QStringLiteral("Not armed \u2013 this source gets NO ISO file"));
    // Source 0 is on air at this point, so a click that leaked through the button to the tile
    // would show up here as a cut to source 1.
    EXPECT_NE(state().programSourceID(), tile->source()->id());
    QTest::mouseClick(&arm, Qt::LeftButton, {}, arm.rect().center());
    EXPECT_TRUE(tile->source()->isArmedForRecording());
    EXPECT_NE(state().programSourceID(), tile->source()->id());

    // Anywhere else on the tile, the caption row included, cuts.
    QTest::mouseClick(tile.get(), Qt::LeftButton, {}, QPoint(tile->width() / 2, tile->height() - 5));
    EXPECT_EQ(state().programSourceID(), tile->source()->id());
}

// Two tiles watch the same state, so a single cut must put one on air and take the other off. Both
// are grabbed at the same size, which lets their pixels and name widths be compared.
TEST_F(SourceTileViewTest, OnAirFrameNumberAndLabel)
{
    const auto onAir = tileOf(0);
    const auto idle = tileOf(1);
    ASSERT_TRUE(onAir->isOnAir());
    ASSERT_FALSE(idle->isOnAir());
    const QImage onAirImage = test::StudioFixture::grab(*onAir, {300, 203});
    const QImage idleImage = test::StudioFixture::grab(*idle, {300, 203});
    const int y = 40;
    // Columns 1 and 2 both have to be the exact red, with no tolerance: the on-air frame is opaque
    // and wider than the single translucent pixel of an idle tile.
    EXPECT_TRUE(test::near(onAirImage.pixel(1, y), QColor(255, 69, 58), 0)) << std::hex << onAirImage.pixel(1, y);
    EXPECT_TRUE(test::near(onAirImage.pixel(2, y), QColor(255, 69, 58), 0));
    // Not on air: one gray pixel at 40 % over the picture.
    QColor gray = DesignSystem::gray();
    // Column 4 lies inside the idle frame and stands in for the picture hidden under column 0,
    // which works as long as the picture hardly changes over those few pixels. Each channel is
    // then blended: a gray of 140 over a picture value of 50 gives 56 + 30 = 86. The tolerance of
    // 3 below takes up rounding and small differences.
    const QRgb under = idleImage.pixel(4, y);
    const QColor expected(qRound(gray.red() * 0.4 + qRed(under) * 0.6), qRound(gray.green() * 0.4 + qGreen(under) * 0.6),
                          qRound(gray.blue() * 0.4 + qBlue(under) * 0.6));
    EXPECT_TRUE(test::near(idleImage.pixel(0, y), expected, 3)) << std::hex << idleImage.pixel(0, y);

    EXPECT_TRUE(onAir->findChild<QLabel*>(QStringLiteral("onAir"))->isVisible());
    EXPECT_FALSE(idle->findChild<QLabel*>(QStringLiteral("onAir"))->isVisible());
    // The test does not run the event loop between this cut and the checks, so flags, label
    // visibility and caption layout must all be current when cut() returns.
    state().cut(idle->source()->id());
    EXPECT_TRUE(idle->isOnAir());
    EXPECT_FALSE(onAir->isOnAir());
    const auto* label = idle->findChild<QLabel*>(QStringLiteral("onAir"));
    EXPECT_TRUE(label->isVisible());
    // The captions follow: the label takes its place right of the name, and the name of
    // the tile that went off air has the label's room again.
    const auto* name = idle->findChild<QLabel*>(QStringLiteral("sourceName"));
    EXPECT_LT(name->geometry().right(), label->geometry().left());
    EXPECT_EQ(label->geometry().center().y(), name->geometry().center().y());
    // Comparable because both tiles have the same width: the one that went off air has no label
    // beside its name, the other one does.
    EXPECT_GT(onAir->findChild<QLabel*>(QStringLiteral("sourceName"))->width(), name->width());
}

// The caption keeps the name it lays out by width; whatever the order of cuts, renames and
// resizes, it shows the source's name of the moment cut to the room it has then.
TEST_F(SourceTileViewTest, TheCaptionFollowsTheNameAcrossCutsRenamesAndResizes)
{
    const auto tile = tileOf(1);
    const auto other = state().sources()[0];
    const auto* name = tile->findChild<QLabel*>(QStringLiteral("sourceName"));
    const QString longName = QStringLiteral("Wide shot of the whole desk from the back of the room");
    // The expected text is worked out afresh from the label's present font and width and the
    // source's present name, so a text kept from an earlier width or name fails.
    const auto shows = [&] {
        return name->text() ==
               name->fontMetrics().elidedText(tile->source()->name(), Qt::ElideRight, name->width());
    };
    // The steps run in this order on one tile, each starting from what the last one left. They
    // cover a rename on and off air, cuts with a long and a short name, and a resize, since each
    // of these can make a remembered layout stale.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"long name", [&] { state().renameSource(tile->source()->id(), longName); }},
        {"on air", [&] { state().cut(tile->source()->id()); }},
        {"off air", [&] { state().cut(other->id()); }},
        {"on air again", [&] { state().cut(tile->source()->id()); }},
        {"renamed on air", [&] { state().renameSource(tile->source()->id(), QStringLiteral("Wide")); }},
        {"off air, short", [&] { state().cut(other->id()); }},
        {"long again, off air", [&] { state().renameSource(tile->source()->id(), longName); }},
        {"narrower", [&] { test::StudioFixture::grab(*tile, {220, 150}); }},
        {"on air, narrower", [&] { state().cut(tile->source()->id()); }},
    };
    // Minus one means that no width has been measured yet, so the first step cannot count as a
    // change.
    int previousWidth = -1;
    bool widthsDiffered = false;
    for (const auto& [what, step] : steps) {
        step();
        EXPECT_TRUE(shows()) << what << ": " << qPrintable(name->text()) << " at " << name->width();
        widthsDiffered |= previousWidth >= 0 && previousWidth != name->width();
        previousWidth = name->width();
    }
    // Checks the test itself: had the name kept one width throughout, the steps would never have
    // made the caption lay out anew.
    EXPECT_TRUE(widthsDiffered);
    // The last step leaves the long name, the smaller tile and the on-air label together, where
    // the name has least room. The ellipsis shows that the text really was cut and did not merely
    // fit.
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << qPrintable(name->text());
}

TEST_F(SourceTileViewTest, RenameAsksAndBlankOrDeviceNameRestoresTheDevicesName)
{
    const auto tile = tileOf(1);
    const auto source = tile->source();
    // Read from the wrapped source, not from the managed one, so it stays the device's own name
    // while the cases below rename the managed source.
    const QString deviceName = source->source()->displayName();
    struct Case {
        std::optional<QString> answer;
        QString expected;
    };
    // The cases build on each other. Cancelling keeps the "Host cam" of the case before it, and
    // "Wide" is set before the last case so that going back to the device's name is a visible
    // change.
    const Case cases[] = {
        {QStringLiteral("Host cam"), QStringLiteral("Host cam")},
        {std::nullopt, QStringLiteral("Host cam")}, // cancelled
        {QStringLiteral("   "), deviceName},
        {QStringLiteral("Wide"), QStringLiteral("Wide")},
        {QString(), deviceName}, // "Use Device Name"
    };
    for (const Case& c : cases) {
        // The answer has to be queued before beginRename(), because the prompt is asked and
        // answered within that call and the name is checked right after it.
        fixture.prompts.script(c.answer);
        tile->beginRename();
        EXPECT_EQ(source->name(), c.expected);
    }
    // The last question was asked while the source was still called "Wide", so the prompt must
    // start from the current name and not from the device's.
    const auto& question = fixture.prompts.questions().back();
    EXPECT_EQ(question.kind, test::FakeUiPrompts::Kind::text);
    EXPECT_EQ(question.text.title, QStringLiteral("Rename Source"));
    EXPECT_EQ(question.text.message,
              QStringLiteral("The name follows the source everywhere: preview, ISO filename, outputs and Companion."));
    EXPECT_EQ(question.text.initialText, QStringLiteral("Wide"));
    EXPECT_EQ(question.text.acceptButton, QStringLiteral("Save"));
    EXPECT_EQ(question.text.placeholder, QStringLiteral("Name"));
    EXPECT_EQ(question.text.alternateButton, QStringLiteral("Use Device Name"));
    EXPECT_EQ(question.text.alternateText, QString());
}

TEST_F(SourceTileViewTest, NamesAreNeverMarkup)
{
    const auto tile = tileOf(1);
    state().renameSource(tile->source()->id(), QStringLiteral("<b>x</b>"));
    const auto* name = tile->findChild<QLabel*>(QStringLiteral("sourceName"));
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text(), QStringLiteral("<b>x</b>"));
    // A Qt tooltip has no plain text format to set and is drawn as rich text when it looks like
    // markup. The name therefore has to be escaped there, while the label shows the same
    // characters untouched.
    EXPECT_TRUE(name->toolTip().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;"))) << qPrintable(name->toolTip());
}

TEST_F(SourceTileViewTest, FormatBadgeOnlyWithAFormatAndAnActiveSignal)
{
    // The test keeps its own pointer to the fake so that it can report signals and produce frames
    // after the managed source has wrapped it.
    auto fake = std::make_shared<test::FakeVideoSource>();
    const auto managed = ManagedVideoSource::create(fake);
    SourceTileView tile(state(), managed, 4, fixture.prompts);
    test::StudioFixture::grab(tile, {300, 203});
    EXPECT_FALSE(tile.isFormatBadgeShown());
    // A source no longer listed: the move items count it as the first.
    EXPECT_FALSE(itemsOf(tile)[0].enabled);

    fake->report(VideoSignalState::active());
    fake->produce(VideoFrame{test::solidBuffer(1920, 1080, 0xFF336699), 0});
    // The frame's effect is waited for and not checked at once, since it need not have reached the
    // tile when produce() returns.
    ASSERT_TRUE(test::waitUntil([&] { return tile.isFormatBadgeShown(); }, 10s));
    // The test changes nothing but the signal state here, so a format seen once must not be enough
    // to keep the badge.
    fake->report(VideoSignalState::noSignal());
    ASSERT_TRUE(test::waitUntil([&] { return !tile.isFormatBadgeShown(); }, 10s));
    managed->setPlaceholderPump(false);
}

using GuestRow = AbstractCallClient::GuestRow;

// True means muted or off for both flags. Every row is named "Ada" whatever its id, so a tile that
// matched guests by name would wrongly take the row of guest:bo. Video and audio are both marked
// present, which leaves the two mute flags as the only difference besides the id.
GuestRow rosterRow(const QString& id, bool mic, bool cam)
{
    GuestRow row;
    row.id = id;
    row.name = QStringLiteral("Ada");
    row.hasVideo = row.hasAudio = true;
    row.micMuted = mic;
    row.camMuted = cam;
    return row;
}

class GuestBadgeTileTest : public SourceTileViewTest {
protected:
    void SetUp() override
    {
        // The base has to run first to set up the sources; the call is then enabled before
        // callWith() starts one.
        SourceTileViewTest::SetUp();
        state().settings().setCallEnabled(true);
    }

    // Starts a call and gives its roster; the call's fake client.
    test::FakeCallClient& callWith(std::vector<GuestRow> rows)
    {
        state().startCall();
        // Fetched after startCall() and anew for each call. The tests do not use a client again
        // once its call has been stopped.
        test::FakeCallClient* client = fixture.rig().call.data();
        EXPECT_TRUE(client && state().callClient() == client);
        client->setGuestRows(std::move(rows));
        return *client;
    }

    // Wrapped directly and not added to the state's source list. Its id, guest:ada, is what ties
    // it to a roster row.
    const std::shared_ptr<ManagedVideoSource> guest =
        ManagedVideoSource::create(std::make_shared<CallGuest>(QStringLiteral("guest:ada"), QStringLiteral("Ada")));
};

TEST_F(GuestBadgeTileTest, BadgesFollowTheRosterRowOfTheGuestCameraFirst)
{
    SourceTileView tile(state(), guest, 4, fixture.prompts);
    test::StudioFixture::grab(tile, {300, 203});
    // No call yet: nothing, whatever the guest does.
    EXPECT_TRUE(tile.guestBadges().symbols().isEmpty());
    EXPECT_TRUE(tile.guestBadges().isHidden());

    // The tile already exists when this call starts with an empty roster, so it must take up a
    // call that begins later.
    test::FakeCallClient& call = callWith({});
    const QString cam = QStringLiteral("video.slash.fill");
    const QString mic = QStringLiteral("mic.slash.fill");
    struct Case {
        const char* what;
        std::vector<GuestRow> rows;
        QStringList symbols;
    };
    // One tile goes through all the cases, so each also checks that the badges of the case before
    // are gone: "camera off" must replace the microphone badge, not join it. With two rows for
    // guest:ada, camera off and then microphone muted, only the camera badge shows; the rows are
    // not merged.
    const Case cases[] = {
        {"no row of the guest", {rosterRow("guest:bo", true, true)}, {}},
        {"row with nothing off", {rosterRow("guest:ada", false, false)}, {}},
        {"microphone muted", {rosterRow("guest:bo", false, true), rosterRow("guest:ada", true, false)}, {mic}},
        {"camera off", {rosterRow("guest:ada", false, true)}, {cam}},
        {"both, camera first", {rosterRow("guest:ada", true, true)}, {cam, mic}},
        {"the first row of the identity counts",
         {rosterRow("guest:ada", false, true), rosterRow("guest:ada", true, false)},
         {cam}},
        {"guest left the roster", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        call.setGuestRows(c.rows);
        EXPECT_EQ(tile.guestBadges().symbols(), c.symbols);
        EXPECT_EQ(tile.guestBadges().isHidden(), c.symbols.isEmpty());
    }

    // The call ends: the badges go; the next call's roster is followed.
    call.setGuestRows({rosterRow("guest:ada", true, true)});
    // Both badges are due just before the call stops, so an empty list afterwards means that they
    // were taken away.
    state().stopCall();
    EXPECT_TRUE(tile.guestBadges().symbols().isEmpty());
    // The same tile is used on, so it has to let go of the first client and follow the second.
    test::FakeCallClient& next = callWith({rosterRow("guest:ada", true, false)});
    EXPECT_EQ(tile.guestBadges().symbols(), QStringList{mic});
    next.setGuestRows({rosterRow("guest:ada", false, false)});
    EXPECT_TRUE(tile.guestBadges().symbols().isEmpty());
}

TEST_F(GuestBadgeTileTest, BadgesSitInTheUpperLeftCornerAsRedCirclesAndTakeNoClicks)
{
    // Here the roster is in place before the tile is built, the reverse of the test above, so the
    // tile must read it on construction without waiting for a change.
    callWith({rosterRow("guest:ada", true, true)});
    SourceTileView tile(state(), guest, 4, fixture.prompts);
    const QImage image = test::StudioFixture::grab(tile, {300, 203});
    const GuestMuteBadges& badges = tile.guestBadges();
    ASSERT_EQ(badges.symbols().size(), 2);
    const int inset = SourceTileView::kGuestBadgeInset;
    const int side = GuestMuteBadges::kBadgeSize;
    // Two badges and the single gap between them make the width: a side of 20 with a spacing of 4
    // would give 44 by 20.
    EXPECT_EQ(badges.geometry(), QRect(inset, inset, 2 * side + GuestMuteBadges::kSpacing, side));
    EXPECT_TRUE(badges.isVisible());
    // Red at the edge of each circle inside the padding, white ink of its symbol within,
    // and the picture (not red) in the gap between them.
    for (int first : {inset, inset + side + GuestMuteBadges::kSpacing}) {
        SCOPED_TRACE(first);
        // Half way down, the circle reaches its full width, so two pixels in from the left is
        // already red and still outside the symbol.
        const QRgb rim = image.pixel(first + 2, inset + side / 2);
        EXPECT_TRUE(test::near(rim, DesignSystem::red(), 8)) << std::hex << rim;
        // Counts nearly white pixels in the square four pixels in from each side. More than ten
        // proves that a symbol was drawn without tying the test to its shape; the wide tolerance
        // lets smoothed edges count.
        int white = 0;
        for (int y = inset + 4; y < inset + side - 4; ++y)
            for (int x = first + 4; x < first + side - 4; ++x)
                white += test::near(image.pixel(x, y), Qt::white, 40) ? 1 : 0;
        EXPECT_GT(white, 10);
    }
    // This is the third pixel after the first circle, so it lies in the gap only while kSpacing is
    // at least 3.
    EXPECT_FALSE(test::near(image.pixel(inset + side + 2, inset + side / 2), DesignSystem::red(), 30));

    // The guest as the call brings it into the studio: a click on a badge cuts to it like
    // a click anywhere else on its tile.
    const auto joined = std::make_shared<CallGuest>(QStringLiteral("guest:ada"), QStringLiteral("Ada"));
    // The guest made by the fixture is not in the state's list. This one arrives through the call
    // client, after which the state can find it by id and cut to it.
    fixture.rig().call->onGuestSourceAppeared(joined);
    const auto listed = state().source(joined->id());
    ASSERT_TRUE(listed);
    SourceTileView listedTile(state(), listed, 4, fixture.prompts);
    test::StudioFixture::grab(listedTile, {300, 203});
    ASSERT_EQ(listedTile.guestBadges().symbols().size(), 2);
    QTest::mouseClick(&listedTile, Qt::LeftButton, {}, QPoint(inset + side / 2, inset + side / 2));
    EXPECT_EQ(state().programSourceID(), listed->id());
}

// The roster holds rows whose ids equal the pattern's own id and name, so matching ids alone must
// not give badges to a source that is no call guest.
TEST_F(GuestBadgeTileTest, OtherSourcesNeverShowThem)
{
    const auto pattern = state().sources()[1];
    // Rows under every name the test pattern goes by.
    callWith({rosterRow("guest:ada", true, true), rosterRow(pattern->id().toString(), true, true),
              rosterRow(pattern->name(), true, true)});
    const auto tile = tileOf(1);
    EXPECT_TRUE(tile->guestBadges().symbols().isEmpty());
    EXPECT_FALSE(guestMuteOf(state(), *pattern).has_value());
    // The counter-check: the same roster does yield both flags for the guest, so the empty results
    // above do not come from a roster that was never read.
    EXPECT_EQ(guestMuteOf(state(), *guest), (GuestMute{true, true}));
}

} // namespace
} // namespace kb
