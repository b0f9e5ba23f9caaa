// The call of the application state: when a call starts, what it starts with, that there
// is one at a time (a failed one included, until stopped), and stopping it.

#include "AppStateTestSupport.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kb {
namespace {

using test::AppStateRig;
using test::AppStateRigOptions;

TEST(AppStateCallTest, NothingWithGuestsSwitchedOffOrWithoutACallService)
{
    AppStateRig rig;
    rig.state->settings().setCallEnabled(false);
    rig.state->startCall();
    EXPECT_EQ(rig.state->callClient(), nullptr);
    EXPECT_TRUE(rig.call.isNull());

    AppStateRigOptions options;
    options.callService = false;
    AppStateRig withoutService(options);
    withoutService.state->startCall();
    EXPECT_EQ(withoutService.state->callClient(), nullptr);
}

TEST(AppStateCallTest, StartsOneCallWithTheSettingsOptions)
{
    AppStateRig rig;
    AppState& state = *rig.state;
    state.settings().setCallHoldGuests(true);
    state.settings().setCallAutoCloseMinutes(20);
    QSignalSpy published(&state, &AppState::callClientChanged);
    state.startCall();
    test::FakeCallClient* first = rig.call.data();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(state.callClient(), first);
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(first->starts, 1);
    EXPECT_EQ(first->state(), AbstractCallClient::State::connecting);
    EXPECT_TRUE(first->isActive());
    EXPECT_TRUE(first->holdGuestsOnJoin());
    EXPECT_EQ(first->autoCloseIdleMinutes(), std::optional<std::int64_t>(20));

    // One call at a time, also after it failed, until it is stopped.
    first->fail(QStringLiteral("Server error 503"));
    EXPECT_FALSE(first->isActive());
    state.startCall();
    EXPECT_EQ(state.callClient(), first);
    EXPECT_EQ(first->starts, 1);

    state.stopCall();
    EXPECT_EQ(state.callClient(), nullptr);
    EXPECT_EQ(published.count(), 2);
    EXPECT_EQ(first->stops, 1);
    // Gone once the stop's turn of the event loop is over.
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return rig.call.isNull();
    }));

    // Never closing on its own: no idle minutes for the client.
    state.settings().setCallAutoCloseMinutes(0);
    state.startCall();
    const test::FakeCallClient* second = rig.call.data();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->autoCloseIdleMinutes(), std::nullopt);
    state.stopCall();
    state.stopCall(); // harmless without a call
}

TEST(AppStateCallTest, CallStatusMessageNotifiesOnlyOnChange)
{
    AppStateRig rig;
    QSignalSpy changed(rig.state.get(), &AppState::callStatusMessageChanged);
    rig.state->setCallStatusMessage(QStringLiteral("Call closed automatically \u2014 no guests joined."));
    rig.state->setCallStatusMessage(QStringLiteral("Call closed automatically \u2014 no guests joined."));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(rig.state->callStatusMessageText(), QStringLiteral("Call closed automatically \u2014 no guests joined."));
    rig.state->setCallStatusMessage(std::nullopt);
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
} // namespace kb
