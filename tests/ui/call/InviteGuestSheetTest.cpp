// The guest invitation: its options and their bounds, the options reaching a running
// call, the area under the divider as the call goes (a failed call's error before its
// link), the error's precedence, and the copied link.

#include "StudioFixture.h"
#include "support/TestSupport.h"

#include "app/state/AppState.h"
#include "ui/call/GuestJoinOptions.h"
#include "ui/call/GuestLinkView.h"
#include "ui/call/InviteGuestSheet.h"
#include "ui/call/InviteSheetParts.h"
#include "ui/kit/SymbolButton.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kb {
namespace {

using Area = InviteGuestSheet::Area;
using State = AbstractCallClient::State;

// Drives a real invitation sheet against the fixture's application state, with a fake call client
// that the tests take live or into failure by hand. Clicks on the sheet write the shared settings,
// a running call takes its options from them, and the sheet picks its area from the call's state.
// The tests act at one end of that path and read the result at the other. They fetch the fake
// client from the fixture's rig after a call has been started, through the state or the create
// button.
class InviteGuestSheetTest : public testing::Test {
protected:
    AppState& state() { return fixture.state(); }
    AppSettings& settings() { return fixture.state().settings(); }
    // Shown at once because Qt reports a child as visible only while its window is shown, so the
    // isVisible() checks need it. The caller owns the sheet, and as a local it is gone before the
    // fixture whose state and clipboard it was given.
    std::unique_ptr<InviteGuestSheet> makeSheet()
    {
        auto sheet = std::make_unique<InviteGuestSheet>(state(), fixture.clipboard);
        sheet->show();
        return sheet;
    }

    test::StudioFixture fixture{test::StudioFixture::Options{false}};
};

TEST_F(InviteGuestSheetTest, AutoCloseToggleAndStepperWithinTwoAndOneHundredTwenty)
{
    const auto sheet = makeSheet();
    EXPECT_EQ(sheet->width(), InviteGuestSheet::kWidth);
    EXPECT_FALSE(sheet->options().autoCloseToggle().isChecked());
    EXPECT_FALSE(sheet->options().stepper().isVisible());

    // One number in the settings carries both the switch and the minutes: 0 is off, anything above
    // is on. Switching on from 0 stores 15.
    sheet->options().autoCloseToggle().click();
    EXPECT_EQ(settings().callAutoCloseMinutes(), 15);
    EXPECT_TRUE(sheet->options().stepper().isVisible());
    EXPECT_EQ(sheet->options().stepper().title(), QStringLiteral("After 15 min with no guests"));
    sheet->options().stepper().downButton().click();
    EXPECT_EQ(settings().callAutoCloseMinutes(), 14);

    // Written to the settings directly, so the open sheet has to follow a change it did not make.
    // At the lower bound a step down would give 1, and valueBelow() holds it at 2.
    settings().setCallAutoCloseMinutes(2);
    EXPECT_FALSE(sheet->options().stepper().downButton().isEnabled());
    EXPECT_EQ(sheet->options().stepper().valueBelow(), 2);
    sheet->options().stepper().upButton().click();
    EXPECT_EQ(settings().callAutoCloseMinutes(), 3);
    settings().setCallAutoCloseMinutes(120);
    EXPECT_FALSE(sheet->options().stepper().upButton().isEnabled());
    EXPECT_EQ(sheet->options().stepper().valueAbove(), 120);
    // A stored value beyond the range steps back into it.
    settings().setCallAutoCloseMinutes(500);
    EXPECT_TRUE(sheet->options().autoCloseToggle().isChecked());
    // One less than 500 would still be out of range, so the step lands on the upper bound, 120,
    // and not on 499.
    EXPECT_EQ(sheet->options().stepper().valueBelow(), 120);

    sheet->options().autoCloseToggle().click();
    EXPECT_EQ(settings().callAutoCloseMinutes(), 0);
    EXPECT_FALSE(sheet->options().stepper().isVisible());
    sheet->options().holdToggle().click();
    EXPECT_TRUE(settings().callHoldGuests());
}

TEST_F(InviteGuestSheetTest, OptionsReachARunningCall)
{
    // Both options are set before the call starts, since the first checks are about what it starts
    // with.
    settings().setCallHoldGuests(true);
    settings().setCallAutoCloseMinutes(0);
    state().startCall();
    test::FakeCallClient* call = fixture.rig().call.data();
    ASSERT_NE(call, nullptr);
    // The call starts with the settings' options.
    EXPECT_TRUE(call->holdGuestsOnJoin());
    // The client has no zero: the settings' 0 reaches it as an empty optional, meaning no
    // automatic closing.
    EXPECT_EQ(call->autoCloseIdleMinutes(), std::nullopt);

    const auto sheet = makeSheet();
    sheet->options().holdToggle().click();
    EXPECT_FALSE(call->holdGuestsOnJoin());
    sheet->options().autoCloseToggle().click();
    EXPECT_EQ(call->autoCloseIdleMinutes(), std::optional<std::int64_t>(15));
    // Changed elsewhere while the sheet is up: the call follows too.
    settings().setCallAutoCloseMinutes(40);
    EXPECT_EQ(call->autoCloseIdleMinutes(), std::optional<std::int64_t>(40));
    settings().setCallAutoCloseMinutes(0);
    EXPECT_EQ(call->autoCloseIdleMinutes(), std::nullopt);
}

TEST_F(InviteGuestSheetTest, AreaFollowsTheCallFromCreateToTheLink)
{
    const auto sheet = makeSheet();
    EXPECT_EQ(sheet->area(), Area::create);
    EXPECT_TRUE(sheet->createButton().isVisible());
    EXPECT_EQ(sheet->createButton().text(), QStringLiteral("Create invite link"));

    // The button itself starts the call here, so the client is looked up only afterwards. One
    // start is counted, and the button is hidden while the call opens.
    sheet->createButton().click();
    test::FakeCallClient* call = fixture.rig().call.data();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->starts, 1);
    EXPECT_EQ(sheet->area(), Area::opening);
    EXPECT_FALSE(sheet->createButton().isVisible());

