/*
 * Checks how the call service builds requests, reads replies and reports failures. Requests that
 * need a server run against a scripted fake on this machine, while decoding, address building and
 * the refusal rule are called directly as plain functions. The asynchronous requests go through
 * await, which turns their callback into a return value, and failureOf then reduces a result to
 * its error text, where empty stands for success.
 */
#include "call/CallService.h"
#include "call/fake/FakeCallService.h"
#include "call/CallTestSupport.h"
#include "support/TestSupport.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace kb {
namespace {


CallCredential serviceCredential(const QString& base)
{
    return CallCredential{QUrl(base), QString::fromLatin1(test::kCallTestAccountKey), QStringLiteral("device-1")};
}

// Runs one request and waits for its outcome.
template <class Reply, class Start>
CallResult<Reply> await(Start start)
{
    std::optional<CallResult<Reply>> outcome;
    // The outcome stays empty until the callback fills it, which is what the wait below looks for.
    start([&](CallResult<Reply> result) { outcome = std::move(result); });
    test::waitUntil([&] { return outcome.has_value(); }, std::chrono::seconds(60));
    EXPECT_TRUE(outcome.has_value());
    // After a timeout the caller still gets a result, a failure reading "no outcome", besides the
    // failed expectation above.
    return outcome.value_or(CallError{QStringLiteral("no outcome")});
}

// Takes a result of any reply type. When it holds a reply instead of an error, get_if gives null
// and the text is empty.
QString failureOf(const auto& result)
{
    const auto* failure = std::get_if<CallError>(&result);
    return failure ? failure->message : QString();
}

TEST(CallServiceTest, EveryRequestPostsCompactTextsBelowTheBasePath)
{
    FakeCallService fake;
    fake.script("/api/v2/call/rooms/kick", {200, R"({"ok":false})"});
    fake.script("/api/v2/call/token/studio", {200, R"({"url":"wss://m","token":"t"})"});
    CallService service;
    // The base carries a path of its own, so the scripted paths above must include /api/v2 to be
    // hit.
    const auto credential = serviceCredential(fake.baseURL("/api/v2"));

    const auto kicked = await<OKResponse>([&](auto done) {
        service.kick(credential, QStringLiteral("rm_9"), QStringLiteral("guest:ann"), done);
    });
    EXPECT_TRUE(std::holds_alternative<OKResponse>(kicked)) << failureOf(kicked).toStdString(); // "ok": false succeeds
    const auto token = await<TokenResponse>([&](auto done) { service.studioToken(credential, "rm_9", done); });
    ASSERT_TRUE(std::holds_alternative<TokenResponse>(token));
    EXPECT_EQ(std::get<TokenResponse>(token).token, "t");

    ASSERT_EQ(fake.requests().size(), 2u);
    // The first await has finished before the second request starts, so the kick is at index 0 and
    // the token request at index 1.
    const auto& kick = fake.requests()[0];
    EXPECT_EQ(kick.method, "POST");
    EXPECT_EQ(kick.path, "/api/v2/call/rooms/kick");
    EXPECT_EQ(kick.headers.value("content-type"), "application/json");
    // Works as a test of compact JSON because none of the values sent here contains a blank or a
    // line break.
    EXPECT_FALSE(kick.rawBody.contains(' ') || kick.rawBody.contains('\n'));
    // QJsonObject returns its keys sorted, so the order in which the service inserts them does not
    // matter.
    EXPECT_EQ(kick.body.keys(), (QStringList{"accountKey", "deviceId", "identity", "room"}));
    for (const auto& value : kick.body)
        EXPECT_TRUE(value.isString());
    EXPECT_EQ(kick.body.value("accountKey").toString(), test::kCallTestAccountKey);
    EXPECT_EQ(kick.body.value("identity").toString(), "guest:ann");
    // A token request names no guest, so it has no identity field.
    EXPECT_EQ(fake.requests()[1].body.keys(), (QStringList{"accountKey", "deviceId", "room"}));
}

TEST(CallServiceTest, RefusalsBecomeTheServicesTextOrTheStatus)
{
    struct Case {
        int status;
        QByteArray body;
        QString message; // empty: success
    };
    // A text under "error" is passed on as it is. Without one, or when it is not a string, as with
    // the number 5 under status 502, the message is built from the status. Status 399 with a valid
    // body still succeeds, while 400 is a failure.
    const Case cases[] = {
        {403, R"({"error":"x"})", "x"},
        {400, R"({"error":"Unknown account"})", "Unknown account"},
        {500, "<html>oops</html>", "Server error 500"},
        {401, "", "Server error 401"},
        {502, R"({"error":5})", "Server error 502"},
        {399, R"({"balanceMinutes":7})", ""},
    };
    FakeCallService fake;
    CallService service;
    for (const auto& c : cases) {
        // Every round scripts the same path again, so the new answer has to replace the one of the
        // round before.
        fake.script("/call/balance", {c.status, c.body});
        const auto result = await<BalanceResponse>(
            [&](auto done) { service.balance(serviceCredential(fake.baseURL()), done); });
        EXPECT_EQ(failureOf(result), c.message) << c.status;
    }
}

// The decoders return either the reply or a QString describing the problem, so holding a QString
// means the reply was refused.
TEST(CallServiceTest, RepliesAreDecodedStrictly)
{
    using namespace CallServiceReplies;
    // Whether the room reply is refused.
    const auto room = [](const char* json) { return std::holds_alternative<QString>(decodeRoom(json)); };
    // Unknown fields are ignored, whatever their type.
    EXPECT_FALSE(room(R"({"room":"r","code":"c","joinUrl":"u","balanceMinutes":5,"extra":[1]})"));
    // Minutes must be a whole number: 5.5 is refused, and so are a missing value and the string
    // "5" below.
    EXPECT_TRUE(room(R"({"room":"r","code":"c","joinUrl":"u","balanceMinutes":5.5})"));
    EXPECT_TRUE(room(R"({"room":"r","code":"c","joinUrl":"u"})"));
    EXPECT_TRUE(room(R"({"room":"r","code":"c","joinUrl":"u","balanceMinutes":"5"})"));
    EXPECT_TRUE(room(R"({"room":1,"code":"c","joinUrl":"u","balanceMinutes":5})"));
    EXPECT_TRUE(room("not json"));

    // For the optional fields null counts the same as absent, and a negative number is let
    // through.
    const auto balance = decodeBalance(R"({"balanceMinutes":42,"includedMinutes":null,"purchasedMinutes":-3})");
    ASSERT_TRUE(std::holds_alternative<BalanceResponse>(balance));
    const auto& b = std::get<BalanceResponse>(balance);
    EXPECT_EQ(b.balanceMinutes, 42);
    EXPECT_EQ(b.includedMinutes, std::nullopt);
    EXPECT_EQ(b.includedAllowance, std::nullopt);
    EXPECT_EQ(b.purchasedMinutes, -3);
    // balanceMinutes is required, so leaving it out or sending null refuses the whole reply.
    EXPECT_TRUE(std::holds_alternative<QString>(decodeBalance(R"({"includedMinutes":10})")));
    EXPECT_TRUE(std::holds_alternative<QString>(decodeBalance(R"({"balanceMinutes":null})")));
    EXPECT_TRUE(std::holds_alternative<OKResponse>(decodeOK(R"({"ok":false})")));
    EXPECT_EQ(decodeErrorText(R"({"error":"x"})"), "x");
    // Only an object can carry an error text; an array holding the word "error" gives none.
    EXPECT_EQ(decodeErrorText(R"(["error"])"), std::nullopt);
}

TEST(CallServiceTest, AnUnreachableServiceFailsWithTheTransportsDescription)
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Closing the probe again leaves a port on which
    // nothing listens, so the connection fails.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    CallService service;
    const auto result = await<RoomResponse>([&](auto done) {
        service.createRoom(serviceCredential(QStringLiteral("http://127.0.0.1:%1").arg(port)), done);
    });
    EXPECT_FALSE(failureOf(result).isEmpty());
    // The transport's description reaches the user, so it must not carry the account key.
    EXPECT_FALSE(failureOf(result).contains(test::kCallTestAccountKey));
}

TEST(CallServiceTest, TheKeyTravelsOnlyOverHttpsOrToThisMachine)
{
    const struct {
        const char* base;
        bool refused;
    } cases[] = {
        {"https://calls.example.com/api", false}, {"http://127.0.0.1:8080", false}, {"http://localhost:99/x", false},
        {"http://[::1]:99", false},               {"http://calls.example.com", true}, {"http://10.0.0.2", true},
        {"ftp://calls.example.com", true},        {"calls.example.com", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CallService::refusal(QUrl(c.base)).has_value(), c.refused) << c.base;

    // Refused before anything is sent, and later, like any other failure.
    CallService service;
    const auto result = await<RoomResponse>([&](auto done) {
        service.createRoom(serviceCredential(QStringLiteral("http://calls.example.com")), done);
    });
    EXPECT_EQ(failureOf(result), "The call service must be reached over https.");
    // A missing credential is reported through the same callback, with its own message.
    const auto none = await<RoomResponse>([&](auto done) { service.createRoom(std::nullopt, done); });
    EXPECT_EQ(failureOf(none), "No call service account is set up.");
}

TEST(CallServiceTest, PathsGoBelowTheBasesOwnPath)
{
    // Resolving the relative path the usual URL way would replace the last segment and lose "api".
    // The base's path must be kept, with exactly one slash between the parts whether or not the
    // base ends in one.
    EXPECT_EQ(CallService::address(QUrl("https://s.example/api"), "call/rooms").toString(),
              "https://s.example/api/call/rooms");
    EXPECT_EQ(CallService::address(QUrl("https://s.example/api/"), "call/token/studio").toString(),
              "https://s.example/api/call/token/studio");
    EXPECT_EQ(CallService::address(QUrl("https://s.example"), "call/balance").toString(),
              "https://s.example/call/balance");
}

} // namespace
} // namespace kb
