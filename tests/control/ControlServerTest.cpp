// The control server's connections: who is trusted, what a refused client gets, the size
// limit, where it listens and how it follows the settings.

#include "ControlTestSupport.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QNetworkInterface>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace kb {
namespace {

using test::ControlRig;
using test::Json;
using test::RawWebSocket;
using test::TestClient;

// Opcodes of the WebSocket protocol, needed because RawWebSocket is given its frames one by one. A
// message in several frames starts with its type, here text, and goes on with continuation frames.
constexpr int kText = 1;
constexpr int kContinuation = 0;

// Tries to listen on ::1, with port 0 so that the system picks a free one. The probe stops
// listening when it goes out of scope. Tests leave out their IPv6 cases where this fails.
bool haveIPv6Loopback()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

// An address of this machine that is not a loopback address, if it has one.
std::optional<QHostAddress> networkAddress()
{
    // Only IPv4 is considered, and the first match is taken. Callers skip the check when a machine
    // has no such address.
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address;
    }
    return std::nullopt;
}

// Whether a TCP connection to `address`:`port` is accepted.
bool accepts(const QHostAddress& address, std::uint16_t port)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    // A refused connection returns to UnconnectedState, so a refusal ends the wait at once. An
    // attempt still undecided after ten seconds counts as not accepted.
    test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState ||
                                 socket.state() == QAbstractSocket::UnconnectedState; },
                    std::chrono::seconds(10));
    return socket.state() == QAbstractSocket::ConnectedState;
}

TEST(ControlServerTest, ALocalClientIsGreetedAndTrustedAtOnce)
{
    ControlRig rig({.sources = 2});
    EXPECT_TRUE(rig.server().isRunning());
    TestClient client(rig.url());
    ASSERT_TRUE(client.waitConnected());
    ASSERT_TRUE(client.next("status", 0));
    const auto all = client.messages();
    // The entries are indexed below, so the test has to stop here if there are fewer than two.
    ASSERT_GE(all.size(), 2u);
    // Compares the whole text, so an added, renamed or reordered field fails here.
    EXPECT_EQ(all[0].text.toStdString(), R"({"app":"Kestrelbloom","event":"hello","protocol":1,"version":"?"})")
        << "hello first; this test program has no version";
    EXPECT_EQ(all[1].json["event"], "status");
    EXPECT_EQ(rig.server().clientCount(), 1);

    // Compares the whole object: an "error" beside "ok" would fail too.
    EXPECT_EQ(client.request({{"command", "cut"}, {"source", 2}}), Json({{"command", "cut"}, {"ok", true}}));
    EXPECT_EQ(rig.state().programSourceID(), rig.state().sources()[1]->id());

    client.socket().close();
    EXPECT_TRUE(test::waitUntil([&] { return rig.server().clientCount() == 0; }));
}

