/*
 * Small stateless helpers that recognise and prefix identities, build the admit message and escape
 * text for the log.
 */
#include "call/CallText.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kb::CallText {
namespace {

constexpr qsizetype kLoggableLength = 120;

} // namespace

// The match is case-sensitive, and the bare prefix with nothing after it passes too.
bool isGuestIdentity(const QString& identity)
{
    return identity.startsWith(QLatin1String(kGuestPrefix));
}

// The identity keeps its own prefix: "guest:7" becomes "call:guest:7".
QString ringUID(const QString& identity)
{
    return QLatin1String(kRingPrefix) + identity;
}

QString guestName(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("Guest") : name;
}

QByteArray admitMessage(const QString& identity, bool live)
{
    QJsonObject object;
    object.insert(QLatin1String("t"), QStringLiteral("mic"));
    object.insert(QLatin1String("id"), identity);
    object.insert(QLatin1String("live"), live ? QStringLiteral("1") : QStringLiteral("0"));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The limit counts input characters before escaping, so 120 line breaks give 240 characters.
// Escaping backslashes keeps a typed "\n" distinct from a real line break.
QString loggable(const QString& text)
{
    QString out;
    for (const QChar c : text.left(kLoggableLength)) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (text.size() > kLoggableLength)
        out += QStringLiteral("…");
    return out;
}

} // namespace kb::CallText
