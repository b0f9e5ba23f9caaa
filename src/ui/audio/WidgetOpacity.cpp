/*
 * Sets and reads a widget's opacity by way of the graphics effect installed on it, which is the
 * only state.
 */
#include "ui/audio/WidgetOpacity.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace kb {

void setWidgetOpacity(QWidget& widget, double opacity)
{
    // Null also for an effect of another kind: that one stays at opacity 1 and is replaced below
    // 1.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
    if (opacity >= 1) {
        // Passing null also deletes the installed effect.
        if (effect)
            widget.setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(&widget);
        widget.setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

double widgetOpacity(const QWidget& widget)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget.graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

} // namespace kb