// A command's reply is on its way to the client, written to the connection, before
// anything that follows the change it made runs: the views (and every other observer of
// the program) hear of a cut only after the reply has left.
TEST(ControlServerTest, ACutsReplyLeavesBeforeTheViewsFollow)
{
    ControlRig rig({.sources = 2});
    RawWebSocket client;
    ASSERT_TRUE(client.open(QHostAddress::LocalHost, QHostAddress::LocalHost, rig.port()));
    ASSERT_TRUE(client.readJson()); // hello
    ASSERT_TRUE(client.readJson()); // status: a local client is trusted at once

    // What an observer of the program finds already delivered to the client.
    QByteArray delivered;
    int changes = 0;
    // The lambda runs inside the signal, while the command is still being carried out, so it sees
    // what had reached the client at that very moment.
    QObject::connect(&rig.state(), &AppState::programSourceIDChanged, [&] {
        ++changes;
        char bytes[65536];
        // Asks the system directly, because Qt's socket takes in new data only when events are
        // handled. MSG_PEEK leaves the bytes in place for readJson() below, and MSG_DONTWAIT
        // returns at once when nothing has arrived, which leaves `delivered` empty.
        const auto n = ::recv(int(client.socket().socketDescriptor()), bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
        delivered = n > 0 ? QByteArray(bytes, int(n)) : QByteArray();
    });
    client.sendFrame(kText, R"({"command":"cut","source":2})");
    std::optional<Json> reply;
    // A status event may come before the reply. Only replies carry "command", so events are passed
    // over, up to five messages in all.
    for (int i = 0; i < 5 && !(reply && reply->contains("command")); ++i)
        reply = client.readJson();
    EXPECT_EQ(reply, Json({{"command", "cut"}, {"ok", true}}));
    EXPECT_EQ(changes, 1);
    // A WebSocket server sends its frames unmasked, so the JSON stands readable among the raw
    // bytes.
    EXPECT_TRUE(delivered.contains(R"({"command":"cut","ok":true})")) << delivered.toStdString();
    EXPECT_EQ(rig.state().programSourceID(), rig.state().sources()[1]->id());
}

// Each case connects from a source address of its own, with or without an Origin header,
// and asks for the status: a trusted client has it already, any other is refused until it
// authenticates.
TEST(ControlServerTest, WhoMustAuthenticate)
{
    // With the local network allowed the server listens on every interface. Otherwise the
    // connections to the machine's network address would be refused before trust came into it.
    ControlRig rig({.allowLAN = true, .sources = 1});
    ASSERT_TRUE(rig.server().isRunning());
    // `local` is the address the client connects from and `server` the one it connects to. An
    // empty `origin` stands for no Origin header.
    struct Case {
        const char* name;
        QHostAddress local;
        QHostAddress server;
        QString origin;
        bool trusted;
    };
    std::vector<Case> cases = {
        {"127.0.0.1", QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("127.0.0.1")), {}, true},
        {"127.0.0.2", QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress(QStringLiteral("127.0.0.1")), {}, false},
        {"a browser page", QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("127.0.0.1")),
         QStringLiteral("http://evil.example"), false},
        {"an opaque origin", QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("127.0.0.1")),
         QStringLiteral("null"), false},
    };
    if (haveIPv6Loopback()) {
        cases.push_back({"::1", QHostAddress(QStringLiteral("::1")), QHostAddress(QStringLiteral("::1")), {}, true});
        cases.push_back({"::1 from a page", QHostAddress(QStringLiteral("::1")), QHostAddress(QStringLiteral("::1")),
                         QStringLiteral("https://example.org"), false});
    }
    if (const auto network = networkAddress())
        cases.push_back({"the network address", *network, *network, {}, false});

    for (const auto& c : cases) {
        // Names the case in every failure below, as all of them share the same lines.
        SCOPED_TRACE(c.name);
        RawWebSocket client;
        ASSERT_TRUE(client.open(c.local, c.server, rig.port(), c.origin));
        const auto hello = client.readJson();
        ASSERT_TRUE(hello);
        EXPECT_EQ((*hello)["event"], "hello");
        client.sendFrame(kText, R"({"command":"status"})");
        // For a trusted client this is the status of the greeting, sent without being asked for.
        // For any other it is the refusal of the command just sent.
        const auto answer = client.readJson();
        ASSERT_TRUE(answer);
        if (c.trusted) {
            EXPECT_EQ((*answer)["event"], "status");
        } else {
            EXPECT_EQ((*answer)["command"], "status");
            EXPECT_EQ((*answer)["ok"], false);
            // The same connection is used after the refusal: asking too early does not close it,
            // only a wrong token does.
            client.sendFrame(kText, QByteArray(R"({"command":"auth","token":")") + test::kTestToken + "\"}");
            EXPECT_EQ(client.readJson(), Json({{"command", "auth"}, {"ok", true}}));
            const auto status = client.readJson();
            ASSERT_TRUE(status);
            EXPECT_EQ((*status)["event"], "status") << "the status follows a good auth";
        }
    }
}

TEST(ControlServerTest, AWrongTokenIsAnsweredThenTheConnectionClosesWithPolicyViolation)
{
    ControlRig rig;
    for (const QString& token : {QStringLiteral("WRONGTOKEN"), QStringLiteral("abcdefghjkmnpqrstuvw")}) {
        // The Origin header makes the client one that must authenticate, although it connects from
        // this machine.
        TestClient client(rig.url(), QStringLiteral("http://localhost"));
        ASSERT_TRUE(client.waitConnected());
        // A second message right behind the auth is ignored, and does not cost the client
        // the reply or the close code.
        client.sendJson({{"command", "auth"}, {"token", token.toStdString()}});
        client.sendJson({{"command", "status"}});
        // Once the connection has closed nothing more can arrive, so the counts below are final.
        ASSERT_TRUE(client.waitClosed());
        EXPECT_EQ(client.closeCode(), 1008);
        ASSERT_EQ(client.count("reply"), 1u);
        EXPECT_EQ(client.messages("reply")[0].text.toStdString(), R"({"command":"auth","error":"Invalid token","ok":false})");
        EXPECT_EQ(client.count("status"), 0u);
    }
    EXPECT_TRUE(test::waitUntil([&] { return rig.server().clientCount() == 0; }));
}

