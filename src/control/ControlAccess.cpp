#include "control/ControlAccess.h"

#include <QNetworkRequest>
#include <QWebSocket>

namespace kb::ControlAccess {

bool isLoopback(const QHostAddress& address)
{
    static const QHostAddress kIPv4(QStringLiteral("127.0.0.1"));
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return address.isEqual(kIPv4, QHostAddress::StrictConversion);
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    if (address.isEqual(QHostAddress::LocalHostIPv6, QHostAddress::StrictConversion))
        return true;
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    return mapped && ipv4 == kIPv4.toIPv4Address();
}

bool hasOrigin(const QWebSocket& socket)
{
    const QNetworkRequest request = socket.request();
    return !socket.origin().isEmpty() || request.hasRawHeader("Origin") ||
           request.hasRawHeader("Sec-WebSocket-Origin");
}

bool trustedWithoutToken(const QHostAddress& peer, bool originPresent)
{
    return isLoopback(peer) && !originPresent;
}

bool tokenMatches(const QString& given, const QString& expected)
{
    if (given.isEmpty() || expected.isEmpty())
        return false;
    const QByteArray a = given.toUtf8();
    const QByteArray b = expected.toUtf8();
    // Every byte of `given` is looked at, and the lengths join the difference instead of
    // ending the loop early.
    unsigned difference = unsigned(a.size() != b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = b.isEmpty() ? 0u : static_cast<unsigned char>(b[i % b.size()]);
        difference |= x ^ y;
    }
    // Keep the compiler from ending the loop early on the first difference.
    volatile unsigned sink = difference;
    return sink == 0;
}

} // namespace kb::ControlAccess
