// The call of the application state: when a call starts, what it starts with, that there
// is one at a time (a failed one included, until stopped), and stopping it.

#include "AppStateTestSupport.h"
#include "FakeVideoSource.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kb {
namespace {

using test::AppStateRig;
using test::AppStateRigOptions;

// The two reasons for no call differ in what the user is told: guests switched off leaves no
// status text, while a missing service sets one.
TEST(AppStateCallTest, NothingWithGuestsSwitchedOffOrWithoutACallService)
{
    AppStateRig rig;
    // Set after the state was built, so the switch must be read when the call is started.
    rig.state->settings().setCallEnabled(false);
    rig.state->startCall();
    EXPECT_EQ(rig.state->callClient(), nullptr);
    EXPECT_TRUE(rig.call.isNull());
    EXPECT_EQ(rig.state->callStatusMessage(), std::nullopt);

    AppStateRigOptions options;
    options.callService = false;
    AppStateRig withoutService(options);
    withoutService.state->startCall();
    EXPECT_EQ(withoutService.state->callClient(), nullptr);
    EXPECT_EQ(withoutService.state->callStatusMessage(), QString::fromUtf8(AppState::kNoCallServiceText));
}

// A service that makes no client has no account to call with: the status word says so,
// and the next call that does start clears it.
TEST(AppStateCallTest, WithoutAnAccountNoClientAndAWordSaysWhy)
{
    // The factory below holds this by reference, so changing it later changes what the next start
    // gets.
    bool accountSetUp = false;
    AppStateRigOptions options;
    options.makeCallClient = [&](UserDefaults&) -> std::unique_ptr<AbstractCallClient> {
        if (!accountSetUp)
            return nullptr;
        return std::make_unique<test::FakeCallClient>();
    };
    AppStateRig rig(options);
    AppState& state = *rig.state;
    state.startCall();
    EXPECT_EQ(state.callClient(), nullptr);
    EXPECT_EQ(state.callStatusMessage(), QString::fromUtf8(AppState::kNoCallAccountText));

    accountSetUp = true;
    // The refused attempt left no client behind, so this start is not blocked by the rule of one
    // call at a time.
    state.startCall();
    ASSERT_NE(state.callClient(), nullptr);
    EXPECT_EQ(state.callStatusMessage(), std::nullopt);
}

TEST(AppStateCallTest, StartsOneCallWithTheSettingsOptions)
{
    AppStateRig rig;
    AppState& state = *rig.state;
    // The options go in before the start, which hands them to the new client.
    state.settings().setCallHoldGuests(true);
    state.settings().setCallAutoCloseMinutes(20);
    QSignalSpy published(&state, &AppState::callClientChanged);
    state.startCall();
    // The rig's pointer does not keep the client alive: it turns null when the client is
    // destroyed, which the wait further down relies on.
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
    // An inactive client still blocks a new start. What counts is whether there is a client, not
    // whether it is active.
    EXPECT_FALSE(first->isActive());
    state.startCall();
    EXPECT_EQ(state.callClient(), first);
    EXPECT_EQ(first->starts, 1);

    state.stopCall();
    EXPECT_EQ(state.callClient(), nullptr);
    // One signal for the start and one for the stop; the refused second start sent none.
    EXPECT_EQ(published.count(), 2);
    EXPECT_EQ(first->stops, 1);
    // Gone once the stop's turn of the event loop is over.
    ASSERT_TRUE(test::waitUntil([&] {
        // Ordinary event processing can leave deleteLater() requests pending, so they are
        // delivered explicitly on each round of the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return rig.call.isNull();
    }));

    // Never closing on its own: no idle minutes for the client.
    state.settings().setCallAutoCloseMinutes(0);
    // The setting's 0 must reach the client as no value; passed on as a number it would mean
    // closing after zero minutes.
    state.startCall();
    const test::FakeCallClient* second = rig.call.data();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->autoCloseIdleMinutes(), std::nullopt);
    state.stopCall();
    state.stopCall(); // harmless without a call
}

TEST(AppStateCallTest, ACallIsWiredToTheStudioBeforeItStarts)
{
    // The automatic choice has no rate of its own, so the call needs a fixed one for it: 50. The
    // other options give the number in their names.
    const struct {
        RecordingQuality::FrameRateOption rate;
        double fps;
    } rates[] = {{RecordingQuality::FrameRateOption::automatic, 50}, {RecordingQuality::FrameRateOption::fps25, 25},
                 {RecordingQuality::FrameRateOption::fps30, 30}, {RecordingQuality::FrameRateOption::fps60, 60}};
    for (const auto& r : rates)
        EXPECT_EQ(AppState::callProgramFPS(r.rate), r.fps);

    AppStateRig rig;
    AppState& state = *rig.state;
    // The setting is in milliseconds and the client takes seconds: 250 becomes 0.25, and -100
    // further down becomes -0.1. The sign is kept.
    state.settings().setCallGuestVideoBehindMs(250);
    state.settings().editQuality([](RecordingQuality& q) { q.frameRate = RecordingQuality::FrameRateOption::fps30; });
    state.startCall();
    test::FakeCallClient* call = rig.call.data();
    ASSERT_NE(call, nullptr);
    EXPECT_DOUBLE_EQ(call->guestVideoTrimSeconds(), 0.25);
    EXPECT_EQ(call->programFPS(), 30);
    EXPECT_EQ(call->audioEngine(), &state.audioEngine());
    // Calling an empty std::function throws, so the hooks are checked before one of them is used.
    ASSERT_TRUE(call->programFrameProvider && call->onGuestSourceAppeared && call->onGuestSourceDisappeared);
    EXPECT_FALSE(call->programFrameProvider()); // nothing on program yet
    // The trim is handed over at the start, so the first call has to end before the new setting
    // can be seen on a client.
    state.stopCall();

    state.settings().setCallGuestVideoBehindMs(-100);
    state.startCall();
    EXPECT_DOUBLE_EQ(rig.call->guestVideoTrimSeconds(), -0.1);
    state.stopCall();
}