TEST(ControlServerTest, AnEmptyStoredTokenLetsNoNetworkClientIn)
{
    ControlRig rig;
    TestClient client(rig.url(), QStringLiteral("http://localhost"));
    ASSERT_TRUE(client.waitConnected());
    rig.state().settings().setControlAPIToken(QString()); // restarts the server
    // The restart closes the connection with 1001, "going away", as opposed to the 1008 for a
    // failed auth below.
    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(client.closeCode(), 1001);

    // The restart dropped the first client, so a new one is needed. Only the token changed, so the
    // address is still good.
    TestClient again(rig.url(), QStringLiteral("http://localhost"));
    ASSERT_TRUE(again.waitConnected());
    again.sendJson({{"command", "auth"}, {"token", ""}});
    ASSERT_TRUE(again.waitClosed());
    EXPECT_EQ(again.closeCode(), 1008);
}

TEST(ControlServerTest, MessagesOverSixtyFourKibibytesEndTheConnection)
{
    ControlRig rig;
    const QHostAddress local(QStringLiteral("127.0.0.1"));
    {
        SCOPED_TRACE("exactly 64 KiB is carried out");
        RawWebSocket client;
        ASSERT_TRUE(client.open(local, local, rig.port()));
        QByteArray message = R"({"command":"subscribe","pad":")";
        // The opening part has 30 bytes and the closing quote and brace 2, so 65504 letters are
        // added: 30 + 65504 + 2 = 65536, the largest size still accepted.
        message += QByteArray(65536 - message.size() - 2, 'a') + "\"}";
        ASSERT_EQ(message.size(), 65536);
        client.sendFrame(kText, message);
        std::optional<Json> reply;
        // Skips the hello and the status. It also ends when nothing more can be read, and then the
        // comparison below fails.
        while ((reply = client.readJson()) && reply->contains("event")) {
        }
        EXPECT_EQ(reply, Json({{"command", "subscribe"}, {"ok", true}}));
    }
    {
        SCOPED_TRACE("a 65 KiB frame is refused on its header alone");
        RawWebSocket client;
        ASSERT_TRUE(client.open(local, local, rig.port()));
        // Announces 66560 bytes and sends none of them. A server that waited for the payload
        // before checking would never answer.
        client.sendHeaderOnly(kText, 65 * 1024);
        EXPECT_EQ(client.readCloseCode(), 1009);
    }
    {
        SCOPED_TRACE("a message of small frames is refused once it passes 64 KiB");
        RawWebSocket client;
        ASSERT_TRUE(client.open(local, local, rig.port()));
        // Each frame is 40 KiB and within the limit alone, but together they make 80 KiB. The
        // false leaves the message open for the continuation, so the sizes must be added up across
        // frames.
        client.sendFrame(kText, QByteArray(40 * 1024, ' '), false);
        client.sendFrame(kContinuation, QByteArray(40 * 1024, ' '), true);
        // 1009 is the protocol's code for a message that is too big.
        EXPECT_EQ(client.readCloseCode(), 1009);
    }
    // Only the connections ended; the server goes on.
    EXPECT_TRUE(rig.server().isRunning());
}

TEST(ControlServerTest, BinaryMessagesAreCommandsAndEmptyOnesAreIgnored)
{
    ControlRig rig;
    TestClient client(rig.url());
    ASSERT_TRUE(client.waitConnected());
    // The empty messages go first, so an answer to one of them would become reply 0 and fail the
    // comparison below.
    client.send(QString());
    client.sendBinary(QByteArray());
    client.sendBinary(R"({"command":"transition","style":"fade"})");
    ASSERT_TRUE(client.next("reply", 0));
    EXPECT_EQ(client.messages("reply")[0].text.toStdString(), R"({"command":"transition","ok":true})");
    EXPECT_EQ(rig.state().settings().transitionStyle(), AppSettings::TransitionStyle::dissolve);
    // Answered after everything sent before it, so the count of two below also covers late answers
    // to the empty messages.
    EXPECT_EQ(client.request({{"command", "soundStop"}}), Json({{"command", "soundStop"}, {"ok", true}}));
    EXPECT_EQ(client.count("reply"), 2u) << "the empty messages got no answer";
}

