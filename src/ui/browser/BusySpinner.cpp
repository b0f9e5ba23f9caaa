/*
 * Advances an angle with a timer and draws a faint full ring with a brighter arc at that angle.
 * The show and hide events start and stop the timer, so making the widget visible is all an owner
 * has to do; the angle is kept while hidden.
 */
#include "ui/browser/BusySpinner.h"

#include "ui/kit/DesignSystem.h"

#include <QPainter>

namespace kb {

BusySpinner::BusySpinner(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(kSize, kSize);
    timer_.setInterval(kStepMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // 360 * 50 / 1000 = 18 degrees a step, 20 steps a turn. Multiplying first matters, as 50 /
        // 1000 is 0 in integers.
        angle_ = (angle_ + 360 * kStepMs / 1000) % 360;
        update();
    });
}

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 2-pixel pen reaches 1 pixel outside the box, so the inset keeps it within the widget.
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QColor track = DesignSystem::secondaryText();
    track.setAlphaF(0.2f);
    painter.setPen(QPen(track, 2));
    painter.drawEllipse(box);
    painter.setPen(QPen(DesignSystem::secondaryText(), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock.
    painter.drawArc(box, -angle_ * 16, 100 * 16);
}

void BusySpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    timer_.start();
}

void BusySpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_.stop();
}

} // namespace kb
