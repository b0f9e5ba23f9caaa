#pragma once

#include <QHostAddress>
#include <QString>

class QWebSocket;

// Who may drive the studio without the control token, and the token check itself.
namespace kb::ControlAccess {

// Exactly 127.0.0.1, ::1 or the IPv4-mapped ::ffff:127.0.0.1; the rest of 127/8 does not
// count, so a process that can pick its source address within 127/8 gains nothing.
bool isLoopback(const QHostAddress& address);

// Whether the opening handshake carried an Origin header ("Sec-WebSocket-Origin" for old
// protocol versions). Browsers send one with every WebSocket they open, whatever page
// asks for it.
bool hasOrigin(const QWebSocket& socket);

// A client is trusted without a token only when it connects from this machine and is no
// browser page: otherwise any web page open on this machine could drive the studio.
bool trustedWithoutToken(const QHostAddress& peer, bool originPresent);

// Whether `given` is the control token `expected`. Both must be non-empty, so an empty
// stored token never lets anyone in. Takes the same time for every `given` of the same
// length, whatever the characters, so the token cannot be found one character at a time.
bool tokenMatches(const QString& given, const QString& expected);

} // namespace kb::ControlAccess