TEST(ControlServerTest, WithoutTheLocalNetworkOnlyTheIPv4LoopbackAddressListens)
{
    ControlRig rig;
    ASSERT_TRUE(rig.server().isRunning());
    EXPECT_EQ(rig.server().listeningAddress(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_TRUE(accepts(QHostAddress(QStringLiteral("127.0.0.1")), rig.port()));
    EXPECT_FALSE(accepts(QHostAddress(QStringLiteral("127.0.0.2")), rig.port()));
    if (haveIPv6Loopback())
        EXPECT_FALSE(accepts(QHostAddress(QStringLiteral("::1")), rig.port()));
    if (const auto network = networkAddress())
        EXPECT_FALSE(accepts(*network, rig.port()));

    // The kernel's table of listening sockets agrees: 127.0.0.1 on the port, nothing else.
    const QString port = QStringLiteral("%1").arg(rig.port(), 4, 16, QLatin1Char('0')).toUpper();
    QStringList listening;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        // A kernel without IPv6 has no tcp6 table.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // The columns are padded with spaces; simplified() reduces each run to one, so that
            // the split gives one field per column.
            const QList<QByteArray> fields = line.simplified().split(' ');
            // Field 1 is the local address with its port, and field 3 the state, where 0A means
            // listening. The size check passes over the empty last line.
            if (fields.size() > 3 && fields[3] == "0A" && fields[1].endsWith(":" + port.toLatin1()))
                listening.push_back(QString::fromLatin1(fields[1]));
        }
    }
    EXPECT_EQ(listening, QStringList{QStringLiteral("0100007F:") + port});
}

TEST(ControlServerTest, ANewPortDropsEveryClientAndTheOldPortRefuses)
{
    ControlRig rig;
    const std::uint16_t oldPort = rig.port();
    TestClient local(rig.url());
    TestClient page(rig.url(), QStringLiteral("http://localhost"));
    ASSERT_TRUE(local.waitConnected());
    ASSERT_TRUE(page.waitConnected());
    // Both clients have to be counted first, or the zero below would not show that they were
    // dropped.
    EXPECT_TRUE(test::waitUntil([&] { return rig.server().clientCount() == 2; }));

    const std::uint16_t newPort = test::freePort();
    rig.state().settings().setControlAPIPort(newPort);
    // A page that has not authenticated is dropped just like a trusted client.
    ASSERT_TRUE(local.waitClosed());
    ASSERT_TRUE(page.waitClosed());
    EXPECT_EQ(local.closeCode(), 1001);
    EXPECT_EQ(rig.server().clientCount(), 0);
    EXPECT_TRUE(rig.server().isRunning());
    EXPECT_EQ(rig.server().listeningPort(), newPort);
    EXPECT_FALSE(accepts(QHostAddress(QStringLiteral("127.0.0.1")), oldPort));

    // The rig's address still has the old port, so the copy is given the new one. It stays valid
    // below, when only the interface changes.
    QUrl url = rig.url();
    url.setPort(newPort);
    TestClient again(url);
    ASSERT_TRUE(again.waitConnected());
    EXPECT_TRUE(again.next("status", 0));

    // Allowing the local network restarts it on every interface.
    rig.state().settings().setControlAPIAllowLAN(true);
    EXPECT_TRUE(again.waitClosed());
    EXPECT_EQ(rig.server().listeningAddress(), QHostAddress(QHostAddress::Any));
    TestClient onAny(url);
    ASSERT_TRUE(onAny.waitConnected());

    // Turning the API off stops it; on again, it listens again.
    rig.state().settings().setControlAPIEnabled(false);
    EXPECT_TRUE(onAny.waitClosed());
    EXPECT_FALSE(rig.server().isRunning());
    // A stopped server keeps no timers running; the status, tick and level pushes have nobody to
    // go to.
    EXPECT_FALSE(rig.server().timersRunning());
    EXPECT_FALSE(accepts(QHostAddress(QStringLiteral("127.0.0.1")), newPort));
    rig.state().settings().setControlAPIEnabled(true);
    // Checked without waiting: the server has started by the time the setter returns.
    EXPECT_TRUE(rig.server().isRunning());
    EXPECT_TRUE(accepts(QHostAddress(QStringLiteral("127.0.0.1")), newPort));
}

