/*
 * Draws the whole button itself, taking the face colour from the pressed, hover and enabled state
 * at each paint.
 */
#include "ui/kit/ProminentButton.h"

#include "ui/kit/DesignSystem.h"

#include <QPainter>
#include <QPainterPath>

namespace kb {

ProminentButton::ProminentButton(const QColor& tint, QWidget* parent)
    : QPushButton(parent)
    , tint_(tint)
{
    // Makes Qt repaint when the pointer enters or leaves, so the hover colour follows it.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

QColor ProminentButton::faceColor() const
{
    // Tested first, because a pressed button is usually under the pointer too.
    if (isDown())
        return tint_.darker(125);
    return underMouse() && isEnabled() ? tint_.lighter(110) : tint_;
}

void ProminentButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(DesignSystem::kDisabledOpacity);
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(face, faceColor());
    painter.setFont(font());
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace kb
