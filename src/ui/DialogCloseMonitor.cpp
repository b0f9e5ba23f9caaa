/*
 * Watches hide events across the application and activates the window beneath a closing one,
 * returning false on every path so that the event itself is never held back.
 */
#include "ui/DialogCloseMonitor.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace kb {

DialogCloseMonitor::DialogCloseMonitor(QWidget& mainWindow, QObject* parent)
    : QObject(parent)
    , main_(&mainWindow)
{
}

bool DialogCloseMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // A hide the program asked for, not one of the desktop's (minimising).
    if (event->type() != QEvent::Hide || event->spontaneous())
        return false;
    auto* closing = qobject_cast<QWidget*>(watched);
    if (!closing || !closing->isWindow() || closing == main_)
        return false;
    const Qt::WindowType type = closing->windowType();
    if (type != Qt::Dialog && type != Qt::Sheet && type != Qt::Window)
        return false;
    // No active window at all also passes, since nobody else holds the keyboard then; only another
    // active window stops the hand-over.
    const QWidget* active = QApplication::activeWindow();
    if (active && active != closing)
        return false;
    QWidget* under = closing->parentWidget() ? closing->parentWidget()->window() : main_.data();
    if (under && under->isVisible())
        under->activateWindow();
    return false;
}

} // namespace kb
