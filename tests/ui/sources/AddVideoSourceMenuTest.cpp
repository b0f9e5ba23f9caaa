// The add-source menu over a real studio: its sections as the devices, the settings and
// the call change, what its items add, the invitation sheet it opens, and names from
// outside shown as they are.

#include "Scenes.h"
#include "StudioFixture.h"
#include "support/TestSupport.h"

#include "app/state/AppState.h"
#include "ui/call/InviteGuestSheet.h"
#include "ui/sources/AddVideoSourceMenu.h"

#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kb {
namespace {

using namespace std::chrono_literals;

// Drives the add-source button over the fixture's studio and compares its menu as lines of text.
// dump() announces the opening before it reads the entries, so each dump reflects the devices,
// settings and call of that moment. item() then looks an entry up in the menu as it stands, which
// is why the tests dump after a change and before they pick an entry. The fixture's rig supplies
// the cards, NDI names, cameras and call that the tests change.
QStringList dump(AddVideoSourceMenu& button)
{
    // As opening it does.
    emit button.sourceMenu().aboutToShow();
    return test::menuLines(button.sourceMenu().actions());
}

// Two leading spaces mark an entry of the "Test Pattern" submenu. In the same notation "--- Title"
// is a section heading and "(disabled)" follows an entry that cannot be chosen.
const QStringList kTestPatterns{QStringLiteral("Test Pattern"),   QStringLiteral("  720p25"),
                                QStringLiteral("  720p50"),       QStringLiteral("  1080p25"),
                                QStringLiteral("  1080p30"),      QStringLiteral("  1080p50"),
                                QStringLiteral("  1080p60"),      QStringLiteral("  2160p25")};

class AddVideoSourceMenuTest : public testing::Test {
protected:
    // A failed ASSERT in SetUp() makes GoogleTest skip the test body, so no test runs on a studio
    // without its two sources.
    void SetUp() override { ASSERT_TRUE(fixture.useSources(2, 20s)); }
    AppState& state() { return fixture.state(); }
    // Matches the action's raw text, in which an "&" is doubled, unlike the lines from dump().
    // Only the top level is searched, so submenu entries are not found, and a missing entry gives
    // null.
    QAction* item(AddVideoSourceMenu& button, const QString& text)
    {
        for (QAction* action : button.sourceMenu().actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    test::StudioFixture fixture;
};

TEST_F(AddVideoSourceMenuTest, NothingToAddLeavesTheTestPatternsAndTheGuestSection)
{
    AddVideoSourceMenu button(state(), fixture.services());
    EXPECT_EQ(button.text(), QStringLiteral("Add Source"));
    EXPECT_EQ(button.toolTip(),
              QStringLiteral("Add a DeckLink input, NDI source, camera or test pattern as a video source"));
    EXPECT_EQ(dump(button), (kTestPatterns + QStringList{QStringLiteral("--- Remote Guest"),
                                                         QStringLiteral("Invite remote guest\u2026")}));
    // The heading and its entry go together, and the button that already exists follows the
    // setting at its next opening.
    state().settings().setCallEnabled(false);
    EXPECT_EQ(dump(button), kTestPatterns);
}

TEST_F(AddVideoSourceMenuTest, SectionsForCardsNamesAndCamerasNotYetUsed)
{
    AddVideoSourceMenu button(state(), fixture.services());
    fixture.rig().plugCard(QStringLiteral("DeckLink Duo 2 (1)"), 1001);
    // The names test two things. They are listed sorted, not as found: "<" comes before "A" in
    // character order, so the second name leads. The tab in it must become a space, because Qt
    // menus take what follows a tab for the shortcut column.
    fixture.rig().ndi.sourcesFound({QStringLiteral("A&B"), QStringLiteral("<b>x</b>\tStudio")});
    const CaptureDeviceInfo camera{QStringLiteral("usb-cam-1"), QStringLiteral("Logitech BRIO"),
                                   QStringLiteral("/dev/video0")};
    fixture.rig().cameras->setDevices({camera});
    // Lets pending notifications of the new devices be delivered before the menu is read.
    test::flushEvents();

    const QStringList lines = dump(button);
    const QStringList head{QStringLiteral("--- DeckLink Inputs"), QStringLiteral("DeckLink Duo 2 (1)"),
                           QStringLiteral("--- NDI Sources"),     QStringLiteral("<b>x</b> Studio"),
                           QStringLiteral("A&B"),                 QStringLiteral("--- Cameras"),
                           QStringLiteral("Logitech BRIO"),       QStringLiteral("---")};
    // The head is eight lines long, so the test patterns are expected from index 8 on. The bare
    // "---" closing the head appears only when device sections stand above; with no devices the
    // menu starts directly with "Test Pattern".
    EXPECT_EQ(lines.mid(0, head.size()), head);
    EXPECT_EQ(lines.mid(head.size(), kTestPatterns.size()), kTestPatterns);
    // An "&" is no mnemonic: the entry keeps it.
    EXPECT_NE(item(button, QStringLiteral("A&&B")), nullptr);

    // Adding the last free camera takes its section away.
    item(button, QStringLiteral("Logitech BRIO"))->trigger();
    // A new source goes to the end of the list, so back() is the one just added.
    EXPECT_EQ(state().sources().back()->name(), QStringLiteral("Logitech BRIO"));
    // This dump also refreshes the menu for the item() call on the next line.
    EXPECT_FALSE(dump(button).contains(QStringLiteral("--- Cameras")));
    item(button, QStringLiteral("DeckLink Duo 2 (1)"))->trigger();
    EXPECT_FALSE(dump(button).contains(QStringLiteral("--- DeckLink Inputs")));
}

TEST_F(AddVideoSourceMenuTest, TestPatternAddsItsFormatAndRecordingDisablesTheMenu)
{
    AddVideoSourceMenu button(state(), fixture.services());
    dump(button);
    QMenu* patterns = item(button, QStringLiteral("Test Pattern"))->menu();
    ASSERT_NE(patterns, nullptr);
    const auto count = state().sources().size();
    // item() does not look into submenus, hence the loop. actions() returns a copy of the list, so
    // triggering an entry inside it cannot disturb the iteration.
    for (QAction* action : patterns->actions())
        if (action->text() == QStringLiteral("1080p50"))
            action->trigger();
    ASSERT_EQ(state().sources().size(), count + 1);
    const auto added = state().sources().back();
    // The format text is not there at once when a source is added, so it is waited for before
    // being compared.
    ASSERT_TRUE(test::waitUntil([&] { return !added->formatInfo().isEmpty(); }, 20s));
    EXPECT_EQ(added->formatInfo(), QStringLiteral("1920\u00d71080 \u00b7 50 fps"));

    EXPECT_TRUE(button.isEnabled());
    // The same button must follow recording both ways, without being built again.
    ASSERT_TRUE(fixture.setRecording(true));
    EXPECT_FALSE(button.isEnabled());
    ASSERT_TRUE(fixture.setRecording(false));
    EXPECT_TRUE(button.isEnabled());
}

TEST_F(AddVideoSourceMenuTest, GuestSectionFollowsTheCall)
{
    AddVideoSourceMenu button(state(), fixture.services());
    state().startCall();
    // Fetched after startCall() and checked for null, because the room reply and the failure below
    // are both sent through it.
    test::FakeCallClient* call = fixture.rig().call.data();
    ASSERT_NE(call, nullptr);
    // Active, before the room reply: no link to copy and no code yet.
    const QStringList waiting = dump(button);
    // Compares from the guest heading to the end, which leaves the sections above out of it. If
    // the heading were missing, indexOf() would give -1, mid() would return the whole list and the
    // comparison would fail.
    EXPECT_EQ(waiting.mid(waiting.indexOf(QStringLiteral("--- Remote Guest"))),
              (QStringList{QStringLiteral("--- Remote Guest"), QStringLiteral("Show guest link\u2026"),
                           QStringLiteral("Call room open (code \u2014) (disabled)")}));

    // The reply brings the code and the link together, so the copy entry appears in the same step
    // as the code. The "&" in the code must come through unchanged.
    call->goLive(QStringLiteral("A&7"), QStringLiteral("https://join.example/r/A7"));
    const QStringList live = dump(button);
    EXPECT_EQ(live.mid(live.indexOf(QStringLiteral("--- Remote Guest"))),
              (QStringList{QStringLiteral("--- Remote Guest"), QStringLiteral("Show guest link\u2026"),
                           QStringLiteral("Copy guest link"), QStringLiteral("Call room open (code A&7) (disabled)")}));
    item(button, QStringLiteral("Copy guest link"))->trigger();
    EXPECT_EQ(fixture.clipboard.text(), QStringLiteral("https://join.example/r/A7"));

    // A failed call is not active: the menu invites again.
    call->fail(QStringLiteral("Server error 500"));
    EXPECT_TRUE(dump(button).endsWith(QStringLiteral("Invite remote guest\u2026")));
}

TEST_F(AddVideoSourceMenuTest, InviteOpensOneWindowModalSheetThatCopiesAfreshEachTime)
{
    QWidget window;
    // The window owns the button and deletes it, so the test must not.
    auto* button = new AddVideoSourceMenu(state(), fixture.services(), &window);
    test::StudioFixture::grab(window, {300, 60});
    dump(*button);
    item(*button, QStringLiteral("Invite remote guest\u2026"))->trigger();
    InviteGuestSheet* sheet = button->inviteSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), &window);
    // Asked again while it is up: still the one sheet.
    button->showInvite();
    EXPECT_EQ(button->inviteSheet(), sheet);

    // The call starts only after the sheet is up, so the sheet has to pick up a link that arrives
    // while it is open.
    state().startCall();
    fixture.rig().call->goLive(QStringLiteral("K7Q2MX"), QStringLiteral("https://join.example/r/K7Q2MX"));
    sheet->copyButton().click();
    EXPECT_EQ(sheet->copyButton().text(), QStringLiteral("Copied!"));
    EXPECT_EQ(fixture.clipboard.text(), QStringLiteral("https://join.example/r/K7Q2MX"));
    sheet->close();
    // Closing does not have to clear the pointer at once, so the test waits. Without that,
    // showInvite() below could meet the old sheet and not open a new one.
    ASSERT_TRUE(test::waitUntil([&] { return button->inviteSheet() == nullptr; }, 10s));

    button->showInvite();
    ASSERT_NE(button->inviteSheet(), nullptr);
    // "Copy link" shows that this is a fresh sheet; the old one had changed its button to
    // "Copied!".
    EXPECT_EQ(button->inviteSheet()->copyButton().text(), QStringLiteral("Copy link"));
    button->inviteSheet()->close();
}

} // namespace
} // namespace kb
