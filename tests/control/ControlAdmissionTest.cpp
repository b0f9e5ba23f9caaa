// What a client costs the control server before it is trusted, and what it gets when it
// misbehaves: limits and a deadline for connections that have not authenticated, a
// listener that survives running out of descriptors, a close code that reaches a client
// still sending, and a short answer to a long bad message.

#include "ControlTestSupport.h"

#include "support/TestSupport.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kb {
namespace {

using test::ControlRig;
using test::Json;
using test::RawWebSocket;
using test::TestClient;

constexpr int kTextFrame = 1;
constexpr int kContinuationFrame = 0;

// A client that goes on sending after its message passed the limit still reads the close
// code: the server reads and drops what follows instead of resetting the connection.
TEST(ControlAdmissionTest, AClientStillSendingPastTheLimitReadsTheCloseCode)
{
    ControlRig rig;
    const QHostAddress local(QStringLiteral("127.0.0.1"));
    RawWebSocket client;
    ASSERT_TRUE(client.open(local, local, rig.port()));
    client.sendFrame(kTextFrame, QByteArray(40 * 1024, ' '), false);
    for (int i = 0; i < 50; ++i)
        client.sendFrame(kContinuationFrame, QByteArray(40 * 1024, ' '), false);
    EXPECT_EQ(client.readCloseCode(), 1009);
    EXPECT_TRUE(rig.server().isRunning());
}

// The reply to a message that is not JSON names the problem with a short excerpt of the
// message, never the message itself, whatever its size.
TEST(ControlAdmissionTest, InvalidJsonIsAnsweredWithAShortExcerpt)
{
    ControlRig rig;
    TestClient client(rig.url());
    ASSERT_TRUE(client.waitConnected());
    const QString long60k(60000, QLatin1Char('x'));
    const struct {
        const char* name;
        QString message;
    } cases[] = {
        {"an unterminated string", QStringLiteral("{\"command\":\"") + long60k},
        {"a long invalid literal", long60k},
        {"a control character late in a string", QStringLiteral("{\"command\":\"") + long60k + QChar(1) + "\"}"},
        {"a bad escape in a long string", QStringLiteral("[\"") + long60k + QStringLiteral("\\q\"]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString reply = client.requestText(c.message);
        ASSERT_FALSE(reply.isEmpty());
        EXPECT_LT(reply.size(), 400) << reply.left(400).toStdString();
        EXPECT_TRUE(reply.startsWith(QStringLiteral(R"({"command":"?","error":"Invalid JSON: )"))) << reply.left(400).toStdString();
        EXPECT_TRUE(reply.endsWith(QStringLiteral(R"(","ok":false})")));
    }
}

// Whether a WebSocket connection from `from` to the rig's server is let in (it gets its
// hello); kept open in `held` when it is.
bool admitted(std::vector<std::unique_ptr<RawWebSocket>>& held, const ControlRig& rig, const char* from)
{
    auto client = std::make_unique<RawWebSocket>();
    if (!client->open(QHostAddress(QString::fromLatin1(from)), QHostAddress(QStringLiteral("127.0.0.1")), rig.port()))
        return false;
    const auto hello = client->readJson(std::chrono::seconds(5));
    if (!hello || (*hello)["event"] != "hello")
        return false;
    held.push_back(std::move(client));
    return true;
}

// Whether the server ended `client`'s connection.
bool closedByServer(RawWebSocket& client)
{
    return test::waitUntil([&] { return client.socket().state() == QAbstractSocket::UnconnectedState; },
                           std::chrono::seconds(5));
}

// Connections from other machines that have not authenticated are limited, from one
// address and in all. When every place is taken, a newcomer from an address that holds
// fewer than the address holding the most takes the place of that address's oldest
// connection; one from an address holding as many, or from one whose connections were
// closed unauthenticated, is refused. A controller on this machine is never held back,
// and authenticating makes room.
TEST(ControlAdmissionTest, StrangersShareTheirPlacesAndANewcomerGetsOne)
{
    ControlRig rig({.allowLAN = true, .sources = 1});
    rig.server().setAdmission({.perAddress = 3, .total = 5, .authTimeout = std::chrono::seconds(60)});
    std::vector<std::unique_ptr<RawWebSocket>> held;
    for (const char* from : {"127.0.0.2", "127.0.0.2", "127.0.0.2"})
        ASSERT_TRUE(admitted(held, rig, from)) << from;
    EXPECT_FALSE(admitted(held, rig, "127.0.0.2")) << "a fourth from one address";
    for (const char* from : {"127.0.0.3", "127.0.0.3"})
        ASSERT_TRUE(admitted(held, rig, from)) << from;

    // Every place is taken: .2 .2 .2 .3 .3
    ASSERT_TRUE(admitted(held, rig, "127.0.0.4")) << "a newcomer";
    EXPECT_TRUE(closedByServer(*held[0])) << "the oldest of the address holding the most";
    EXPECT_FALSE(admitted(held, rig, "127.0.0.3")) << "from an address holding as many as any other";
    ASSERT_TRUE(admitted(held, rig, "127.0.0.4")) << "from one holding fewer";
    EXPECT_TRUE(closedByServer(*held[1])) << "of two addresses holding two, the one that waited longest";
    EXPECT_FALSE(admitted(held, rig, "127.0.0.2")) << "from an address whose connections were closed";
    for (std::size_t i = 2; i < held.size(); ++i)
        EXPECT_EQ(held[i]->socket().state(), QAbstractSocket::ConnectedState) << i;

    // The controller on this machine is not held back by the crowd.
    TestClient local(rig.url());
    ASSERT_TRUE(local.waitConnected());
    EXPECT_TRUE(local.next("status", 0));

    held[3]->sendFrame(kTextFrame, QByteArray(R"({"command":"auth","token":")") + test::kTestToken + "\"}");
    EXPECT_EQ(held[3]->readJson(), Json({{"command", "auth"}, {"ok", true}}));
    EXPECT_TRUE(admitted(held, rig, "127.0.0.5")) << "authenticating made room";
    for (std::size_t i = 2; i < held.size(); ++i)
        EXPECT_EQ(held[i]->socket().state(), QAbstractSocket::ConnectedState) << i;
    EXPECT_EQ(rig.server().clientCount(), 7);
}

// Connections from this machine are not limited but by the descriptors: a controller
// that opens many at once gets every one, each trusted.
TEST(ControlAdmissionTest, ManyLocalConnectionsAtOnceAllGetIn)
{
    ControlRig rig({.sources = 1});
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 40; ++i)
        clients.push_back(std::make_unique<TestClient>(rig.url()));
    for (auto& client : clients)
        EXPECT_TRUE(client->next("status", 0));
    EXPECT_EQ(rig.server().clientCount(), 40);
}

// One that has not authenticated in time is closed (1008), also one that never completes
// its opening handshake; one that authenticated stays.
TEST(ControlAdmissionTest, UnauthenticatedConnectionsAreClosedInTime)
{
    ControlRig rig({.allowLAN = true, .sources = 1});
    rig.server().setAdmission({.perAddress = 3, .total = 5, .authTimeout = std::chrono::milliseconds(1000)});
    std::vector<std::unique_ptr<RawWebSocket>> held;
    ASSERT_TRUE(admitted(held, rig, "127.0.0.2"));
    ASSERT_TRUE(admitted(held, rig, "127.0.0.2"));
    held[0]->sendFrame(kTextFrame, QByteArray(R"({"command":"auth","token":")") + test::kTestToken + "\"}");
    EXPECT_EQ(held[0]->readJson(), Json({{"command", "auth"}, {"ok", true}}));
    QTcpSocket silent;
    silent.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), rig.port());
    ASSERT_TRUE(silent.waitForConnected(5000));

    EXPECT_EQ(held[1]->readCloseCode(std::chrono::seconds(10)), 1008);
    EXPECT_TRUE(test::waitUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; },
                                std::chrono::seconds(10)));
    held[0]->sendFrame(kTextFrame, R"({"command":"status"})");
    const auto status = held[0]->readJson();
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["event"], "status") << "the authenticated client stays";
    EXPECT_TRUE(test::waitUntil([&] { return rig.server().clientCount() == 1; }, std::chrono::seconds(10)));
}

// A listener that finds no free descriptor for a new connection (the process is at its
// limit) keeps its clients, and accepts again once descriptors are free.
TEST(ControlAdmissionTest, RunningOutOfDescriptorsCostsNoClient)
{
    ControlRig rig;
    TestClient local(rig.url());
    ASSERT_TRUE(local.waitConnected());
    ASSERT_TRUE(local.next("status", 0));

    rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    // A socket made now, connected once no descriptor is left: the server's accept fails.
    const int waiting = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(waiting, 0);
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(lowestFree);
    limit.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(rig.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    test::LogLines log;
    const int connected = ::connect(waiting, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    EXPECT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("ingen ledige fildeskriptorer")); },
                                std::chrono::seconds(5)));
    EXPECT_EQ(connected, 0);
    EXPECT_TRUE(rig.server().isRunning());
    EXPECT_EQ(local.request({{"command", "transition"}, {"style", "cut"}}), Json({{"command", "transition"}, {"ok", true}}));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ::close(waiting);

    TestClient later(rig.url());
    ASSERT_TRUE(later.waitConnected());
    EXPECT_TRUE(later.next("status", 0));
    EXPECT_TRUE(local.isConnected());
}

} // namespace
} // namespace kb