TEST(AppStateCallTest, GuestsComeAndGoAsSourcesThroughTheClientsHooks)
{
    AppStateRig rig;
    AppState& state = *rig.state;
    state.startCall();
    ASSERT_NE(rig.call.data(), nullptr);
    // Counted after the start, so the difference below comes from the guest alone.
    const std::size_t before = state.sources().size();
    auto guest = std::make_shared<test::FakeVideoSource>(QStringLiteral("Guest"));
    rig.call->onGuestSourceAppeared(guest);
    rig.call->onGuestSourceAppeared(guest); // listed once
    ASSERT_EQ(state.sources().size(), before + 1);
    EXPECT_EQ(state.sources().back()->id(), guest->id());
    // With the guest listed, program shows the first source in the list. The ASSERT guards the
    // dereference that follows.
    ASSERT_TRUE(state.programSourceID());
    EXPECT_EQ(*state.programSourceID(), state.sources().front()->id());
    // Removal brings the count back to what it was, so the guest reported twice left no second
    // entry.
    rig.call->onGuestSourceDisappeared(guest);
    EXPECT_EQ(state.sources().size(), before);
}

TEST(AppStateCallTest, AnIdleCallClosesItselfWithAWord)
{
    AppStateRig rig;
    AppState& state = *rig.state;
    state.startCall();
    ASSERT_NE(rig.call.data(), nullptr);
    ASSERT_TRUE(rig.call->onAutoClose);
    // Calls the hook by hand in place of an idle period. The closing is deferred, so the client is
    // not taken down while its own callback is still running.
    rig.call->onAutoClose();
    EXPECT_NE(state.callClient(), nullptr); // on the main thread's next turn
    // The 30 seconds are only an upper bound for a slow machine; the wait ends as soon as the
    // client is gone.
    ASSERT_TRUE(test::waitUntil([&] { return state.callClient() == nullptr; }, std::chrono::seconds(30)));
    EXPECT_EQ(state.callStatusMessage(), QStringLiteral("Call closed automatically — no guests joined."));
}

TEST(AppStateCallTest, TheBalanceIsAskedForOnlyWhileNoCallRuns)
{
    AppStateRigOptions options;
    int asked = 0;
    std::optional<CallBalance> answer = CallBalance{42, std::nullopt, std::nullopt, std::nullopt};
    // The answer is given before the function returns, so the checks can follow each refresh
    // directly. It is read anew each time, which lets the test change it between questions.
    options.fetchCallBalance = [&](std::function<void(std::optional<CallBalance>)> done) {
        ++asked;
        done(answer);
    };
    AppStateRig rig(options);
    AppState& state = *rig.state;
    state.refreshCallBalance();
    EXPECT_EQ(state.cachedCallBalance(), (CallBalance{42, std::nullopt, std::nullopt, std::nullopt}));
    answer = std::nullopt; // a failed or refused question changes nothing
    state.refreshCallBalance();
    EXPECT_EQ(state.cachedCallBalance().balanceMinutes, 42);

    state.startCall();
    state.refreshCallBalance();
    // Two questions were asked before the call. The refresh during the call adds none, so the
    // count stays at 2.
    EXPECT_EQ(asked, 2);
    state.stopCall(); // a call that heard no balance leaves the one known
    EXPECT_EQ(state.cachedCallBalance().balanceMinutes, 42);
    state.startCall();
    // The client's own figure is taken over when the call stops and replaces the 42 known until
    // then.
    rig.call->heardBalance = 17;
    state.stopCall();
    EXPECT_EQ(state.cachedCallBalance().balanceMinutes, 17);
}

TEST(AppStateCallTest, CallStatusMessageNotifiesOnlyOnChange)
{
    AppStateRig rig;
    QSignalSpy changed(rig.state.get(), &AppState::callStatusMessageChanged);
    rig.state->setCallStatusMessage(QStringLiteral("Call closed automatically \u2014 no guests joined."));
    // The same text again is no change, so the count below stays at 1. Clearing it afterwards is a
    // change and makes it 2.
    rig.state->setCallStatusMessage(QStringLiteral("Call closed automatically \u2014 no guests joined."));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(rig.state->callStatusMessageText(), QStringLiteral("Call closed automatically \u2014 no guests joined."));
    rig.state->setCallStatusMessage(std::nullopt);
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
} // namespace kb
