#pragma once

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

namespace kb::test {

// What a person does with the mouse, delivered the way the window system delivers it:
// through the widget under the pointer and on up its parents, with Qt's own focus and
// context-menu handling on the way. The widgets must be shown. Main thread only.

// A right click at `position` of `widget` (its centre by default) on the deepest widget
// there: the press (which may give it the focus), then the context-menu request that the
// window system's press brings on Linux, then the release. Gives the context menu that
// popped up, or null.
inline QMenu* rightClick(QWidget& widget, QPoint position = {})
{
    const QPoint at = position.isNull() ? widget.rect().center() : position;
    QWidget* target = widget.childAt(at);
    if (!target)
        target = &widget;
    const QPoint local = target->mapFrom(&widget, at);
    QTest::mousePress(target, Qt::RightButton, {}, local);
    QContextMenuEvent request(QContextMenuEvent::Mouse, local, target->mapToGlobal(local));
    QSpontaneKeyEvent::setSpontaneous(&request);
    QApplication::instance()->notify(target, &request);
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QTest::mouseRelease(target, Qt::RightButton, {}, local);
    return menu;
}

// The entry of `menu` (or one of its submenus) whose text is `text`, or null.
inline QAction* menuEntry(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text)
            return action;
        if (QMenu* sub = action->menu())
            if (QAction* found = menuEntry(*sub, text))
                return found;
    }
    return nullptr;
}

// Clicks the entry `text` of the open `menu` with the left button; false when the menu
// has no such visible entry. The menu closes as it does for a person.
inline bool chooseFromMenu(QMenu& menu, const QString& text)
{
    QAction* action = menuEntry(menu, text);
    if (!action || menu.actionGeometry(action).isEmpty())
        return false;
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
    return true;
}

// `notches` turns of a mouse wheel (120 units each; negative: towards the user, "down")
// at `position` of `widget`, delivered to the deepest widget there as a spontaneous event:
// Qt then gives the focus to a widget that takes it by wheel, and lets the parents have
// what the children ignore.
inline void turnWheel(QWidget& widget, QPoint position, int notches, Qt::Orientation orientation = Qt::Vertical)
{
    QWidget* target = widget.childAt(position);
    if (!target)
        target = &widget;
    const QPointF local = target->mapFrom(&widget, QPointF(position));
    const QPointF global = widget.mapToGlobal(QPointF(position));
    const QPoint delta = orientation == Qt::Vertical ? QPoint(0, 120 * notches) : QPoint(120 * notches, 0);
    QWheelEvent event(local, global, QPoint(), delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(target, &event);
}

} // namespace kb::test
