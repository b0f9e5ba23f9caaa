/*
 * Runs a real control server inside a test application state and gives tests two ways to talk to
 * it. The rig picks a port, writes the settings, then builds and sets up the state, whose factory
 * hands back the server. TestClient collects messages through Qt signals, and its waiting calls
 * look at that growing list. RawWebSocket builds frames by hand and parses the answers out of one
 * byte buffer, which the handshake and all reads share, so bytes left by one step are there for
 * the next. Both clients wait through waitUntil with a time limit.
 */
#include "ControlTestSupport.h"

#include "support/TestSupport.h"

#include <QNetworkRequest>
#include <QTcpServer>

namespace kb::test {

// The probe is closed before returning, so another process could take the port before the caller
// binds it. Gives 0 when listening fails.
std::uint16_t freePort(const QHostAddress& address)
{
    QTcpServer probe;
    if (!probe.listen(address, 0))
        return 0;
    const std::uint16_t port = probe.serverPort();
    probe.close();
    return port;
}

ControlRig::ControlRig(ControlRigOptions options)
{
    // For LAN use the probe covers all interfaces, since a port free on loopback may be taken on
    // another address.
    port_ = freePort(options.allowLAN ? QHostAddress(QHostAddress::Any) : QHostAddress(QHostAddress::LocalHost));
    // These settings have to be stored before the state is built and set up below, because set-up
    // starts the server.
    rig.defaults.setInteger(QStringLiteral("controlAPIPort"), port_);
    rig.defaults.setBoolean(QStringLiteral("controlAPIAllowLAN"), options.allowLAN);
    rig.defaults.setBoolean(QStringLiteral("controlAPIEnabled"), options.enabled);
    rig.defaults.setString(QStringLiteral("controlAPIToken"), QString::fromLatin1(kTestToken));

    AppState::Environment environment = rig.environment(rig.defaults);
    environment.services.makeControlServer = [this](UserDefaults&) {
        auto made = std::make_unique<ControlServer>();
        // The state takes ownership; this plain pointer is valid only as long as rig.state lives.
        server_ = made.get();
        return made;
    };
    // Destroys the old state first. Assignment alone would build the new one while the old one was
    // still alive on the same store.
    rig.state.reset();
    rig.state = std::make_unique<AppState>(std::move(environment));
    rig.state->setUp();
    // Runs after setUp(), so the sources join a state whose server may already be listening.
    for (int i = 0; i < options.sources; ++i)
        rig.state->addTestPatternSource(64, 36, 10);
    flushEvents();
}

// This body runs before the rig member is destroyed, so server_ still points at a live server
// unless a test has replaced rig.state.
ControlRig::~ControlRig()
{
    server_->stop();
    flushEvents();
}

QUrl ControlRig::url(const QString& host) const
{
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(host);
    url.setPort(port_);
    url.setPath(QStringLiteral("/control"));
    return url;
}

TestClient::TestClient(const QUrl& url, const QString& origin)
    : socket_(origin)
{
    // Parsing with exceptions off turns invalid JSON into a discarded value, which is kept and
    // later counts as a reply because it is not an object.
    const auto keep = [this](const QByteArray& bytes) {
        lastText_ = QString::fromUtf8(bytes);
        Json json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
        messages_.push_back({std::move(json), QString::fromUtf8(bytes), std::chrono::steady_clock::now()});
    };
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, &socket_,
                     [keep](const QString& text) { keep(text.toUtf8()); });
    QObject::connect(&socket_, &QWebSocket::binaryMessageReceived, &socket_, keep);
    socket_.open(url);
}

bool TestClient::waitConnected()
{
    // A refused connection does not end the wait early; it runs the full ten seconds.
    return waitUntil([this] { return socket_.state() == QAbstractSocket::ConnectedState; }, std::chrono::seconds(10));
}

bool TestClient::waitClosed(std::chrono::milliseconds timeout)
{
    // Also true at once for a socket that has not started connecting or has failed to.
    return waitUntil([this] { return socket_.state() == QAbstractSocket::UnconnectedState; }, timeout);
}

std::vector<TestClient::Message> TestClient::messages(const std::string& event) const
{
    std::vector<Message> picked;
    for (const auto& message : messages_) {
        const bool isEvent = message.json.is_object() && message.json.contains("event");
        if (event.empty() || (event == "reply" && !isEvent) ||
            (isEvent && message.json["event"].get<std::string>() == event))
            picked.push_back(message);
    }
    return picked;
}

// `skip` doubles as the index: with skip 2 it waits for a third message and returns
// messages(event)[2]. Take the count before triggering the event, or a quick message is skipped.
std::optional<Json> TestClient::next(const std::string& event, std::size_t skip, std::chrono::milliseconds timeout)
{
    if (!waitUntil([&] { return count(event) > skip; }, timeout))
        return std::nullopt;
    return messages(event)[skip].json;
}

// Replies are matched by order alone, so send one command at a time; an outstanding reply would be
// taken for this one.
std::optional<Json> TestClient::request(const Json& command)
{
    const std::size_t replies = count("reply");
    sendJson(command);
    return next("reply", replies);
}

QString TestClient::requestText(const QString& message)
{
    const std::size_t replies = count("reply");
    send(message);
    if (!next("reply", replies))
        return {};
    return messages("reply")[replies].text;
}

