// The call button follows the state's call client from one call to the next, and asks
// for the call panel when clicked.

#include "StudioFixture.h"

#include "app/state/AppState.h"
#include "ui/call/CallButton.h"
#include "ui/kit/DesignSystem.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kb {
namespace {

TEST(CallButtonTest, RedPhoneWhileTheCallIsActive)
{
    test::StudioFixture fixture;
    AppState& state = fixture.state();
    CallButton button(state);
    const auto face = [&button] { return std::make_pair(button.symbol(), button.faceColor()); };
    const auto idle = std::make_pair(QStringLiteral("phone"), DesignSystem::primaryText());
    const auto active = std::make_pair(QStringLiteral("phone.fill"), DesignSystem::red());
    EXPECT_EQ(button.text(), QStringLiteral("Call"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Call Manager \u2013 usage and call statistics"));
    EXPECT_EQ(face(), idle); // no client

    state.startCall();
    ASSERT_NE(fixture.rig().call, nullptr);
    EXPECT_EQ(face(), active); // connecting
    fixture.rig().call->goLive(QStringLiteral("K7Q2MX"), QStringLiteral("https://join.example/r/K7Q2MX"));
    EXPECT_EQ(face(), active);
    fixture.rig().call->fail(QStringLiteral("Server error 503"));
    EXPECT_EQ(face(), idle); // a failed call is not active
    state.stopCall();
    EXPECT_EQ(face(), idle);

    // The next call's client is followed as well.
    state.startCall();
    EXPECT_EQ(face(), active);
    state.stopCall();
    EXPECT_EQ(face(), idle);
    test::flushEvents(); // the stopped client is deleted

    QSignalSpy requested(&button, &CallButton::panelRequested);
    button.click();
    EXPECT_EQ(requested.count(), 1);
}

} // namespace
} // namespace kb
