// A call as the operator meets it on this build, through the main window's own controls:
// a call service on the loopback address answers, the room it hands out cannot be joined
// (no room client is built in). The invitation shows the failure, never the link; the
// call panel shows the minutes the call heard and offers "End call", which closes the
// room at the service once and asks for the balance again; the next invitation starts a
// new call. Without an account no call starts and the sheet says why.

#include "StudioFixture.h"
#include "UserInput.h"
#include "support/TestSupport.h"

#include "app/state/AppState.h"
#include "call/CallCredentialSettings.h"
#include "call/UnavailableMediaRoom.h"
#include "call/fake/FakeCallService.h"
#include "ui/MainView.h"
#include "ui/call/CallButton.h"
#include "ui/call/CallPanelView.h"
#include "ui/call/GuestLinkView.h"
#include "ui/call/InviteGuestSheet.h"
#include "ui/sources/AddVideoSourceMenu.h"
#include "ui/switcher/SwitcherControlsView.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace kb {
namespace {

using State = AbstractCallClient::State;

constexpr auto kWait = std::chrono::seconds(30);

// The studio's main window over calls as the application makes them, with or without a
// credential for `service`.
struct CallStudio {
    explicit CallStudio(FakeCallService* service)
    {
        if (service)
            CallCredentialSettings::write(fixture.rig().defaults, {QUrl(service->baseURL()), QStringLiteral("acct-1"),
                                                                   QStringLiteral("device-1")});
        EXPECT_TRUE(fixture.start());
        view = std::make_unique<MainView>(fixture.state(), fixture.services());
        view->resize(1280, 760);
        view->show();
        test::flushEvents();
    }

    // Add Source › "Invite remote guest…", clicked as a person does; the sheet it opened.
    InviteGuestSheet* openInvite()
    {
        AddVideoSourceMenu& button = view->switcher().addSourceMenu();
        QMenu& menu = button.sourceMenu();
        emit menu.aboutToShow();
        menu.popup(button.mapToGlobal(QPoint(0, button.height())));
        test::flushEvents();
        const bool chosen = test::chooseFromMenu(menu, QStringLiteral("Invite remote guest\u2026"));
        menu.hide();
        test::flushEvents();
        return chosen ? button.inviteSheet() : nullptr;
    }

    // The call button of the switcher toolbar, clicked; the panel it opened.
    CallPanelView* openPanel()
    {
        CallButton& button = view->switcher().callButton();
        QTest::mouseClick(&button, Qt::LeftButton);
        test::flushEvents();
        return qobject_cast<CallPanelView*>(view->callPanel());
    }

    State callState()
    {
        const AbstractCallClient* call = fixture.state().callClient();
        return call ? call->state() : State::idle;
    }

    test::StudioFixture fixture{test::StudioFixture::Options{true, false, false, true}};
    std::unique_ptr<MainView> view;
};

QString labelText(const QWidget& parent, const char* name)
{
    const auto* label = parent.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

TEST(FailedCallTest, AFailedCallShowsItsErrorEndsOnceAndMakesWayForTheNext)
{
    FakeCallService service;
    service.script(QStringLiteral("/call/rooms"),
                   {200, R"({"room":"r1","code":"C-1","joinUrl":"https://x/j/C-1","balanceMinutes":42})"});
    service.script(QStringLiteral("/call/token/studio"), {200, R"({"url":"wss://media.example/","token":"tok"})"});
    service.script(QStringLiteral("/call/rooms/close"), {200, R"({"ok":true})"});
    service.script(QStringLiteral("/call/balance"), {200, R"({"balanceMinutes":40})"});
    CallStudio studio(&service);
    AppState& state = studio.fixture.state();

    InviteGuestSheet* sheet = studio.openInvite();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->area(), InviteGuestSheet::Area::create);
    QTest::mouseClick(&sheet->createButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return studio.callState() == State::error; }, kWait));
    // The room the service made was never joined: its link is not handed out.
    EXPECT_EQ(sheet->area(), InviteGuestSheet::Area::error);
    EXPECT_FALSE(sheet->linkView().isVisible());
    EXPECT_EQ(sheet->errorMessageText(), QString::fromLatin1(UnavailableMediaRoom::kUnavailableText));
    sheet->close();

    CallPanelView* panel = studio.openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isBalanceShown());
    EXPECT_EQ(labelText(*panel, "balanceMinutes"), QStringLiteral("42")) << "the minutes the room reply gave";
    EXPECT_EQ(labelText(*panel, "lastLine"), QString::fromLatin1(UnavailableMediaRoom::kUnavailableText));
    auto* end = panel->findChild<QPushButton*>(QStringLiteral("endCall"));
    ASSERT_NE(end, nullptr);
    QTest::mouseClick(end, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return state.callClient() == nullptr; }, kWait));
    EXPECT_EQ(service.count(QStringLiteral("/call/rooms/close")), 1);
    const auto close = std::find_if(service.requests().begin(), service.requests().end(), [](const auto& request) {
        return request.path == QLatin1String("/call/rooms/close");
    });
    EXPECT_EQ(close->body.value(QStringLiteral("room")).toString(), QStringLiteral("r1"));
    // The balance is asked for once the call is gone, and shown.
    ASSERT_TRUE(test::waitUntil([&] { return labelText(*panel, "balanceMinutes") == QStringLiteral("40"); }, kWait));
    EXPECT_EQ(panel->findChild<QPushButton*>(QStringLiteral("endCall")), nullptr);
    panel->close();

    // The next invitation starts a new call.
    sheet = studio.openInvite();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->area(), InviteGuestSheet::Area::create);
    QTest::mouseClick(&sheet->createButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return studio.callState() == State::error; }, kWait));
    EXPECT_EQ(service.count(QStringLiteral("/call/rooms")), 2);
    EXPECT_EQ(service.count(QStringLiteral("/call/rooms/close")), 1);
    sheet->close();
    ASSERT_TRUE(studio.fixture.endCall());
    EXPECT_EQ(service.count(QStringLiteral("/call/rooms/close")), 2);
}

TEST(FailedCallTest, WithoutAnAccountTheSheetSaysWhyNoCallStarts)
{
    CallStudio studio(nullptr);
    InviteGuestSheet* sheet = studio.openInvite();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->statusNote().isHidden());
    QTest::mouseClick(&sheet->createButton(), Qt::LeftButton);
    EXPECT_EQ(studio.fixture.state().callClient(), nullptr);
    EXPECT_EQ(sheet->area(), InviteGuestSheet::Area::create);
    EXPECT_TRUE(sheet->statusNote().isVisible());
    EXPECT_EQ(sheet->statusNote().text(), QString::fromUtf8(AppState::kNoCallAccountText));
    EXPECT_EQ(sheet->statusNote().textFormat(), Qt::PlainText);
    sheet->close();

    CallPanelView* panel = studio.openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(labelText(*panel, "lastLine"), QString::fromUtf8(AppState::kNoCallAccountText));
    EXPECT_EQ(panel->findChild<QPushButton*>(QStringLiteral("endCall")), nullptr);
}

} // namespace
} // namespace kb