bool RawWebSocket::open(const QHostAddress& local, const QHostAddress& server, std::uint16_t port,
                        const QString& origin)
{
    if (!socket_.bind(local, 0))
        return false;
    socket_.connectToHost(server, port);
    // A connection the server closes at once may be connected and gone between two looks.
    const auto settled = [this] {
        return socket_.state() == QAbstractSocket::ConnectedState || socket_.state() == QAbstractSocket::UnconnectedState;
    };
    if (!waitUntil(settled, std::chrono::seconds(10)) || socket_.state() != QAbstractSocket::ConnectedState)
        return false;
    // An IPv6 address needs brackets in the Host header to set its colons apart from the port's.
    const QByteArray host = server.protocol() == QAbstractSocket::IPv6Protocol
                                ? "[" + server.toString().toLatin1() + "]"
                                : server.toString().toLatin1();
    QByteArray request = "GET /control HTTP/1.1\r\nHost: " + host + ":" + QByteArray::number(port) +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (!origin.isEmpty())
        request += "Origin: " + origin.toLatin1() + "\r\n";
    socket_.write(request + "\r\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    qsizetype end = -1;
    while ((end = buffer_.indexOf("\r\n\r\n")) < 0) {
        // Asks for one byte more than is buffered, so each pass waits for new data before
        // searching again. The single deadline covers the whole response.
        if (!fill(buffer_.size() + 1, deadline))
            return false;
    }
    const bool upgraded = buffer_.startsWith("HTTP/1.1 101");
    // Removes only the response header; frames that arrived in the same read stay for readFrame().
    buffer_.remove(0, end + 4);
    return upgraded;
}

namespace {

// Bit 0x80 of the second byte marks the payload as masked, which clients must do. Lengths to 125
// fit in that byte, 126 announces two more bytes and 127 eight, high byte first: 300 becomes FE 01
// 2C.
QByteArray frameHeader(int opcode, quint64 length, bool fin)
{
    QByteArray header;
    header.append(char((fin ? 0x80 : 0) | (opcode & 0x0F)));
    if (length <= 125) {
        header.append(char(0x80 | length));
    } else if (length <= 0xFFFF) {
        header.append(char(0x80 | 126));
        header.append(char(length >> 8)).append(char(length & 0xFF));
    } else {
        header.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            header.append(char((length >> shift) & 0xFF));
    }
    header.append("\x11\x22\x33\x44", 4); // the masking key
    return header;
}

} // namespace

void RawWebSocket::sendFrame(int opcode, const QByteArray& payload, bool fin)
{
    QByteArray frame = frameHeader(opcode, quint64(payload.size()), fin);
    // Must match the key frameHeader() writes, or the server unmasks the payload to garbage.
    static constexpr char kKey[] = {0x11, 0x22, 0x33, 0x44};
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame.append(char(payload[i] ^ kKey[i % 4]));
    socket_.write(frame);
}

void RawWebSocket::sendHeaderOnly(int opcode, quint64 length)
{
    socket_.write(frameHeader(opcode, length, true));
}

// `bytes` is the total wanted in the buffer, not the number of new ones. A closed connection ends
// the wait early, yet the result is still true if enough had arrived.
bool RawWebSocket::fill(qsizetype bytes, std::chrono::steady_clock::time_point deadline)
{
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    waitUntil(
        [&] {
            buffer_ += socket_.readAll();
            return buffer_.size() >= bytes || socket_.state() == QAbstractSocket::UnconnectedState;
        },
        std::max(remaining, std::chrono::milliseconds(0)));
    buffer_ += socket_.readAll();
    return buffer_.size() >= bytes;
}

// Bytes leave the buffer only once the whole frame is there, so after a timeout a later call
// resumes with the same frame.
std::optional<RawWebSocket::Frame> RawWebSocket::readFrame(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!fill(2, deadline))
        return std::nullopt;
    // Going through unsigned char stops bytes from 0x80 up from being sign-extended into huge
    // lengths.
    const auto byte = [this](qsizetype i) { return quint64(static_cast<unsigned char>(buffer_[i])); };
    quint64 length = byte(1) & 0x7F;
    qsizetype headerSize = 2;
    if (length == 126)
        headerSize = 4;
    else if (length == 127)
        headerSize = 10;
    if (!fill(headerSize, deadline))
        return std::nullopt;
    if (headerSize == 4) {
        length = (byte(2) << 8) | byte(3);
    } else if (headerSize == 10) {
        length = 0;
        for (qsizetype i = 2; i < 10; ++i)
            length = (length << 8) | byte(i);
    }
    if (!fill(headerSize + qsizetype(length), deadline))
        return std::nullopt;
    Frame frame{int(byte(0) & 0x0F), buffer_.mid(headerSize, qsizetype(length))};
    buffer_.remove(0, headerSize + qsizetype(length));
    return frame;
}

// The timeout starts afresh for each frame. Other frames passed on the way are consumed, and
// invalid text gives a discarded Json, not nullopt.
std::optional<Json> RawWebSocket::readJson(std::chrono::milliseconds timeout)
{
    while (const auto frame = readFrame(timeout)) {
        if (frame->opcode == 1)
            return Json::parse(frame->payload.begin(), frame->payload.end(), nullptr, false);
    }
    return std::nullopt;
}

std::optional<int> RawWebSocket::readCloseCode(std::chrono::milliseconds timeout)
{
    while (const auto frame = readFrame(timeout)) {
        // The code is two bytes, high byte first: 03 E8 is 1000. A close frame without a code is
        // passed over.
        if (frame->opcode == 8 && frame->payload.size() >= 2)
            return (int(static_cast<unsigned char>(frame->payload[0])) << 8) | static_cast<unsigned char>(frame->payload[1]);
    }
    return std::nullopt;
}

} // namespace kb::test
