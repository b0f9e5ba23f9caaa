#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWebSocket>

#include <array>

namespace kb {

// An address as sixteen bytes, IPv4 in its IPv6-mapped form: one key per address, however
// the connection arrived.
using PeerKey = std::array<quint8, 16>;

// One connection of the control server and what the server knows of it. Main thread; the
// server's client table owns it for as long as the connection is open.
struct ControlClient {
    // The connection; the server owns the socket and deletes it after removing the client.
    QPointer<QWebSocket> socket;
    // Carries out commands and receives pushed events: a trusted local client from the
    // start, any other after a good "auth".
    bool isAuthenticated = false;
    // Asked for the meter levels ("subscribe").
    bool wantsLevels = false;
    // Refused (a wrong token): what it still sends is ignored until the connection closes.
    bool isRejected = false;
    // Where it comes from, and whether that is this machine (127.0.0.1, ::1).
    PeerKey peer{};
    bool isLocal = false;
    // Since the TCP connection was accepted, opening handshake included.
    QElapsedTimer since;
    // Since the connection last took some of what waits to be sent to it (or since
    // something was queued for it when nothing was waiting).
    QElapsedTimer lastProgress;
    // A status was held back while it was far behind; it gets the status of the moment
    // once it has caught up.
    bool statusPending = false;
};

} // namespace kb
