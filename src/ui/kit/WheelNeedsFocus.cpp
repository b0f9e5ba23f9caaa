#include "ui/kit/WheelNeedsFocus.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace kb {
namespace {

// Scroll bars are sliders too, but the wheel is what they are for.
bool isValueControl(const QWidget& widget)
{
    return qobject_cast<const QComboBox*>(&widget) || qobject_cast<const QAbstractSpinBox*>(&widget)
           || (qobject_cast<const QAbstractSlider*>(&widget) && !qobject_cast<const QScrollBar*>(&widget));
}

// Qt hands the focus to a wheel-focus widget before any filter sees the wheel.
void refuseWheelFocus(QWidget& control)
{
    if (control.focusPolicy() == Qt::WheelFocus)
        control.setFocusPolicy(Qt::StrongFocus);
}

} // namespace

void WheelNeedsFocus::install(QWidget& window)
{
    new WheelNeedsFocus(window);
}

WheelNeedsFocus::WheelNeedsFocus(QWidget& window)
    : QObject(&window)
    , window_(window)
{
    for (QWidget* child : window.findChildren<QWidget*>())
        if (isValueControl(*child))
            refuseWheelFocus(*child);
    // On the application: the controls a window makes later are seen from their first
    // polish on, and a wheel that a control lets pass goes on to its parents.
    QApplication::instance()->installEventFilter(this);
}

bool WheelNeedsFocus::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Wheel && type != QEvent::Polish)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !isValueControl(*widget) || widget->window() != &window_)
        return false;
    if (type == QEvent::Polish) {
        refuseWheelFocus(*widget);
        return false;
    }
    if (widget->hasFocus())
        return false;
    // Ignored and taken: Qt offers the wheel to the control's parents, up to the scroll
    // area of the page.
    event->ignore();
    return true;
}

} // namespace kb