    // The link wins over everything; the room code shows only when there is one.
    call->goLive(std::nullopt, QStringLiteral("https://join.example/r/<b>K7</b>"));
    EXPECT_EQ(sheet->area(), Area::link);
    EXPECT_TRUE(sheet->linkView().roomCodeText().isEmpty());
    // The same call goes live again, now with a room code, and the open sheet has to take it up.
    // The tags in the link must come out as typed, not be read as markup.
    call->goLive(QStringLiteral("K7Q2MX"), QStringLiteral("https://join.example/r/<b>K7</b>"));
    EXPECT_EQ(sheet->linkView().roomCodeText(), QStringLiteral("K7Q2MX"));
    EXPECT_EQ(sheet->linkView().linkField().shownText(), QStringLiteral("https://join.example/r/<b>K7</b>"));
    EXPECT_TRUE(sheet->copyButton().isDefault());

    // The call ends elsewhere: the create button comes back.
    state().stopCall();
    EXPECT_EQ(sheet->area(), Area::create);
}

TEST_F(InviteGuestSheetTest, AreaPrecedence)
{
    test::FakeCallClient client;
    // areaFor() needs only a client, so the order of precedence is checked without a sheet. One
    // client is walked through the states, each step building on what the one before left behind.
    EXPECT_EQ(InviteGuestSheet::areaFor(nullptr), Area::create);
    EXPECT_EQ(InviteGuestSheet::areaFor(&client), Area::create); // idle
    client.start();
    EXPECT_EQ(InviteGuestSheet::areaFor(&client), Area::opening);
    client.goLive(std::nullopt, std::nullopt);
    EXPECT_EQ(InviteGuestSheet::areaFor(&client), Area::create); // live without a link
    client.fail(QStringLiteral("Server error 503"));
    EXPECT_EQ(InviteGuestSheet::areaFor(&client), Area::error);
    client.goLive(std::nullopt, QStringLiteral("https://join.example/r/1"));
    EXPECT_EQ(InviteGuestSheet::areaFor(&client), Area::link);
    // A call that failed after the service gave it a room never shows that room's link.
    client.fail(QStringLiteral("Could not reach the media server"));
    // Guards the point of the next check: the failed client still has its link, so the error area
    // is chosen over a link that exists, not for want of one.
    ASSERT_TRUE(client.joinURL());
    EXPECT_EQ(InviteGuestSheet::areaFor(&client), Area::error);
}

