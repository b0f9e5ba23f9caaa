/*
 * Hands text to and from Qt's clipboard, which needs a live QGuiApplication.
 */
#include "ui/kit/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kb {

void SystemClipboard::setText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

QString SystemClipboard::text() const
{
    // Gives an empty string when the clipboard holds no text.
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

} // namespace kb
