/*
 * Paints an antialiased ellipse over the whole widget, which the fixed square size makes a circle;
 * setting a colour stores it and schedules a repaint.
 */
#include "ui/kit/ColorDot.h"

#include <QPainter>

namespace kb {

ColorDot::ColorDot(int size, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(size, size);
}

void ColorDot::setColor(const QColor& color)
{
    color_ = color;
    update();
}

void ColorDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(rect()));
}

} // namespace kb
