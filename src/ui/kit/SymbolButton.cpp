/*
 * Draws a button entirely by hand: setters and pointer events store state and request a repaint,
 * and paintEvent turns that state into an optional ring with the symbol centred over it. The
 * symbol's colour is worked out afresh at each paint from the enabled, pressed and hovered state,
 * so the stored colours are never altered. The ring's diameter, once above zero, replaces the
 * symbol's size as the source of the size hint.
 */
#include "ui/kit/SymbolButton.h"

#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolIcon.h"

#include <QPainter>

namespace kb {
namespace {
// Room around a ringless symbol, so the pointer need not hit the ink.
constexpr int kPadding = 3;
} // namespace

SymbolButton::SymbolButton(const QString& symbol, QWidget* parent)
    : QAbstractButton(parent)
    , symbol_(symbol)
    , color_(DesignSystem::primaryText())
{
    // Clicking the button leaves keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolButton::setSymbol(const QString& symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    update();
}

void SymbolButton::setSymbolSize(int pixels)
{
    // At least 1, so the square handed to the painter is never empty.
    symbolSize_ = qMax(1, pixels);
    updateGeometry();
    update();
}

void SymbolButton::setSymbolColor(const QColor& color)
{
    color_ = color;
    update();
}

void SymbolButton::setDisabledSymbolColor(const QColor& color)
{
    disabledColor_ = color;
    update();
}

void SymbolButton::setRing(int diameter, const QColor& color, double width)
{
    ringDiameter_ = qMax(0, diameter);
    ringColor_ = color;
    ringWidth_ = width;
    if (ringDiameter_ > 0)
        setFixedSize(ringDiameter_, ringDiameter_);
    updateGeometry();
    update();
}

QSize SymbolButton::sizeHint() const
{
    if (ringDiameter_ > 0)
        return {ringDiameter_, ringDiameter_};
    // Padding counts on both sides: the default 16-pixel symbol gives a 22-pixel square.
    const int side = symbolSize_ + 2 * kPadding;
    return {side, side};
}

QColor SymbolButton::currentColor() const
{
    // Tested first, so hovering has no effect on a disabled button.
    if (!isEnabled())
        return disabledColor_.isValid() ? disabledColor_ : DesignSystem::tertiaryText();
    QColor color = color_;
    // A press wins over hover, since the pointer is usually inside while pressing. With a colour
    // of alpha 0.5, hovering gives 1.0 and pressing 0.3; an opaque colour looks the same hovered
    // or not.
    if (isDown())
        color.setAlphaF(color.alphaF() * 0.6f);
    else if (hovered_)
        color.setAlphaF(1.0f);
    return color;
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    if (ringDiameter_ > 0 && ringWidth_ > 0) {
        // Outlined inside the edge: the pen's centre lies half its width in.
        const double inset = ringWidth_ / 2;
        painter.setPen(QPen(isEnabled() ? ringColor_ : DesignSystem::tertiaryText(), ringWidth_));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(area.adjusted(inset, inset, -inset, -inset));
    }
    const QRectF box(area.center().x() - symbolSize_ / 2.0, area.center().y() - symbolSize_ / 2.0, symbolSize_,
                     symbolSize_);
    SymbolIcon::paint(painter, box, symbol_, currentColor());
}

void SymbolButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SymbolButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace kb
