#include "ui/DemoDirectorKeyFilter.h"

#include "app/state/AppState.h"

#include <QKeyEvent>

namespace kb {

DemoDirectorKeyFilter::DemoDirectorKeyFilter(AppState& state, QObject* parent)
    : QObject(parent)
    , state_(&state)
{
}

bool DemoDirectorKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    // A key press reaches the application's filters once per receiver on its way up the
    // widget tree; only the first delivery (to the focus widget or window) counts, and a
    // swallowed press goes no further anyway.
    if (event->type() != QEvent::KeyPress || !state_)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // With Control held the event's text is a control character, or nothing; the letter
    // comes from the key code.
    QString text = key->text();
    if (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z)
        text = QChar(QLatin1Char(char('a' + (key->key() - Qt::Key_A))));
    return state_->handleDemoDirectorKey(key->modifiers(), text);
}

} // namespace kb
