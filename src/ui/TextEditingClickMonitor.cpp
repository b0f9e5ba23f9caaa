/*
 * Takes focus from the line edit being edited when a left press lands outside its screen
 * rectangle, and returns false on each path so the press travels on.
 */
#include "ui/TextEditingClickMonitor.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

namespace kb {

TextEditingClickMonitor::TextEditingClickMonitor(QObject* parent)
    : QObject(parent)
{
}

bool TextEditingClickMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    const auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() != Qt::LeftButton)
        return false;
    // An application filter also sees the press on its way through the native QWindow, which is no
    // widget and is passed over here.
    const auto* target = qobject_cast<QWidget*>(watched);
    if (!target)
        return false;
    // The field being edited in the window that was clicked.
    auto* field = qobject_cast<QLineEdit*>(target->window()->focusWidget());
    if (!field || !field->hasFocus())
        return false;
    const QRect fieldOnScreen(field->mapToGlobal(QPoint(0, 0)), field->size());
    if (!fieldOnScreen.contains(press->globalPosition().toPoint()))
        field->clearFocus();
    return false;
}

} // namespace kb