TEST_F(InviteGuestSheetTest, ErrorPrefersTheCallStatusThenTheClientsError)
{
    const auto sheet = makeSheet();
    state().startCall();
    test::FakeCallClient* call = fixture.rig().call.data();
    ASSERT_NE(call, nullptr);
    // With neither a status message nor an error from the client, the sheet falls back to its own
    // general sentence.
    call->fail(std::nullopt);
    EXPECT_EQ(sheet->area(), Area::error);
    EXPECT_EQ(sheet->errorMessageText(), QStringLiteral("Could not start the call."));
    call->fail(QStringLiteral("Server error 503"));
    EXPECT_EQ(sheet->errorMessageText(), QStringLiteral("Server error 503"));
    // A longer error that wraps makes the sheet taller at once, squeezing nothing.
    const int oneLine = sheet->height();
    call->fail(QStringLiteral("Calls with remote guests are not available: this build has no LiveKit room client."));
    EXPECT_GT(sheet->height(), oneLine);
    // The height is read straight after the failure, with no event loop run in between. It must
    // equal what the layout needs at the fixed width, or the wrapped label would be squeezed.
    EXPECT_EQ(sheet->height(), sheet->layout()->totalHeightForWidth(InviteGuestSheet::kWidth));
    // The client keeps an error of its own here, so the status message below has to win over it.
    call->fail(QStringLiteral("Server error 503"));
    state().setCallStatusMessage(QStringLiteral("<i>Call closed</i> & done"));
    EXPECT_EQ(sheet->errorMessageText(), QStringLiteral("<i>Call closed</i> & done"));
    // QLabel's default format would detect the tags and render them, so plain text is required.
    // The label is found by its object name, which has to stay the same in the sheet.
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("callError"))->textFormat(), Qt::PlainText);

    // A failed call stays until it is stopped: starting again does nothing.
    state().startCall();
    // The same client with still one start: the failed call was neither replaced nor started
    // afresh.
    EXPECT_EQ(fixture.rig().call.data(), call);
    EXPECT_EQ(call->starts, 1);
}

TEST_F(InviteGuestSheetTest, CopiedStaysWhileTheSheetIsUp)
{
    state().startCall();
    fixture.rig().call->goLive(QStringLiteral("K7Q2MX"), QStringLiteral("https://join.example/r/K7Q2MX"));
    const auto sheet = makeSheet();
    EXPECT_EQ(sheet->copyButton().text(), QStringLiteral("Copy link"));
    EXPECT_FALSE(sheet->isCopied());
    sheet->copyButton().click();
    EXPECT_EQ(fixture.clipboard.text(), QStringLiteral("https://join.example/r/K7Q2MX"));
    EXPECT_EQ(sheet->copyButton().text(), QStringLiteral("Copied!"));
    // The link changes after the copy. The button keeps its "Copied!" text, which does not depend
    // on the link still being the copied one.
    fixture.rig().call->goLive(QStringLiteral("K7Q2MX"), QStringLiteral("https://join.example/r/other"));
    EXPECT_EQ(sheet->copyButton().text(), QStringLiteral("Copied!"));
    EXPECT_LE(sheet->copyButton().width(), GuestLinkView::kCopyButtonMaxWidth);
}

} // namespace
} // namespace kb
