#pragma once

class QWidget;

namespace kb {

// Draws `widget` and its children at `opacity` through an opacity effect, or plainly at
// 1 (the effect is then removed, so an armed track's controls cost nothing extra). The
// audio views dim their controls this way and let their meters, which repaint with
// every level, dim themselves while painting. Main thread only.
void setWidgetOpacity(QWidget& widget, double opacity);
// The opacity setWidgetOpacity() gave `widget` (1 without an effect).
double widgetOpacity(const QWidget& widget);

} // namespace kb
