/*
 * Rewrites plain text for menus and tooltips, which would otherwise interpret parts of it.
 */
#include "ui/kit/OutsideText.h"

#include <QTextDocument>

namespace kb::OutsideText {

QString menuEntry(const QString& text)
{
    QString entry;
    // A minimum only: each '&' adds one character, so "A&B" grows from 3 to 4.
    entry.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            entry += QStringLiteral("&&");
        else if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            entry += QLatin1Char(' ');
        else
            entry += c;
    }
    return entry;
}

QString tooltip(const QString& text)
{
    // Empty text stays empty, without any markup around it.
    if (text.isEmpty())
        return {};
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace kb::OutsideText