TEST(ControlServerTest, ABusyPortLeavesTheServerStoppedWithItsError)
{
    ControlRig rig;
    QTcpServer squatter;
    // Port 0 lets the system choose a free port, which the squatter then holds until it is closed.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    // Has to exist before the port is changed, since the error is logged during that change.
    test::LogLines log;
    rig.state().settings().setControlAPIPort(squatter.serverPort());
    // The old port is not kept as a fallback: the server gives it up and stays stopped when the
    // new one cannot be had.
    EXPECT_FALSE(rig.server().isRunning());
    EXPECT_TRUE(rig.server().lastError());
    EXPECT_FALSE(rig.server().lastError().value_or(QString()).isEmpty());
    EXPECT_FALSE(rig.server().timersRunning());
    EXPECT_FALSE(rig.server().listeningPort());
    EXPECT_TRUE(log.contains(QStringLiteral("Control-API kunne ikke starte: ")));

    // start() again clears the error once the port is free.
    squatter.close();
    rig.server().start();
    EXPECT_TRUE(rig.server().isRunning());
    EXPECT_FALSE(rig.server().lastError());
    EXPECT_TRUE(rig.server().timersRunning());
}

// With the local network allowed, one socket takes IPv6 and IPv4. Where that socket cannot
// be had (a kernel without IPv6; here its port is taken for IPv6 alone) the server listens
// on IPv4 alone instead of not at all.
TEST(ControlServerTest, WithoutIPv6TheLocalNetworkIsServedOverIPv4)
{
    ControlRig rig({.allowLAN = true, .sources = 1});
    QTcpServer ipv6Only; // QHostAddress::AnyIPv6 takes IPv6 alone
    // Must be free on all interfaces, as the server is to take it there over IPv4.
    const std::uint16_t port = test::freePort(QHostAddress(QHostAddress::Any));
    // Has to hold the port before the setting changes. The server's socket for both protocols then
    // fails, while the same port is still free for IPv4.
    if (!ipv6Only.listen(QHostAddress::AnyIPv6, port))
        GTEST_SKIP() << "no IPv6 here: every test with the local network allowed runs over IPv4 alone";
    test::LogLines log;
    rig.state().settings().setControlAPIPort(port);
    ASSERT_TRUE(rig.server().isRunning());
    // Falling back is not an error. It is only logged, as checked below; the Danish words mean
    // "IPv6 cannot be used".
    EXPECT_FALSE(rig.server().lastError());
    EXPECT_EQ(rig.server().listeningAddress(), QHostAddress(QHostAddress::AnyIPv4));
    EXPECT_TRUE(log.contains(QStringLiteral("IPv6 kan ikke bruges")));

    TestClient local(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
    EXPECT_TRUE(local.next("status", 0));
    RawWebSocket stranger;
    ASSERT_TRUE(stranger.open(QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress(QStringLiteral("127.0.0.1")), port));
    const auto hello = stranger.readJson();
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)["event"], "hello");
}

TEST(ControlServerTest, StartTwiceListensOnceAndStopWhenStoppedChangesNothing)
{
    ControlRig rig;
    // Created after the rig, so the line from the first start is not in it and any "lytter" ("is
    // listening") comes from the second.
    test::LogLines log;
    rig.server().start();
    EXPECT_EQ(rig.server().listeningPort(), rig.port());
    EXPECT_FALSE(log.contains(QStringLiteral("lytter"))) << "no second listener";
    rig.server().stop();
    rig.server().stop();
    EXPECT_FALSE(rig.server().isRunning());
    EXPECT_EQ(rig.server().clientCount(), 0);
    // Being stopped on request is not an error.
    EXPECT_FALSE(rig.server().lastError());
}

TEST(ControlServerTest, TheTokenNeverReachesTheLog)
{
    // Created before the rig, so that it also covers the server's start and its end.
    test::LogLines log;
    {
        // The inner scope ends the rig before the log is searched, so lines written while it shuts
        // down are included.
        ControlRig rig({.allowLAN = true});
        TestClient page(rig.url(), QStringLiteral("http://localhost"));
        ASSERT_TRUE(page.waitConnected());
        EXPECT_EQ(page.request({{"command", "auth"}, {"token", test::kTestToken}}), Json({{"command", "auth"}, {"ok", true}}));
        // Puts the second token through the settings and the restart that follows, so both tokens
        // have been in use.
        rig.state().settings().setControlAPIToken(QStringLiteral("ZYXWVUTSRQPNMKJHGFED"));
    }
    // Shows that the server's lines are caught at all. With an empty log the two checks below
    // would pass without proving anything.
    EXPECT_TRUE(log.contains(QStringLiteral("Control-API lytter på port")));
    EXPECT_FALSE(log.contains(QString::fromLatin1(test::kTestToken)));
    EXPECT_FALSE(log.contains(QStringLiteral("ZYXWVUTSRQPNMKJHGFED")));
}

} // namespace
} // namespace kb
