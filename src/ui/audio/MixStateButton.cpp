/*
 * Paints a fixed-size latching button whose look follows from isChecked() alone. QAbstractButton
 * holds that state and flips it on a click or through setChecked, so an owner mirroring a model
 * listens to toggled and calls setChecked.
 */
#include "ui/audio/MixStateButton.h"

#include "ui/kit/DesignSystem.h"

#include <QPainter>
#include <QPainterPath>

namespace kb {
namespace {

constexpr double kRadius = 3;
constexpr double kLetterPixelSize = 9;

} // namespace

MixStateButton::MixStateButton(const QString& label, QColor activeColor, QWidget* parent)
    : QAbstractButton(parent)
    , activeColor_(activeColor)
{
    setText(label);
    // Without this a click would not latch, and setChecked would have no effect.
    setCheckable(true);
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
}

void MixStateButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const QRectF box = rect();
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    painter.fillPath(shape, on ? activeColor_ : QColor::fromRgbF(1, 1, 1, 0.08f));
    // The outline lies inside the edge: a 1-pixel pen on the box inset by half a pixel.
    painter.setPen(QPen(on ? activeColor_ : QColor::fromRgbF(1, 1, 1, 0.15f), 1));
    painter.setBrush(Qt::NoBrush);
    // The radius shrinks with the inset, from 3 to 2.5, which keeps the outline parallel to the
    // rounded corners of the fill.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5, kRadius - 0.5);
    QFont font = DesignSystem::sansFont(kLetterPixelSize, true);
    font.setWeight(QFont::Black);
    painter.setFont(font);
    painter.setPen(on ? QColor(Qt::black) : DesignSystem::secondaryText());
    painter.drawText(box, Qt::AlignCenter, text());
}

} // namespace kb
