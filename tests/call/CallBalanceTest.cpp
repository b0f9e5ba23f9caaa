/*
 * Moves a call's clock by hand so that minutes of an empty room pass at once, and checks what a
 * balance poll does with them. tick() advances the clock, polls and waits for the answer; the
 * tests then read the client's figures and count calls of onAutoClose. The idle limit is judged as
 * part of a poll, so it is measured here in ticks of 20 seconds. The timer test ends with a client
 * polling on a real QTimer, and the last test asks for the balance with no client at all.
 */
#include "call/CallClient.h"
#include "call/CallBalanceRequest.h"
#include "call/CallTestSupport.h"
#include "support/TestSupport.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace kb {
namespace {

using test::CallRig;

// One balance tick on the rig's clock, waited for.
void tick(CallRig& rig, double seconds = 20)
{
    // The clock moves before the poll, so the poll already sees the new time.
    rig.clockSeconds += seconds;
    bool done = false;
    rig.client->pollBalance([&] { done = true; });
    // A failed ASSERT leaves this helper but not the test that called it; the test goes on and its
    // own checks fail after it.
    ASSERT_TRUE(test::waitUntil([&] { return done; }, std::chrono::seconds(30)));
}

// Five minutes are 300 seconds, or 15 ticks of 20. After 14 ticks the room has been empty for 280
// seconds and must stay open.
TEST(CallBalanceTest, AnEmptyRoomClosesAtTheFifteenthTick)
{
    CallRig rig;
    int closes = 0;
    rig.client->onAutoClose = [&] { ++closes; };
    rig.client->setAutoCloseIdleMinutes(5);
    ASSERT_TRUE(rig.startLive());
    for (int i = 1; i <= 14; ++i)
        tick(rig);
    EXPECT_EQ(closes, 0);
    tick(rig);
    EXPECT_EQ(closes, 1);
    // The service failing does not keep an empty call open.
    rig.service.script("/call/balance", {503, ""});
    // The room is still empty at 320 seconds, so the callback fires again: it is not limited to
    // one call. The 503 leaves the balance at the 110 of the earlier replies.
    tick(rig);
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(rig.client->balanceMinutes(), 110);
}

TEST(CallBalanceTest, AGuestRestartsTheIdleClock)
{
    CallRig rig;
    int closes = 0;
    rig.client->onAutoClose = [&] { ++closes; };
    rig.client->setAutoCloseIdleMinutes(5);
    ASSERT_TRUE(rig.startLive());
    for (int i = 0; i < 12; ++i) // minute 4
        tick(rig);
    rig.room->participantConnected("guest:a", "A");
    rig.settle();
    // These six ticks pass the five-minute limit with a guest in the room, which must not count as
    // idle time.
    for (int i = 0; i < 6; ++i) // minute 6
        tick(rig);
    rig.room->participantDisconnected("guest:a");
    rig.settle();
    // The idle time counts from the guest's leaving at minute 6: 14 ticks make 280 seconds, and
    // the next one reaches 300.
    for (int i = 0; i < 14; ++i)
        tick(rig);
    EXPECT_EQ(closes, 0);
    tick(rig);
    EXPECT_EQ(closes, 1);
}

TEST(CallBalanceTest, NoCloseWhileReconnectingOrWithoutALimit)
{
    CallRig rig;
    int closes = 0;
    rig.client->onAutoClose = [&] { ++closes; };
    ASSERT_TRUE(rig.startLive());
    tick(rig, 3600);
    EXPECT_EQ(closes, 0); // no limit
    // The room has been empty for an hour by now, so the new limit of one minute is long passed
    // and just the reconnecting holds the close back.
    rig.client->setAutoCloseIdleMinutes(1);
    rig.room->reconnecting();
    rig.settle();
    tick(rig);
    EXPECT_EQ(closes, 0);
    rig.room->reconnected();
    rig.settle();
    // One tick of 20 seconds is enough, which shows that a reconnect does not restart the idle
    // clock.
    tick(rig);
    EXPECT_EQ(closes, 1);
}

TEST(CallBalanceTest, BalanceRepliesReplaceTheFigures)
{
    CallRig rig;
    ASSERT_TRUE(rig.startLive());
    tick(rig);
    // The call starts with 120 minutes and the reply says 110, so 10 are used. The 110 are made up
    // of 60 included and 50 purchased.
    EXPECT_EQ(rig.client->balanceMinutes(), 110);
    EXPECT_EQ(rig.client->includedMinutes(), 60);
    EXPECT_EQ(rig.client->purchasedMinutes(), 50);
    EXPECT_EQ(rig.client->usedMinutes(), 10);

    // A reply replaces the whole set instead of merging into it: a null and a missing key both
    // clear the old figure, so the 50 purchased minutes are gone too.
    rig.service.script("/call/balance", {200, R"({"balanceMinutes":100,"includedMinutes":null})"});
    tick(rig);
    EXPECT_EQ(rig.client->balanceMinutes(), 100);
    EXPECT_EQ(rig.client->includedMinutes(), std::nullopt);
    EXPECT_EQ(rig.client->includedAllowance(), std::nullopt);
    EXPECT_EQ(rig.client->purchasedMinutes(), std::nullopt);

    // Without a whole number in balanceMinutes the reply is dropped entirely. 9.5 is not rounded,
    // and the 100 from before stays.
    const struct {
        const char* body;
    } unchanged[] = {{R"({"includedMinutes":10})"}, {R"({"balanceMinutes":9.5})"}, {R"({"error":"later"})"}};
    for (const auto& c : unchanged) {
        rig.service.script("/call/balance", {200, c.body});
        tick(rig);
        EXPECT_EQ(rig.client->balanceMinutes(), 100) << c.body;
    }
    // A balance that rose counts as nothing used.
    rig.service.script("/call/balance", {200, R"({"balanceMinutes":500})"});
    // 120 minus 500 would give -380 used minutes; the figure stops at 0.
    tick(rig);
    EXPECT_EQ(rig.client->usedMinutes(), 0);
    EXPECT_TRUE(rig.logIsClean());
}

TEST(CallBalanceTest, TheTimerPollsWhileLive)
{
    {
        CallRig rig;
        ASSERT_TRUE(rig.startLive());
        // The timer is looked up by its object name among the client's children, so renaming it
        // breaks this test.
        const auto* timer = rig.client->findChild<QTimer*>("balanceTimer");
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->interval(), 20'000);
        EXPECT_TRUE(timer->isActive());
    }
    FakeCallService service;
    service.script("/call/balance", {200, R"({"balanceMinutes":3})"});
    auto room = std::make_shared<FakeMediaRoom>();
    CallClient::Options options;
    options.credential = CallCredential{QUrl(service.baseURL()), "key", "device"};
    // A short interval lets several real polls happen within the test.
    options.balanceInterval = std::chrono::milliseconds(30);
    CallClient client(room, options);
    bool changed = false;
    // The room reply below carries a balance of 1, so a 3 can only have come from a poll.
    QObject::connect(&client, &CallClient::balanceChanged, [&] { changed = client.balanceMinutes() == 3; });
    // The room request fails here, so the call never goes live and nothing polls.
    client.start();
    ASSERT_TRUE(test::waitUntil([&] { return client.state() == AbstractCallClient::State::error; },
                                std::chrono::seconds(30)));
    // 200 ms would hold six intervals of 30 ms, enough for a wrongly running timer to show itself.
    QTest::qWait(200);
    EXPECT_EQ(service.count("/call/balance"), 0);
    // With these replies in place the same client can start again after the stop has taken it from
    // error to idle.
    service.script("/call/rooms", {200, R"({"room":"r","code":"c","joinUrl":"j","balanceMinutes":1})"});
    service.script("/call/token/studio", {200, R"({"url":"wss://m","token":"t"})"});
    client.stop();
    ASSERT_TRUE(test::waitUntil([&] { return client.state() == AbstractCallClient::State::idle; },
                                std::chrono::seconds(30)));
    client.start();
    // Two requests show that the timer repeats.
    EXPECT_TRUE(test::waitUntil([&] { return changed && service.count("/call/balance") >= 2; },
                                std::chrono::seconds(30)));
    client.stop();
    ASSERT_TRUE(test::waitUntil([&] { return client.state() == AbstractCallClient::State::idle; },
                                std::chrono::seconds(30)));
}

TEST(CallBalanceTest, TheIdleBalanceQuestionTakesOnlyObjectsOfIntegers)
{
    // This reading is stricter than the poll of a live call: a null figure rejects the whole reply
    // here, while the poll takes it as unset. The expected values are in the order balance,
    // included, allowance, purchased.
    const struct {
        QByteArray body;
        std::optional<CallBalance> expected;
    } cases[] = {
        {R"({"balanceMinutes":42})", CallBalance{42, std::nullopt, std::nullopt, std::nullopt}},
        {R"({"balanceMinutes":7,"includedMinutes":3,"includedAllowance":60,"purchasedMinutes":4})", CallBalance{7, 3, 60, 4}},
        {R"({"error":"no such account"})", std::nullopt},
        {R"({"balanceMinutes":42,"purchasedMinutes":null})", std::nullopt},
        {R"({"includedMinutes":10})", std::nullopt},
        {"not json", std::nullopt},
    };
    FakeCallService service;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        service.script("/call/balance", {200, c.body});
        const CallBalanceFetcher fetch =
            makeCallBalanceFetcher(CallCredential{QUrl(service.baseURL()), "key", "device"});
        // An empty balance is a valid answer, so a flag of its own tells it from no answer yet.
        bool answered = false;
        std::optional<CallBalance> balance;
        fetch([&](std::optional<CallBalance> reply) {
            answered = true;
            balance = reply;
        });
        ASSERT_TRUE(test::waitUntil([&] { return answered; }, std::chrono::seconds(30)));
        EXPECT_EQ(balance, c.expected);
    }
    // Without a credential nothing is sent.
    const int sent = service.count("/call/balance");
    bool answered = false;
    makeCallBalanceFetcher(std::nullopt)([&](std::optional<CallBalance> reply) { answered = !reply; });
    // There is no wait here: without a credential the callback must have run before the call
    // returns.
    EXPECT_TRUE(answered);
    EXPECT_EQ(service.count("/call/balance"), sent);
}

} // namespace
} // namespace kb
