/*
 * Paints the plate, dot and text itself and leaves the optional control to a child widget. A new
 * text, control or width limit goes through relayout, which resizes the badge to its hint, places
 * the control and repaints; a new dot colour only repaints. The size hint, the elided text and the
 * painting all take the text's width from textWidth, so what is measured and what is drawn agree.
 */
#include "ui/multiview/DotBadge.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kb {

DotBadge::DotBadge(const QString& text, const QColor& dot, Style style, QWidget* parent)
    : QWidget(parent)
    , text_(text)
    , dot_(dot)
    , style_(std::move(style))
{
    // Goes into the font before the first measurement, since every width is taken from this font.
    style_.font.setLetterSpacing(QFont::AbsoluteSpacing, style_.letterSpacing);
    setFont(style_.font);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(sizeHint());
}

void DotBadge::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    relayout();
}

void DotBadge::setDotColor(const QColor& color)
{
    if (color == dot_)
        return;
    dot_ = color;
    update();
}

void DotBadge::setTrailing(QWidget* trailing)
{
    // Held through a QPointer: if the control is deleted elsewhere it reads as null, and the next
    // layout no longer reserves room for it.
    trailing_ = trailing;
    if (trailing)
        trailing->setParent(this);
    relayout();
}

void DotBadge::setMaximumBadgeWidth(int width)
{
    if (width == maximumWidth_)
        return;
    maximumWidth_ = width;
    relayout();
}

int DotBadge::fullTextWidth() const
{
    return QFontMetrics(style_.font).horizontalAdvance(text_);
}

int DotBadge::textWidth() const
{
    const int full = fullTextWidth();
    if (maximumWidth_ <= 0)
        return full;
    const QWidget* control = trailing_.data();
    const int trailing = control ? control->sizeHint().width() + style_.spacing : 0;
    // With the default style and a limit of 100, the text gets 100 - 16 - 7 - 6 = 71 pixels; a
    // control 20 wide takes another 26 with its gap and leaves 45.
    const int room = maximumWidth_ - 2 * style_.paddingX - style_.dotSize - style_.spacing - trailing;
    // A short text takes only its own width. When the fixed parts use up the limit the room turns
    // negative and the text gets 0.
    return std::clamp(room, 0, full);
}

QString DotBadge::shownText() const
{
    const int width = textWidth();
    if (width >= fullTextWidth())
        return text_;
    return QFontMetrics(style_.font).elidedText(text_, Qt::ElideRight, width);
}

QSize DotBadge::sizeHint() const
{
    const QFontMetrics metrics(style_.font);
    // Adds the same parts that textWidth subtracts. The two must change together, or a limited
    // badge would no longer come out at its limit.
    int width = 2 * style_.paddingX + style_.dotSize + style_.spacing + textWidth();
    int height = std::max(metrics.height(), style_.dotSize);
    if (const QWidget* control = trailing_.data()) {
        const QSize trailing = control->sizeHint();
        width += style_.spacing + trailing.width();
        height = std::max(height, trailing.height());
    }
    return {width, height + 2 * style_.paddingY};
}

void DotBadge::relayout()
{
    updateGeometry();
    resize(sizeHint());
    // Called directly because a resize to the same size sends no resize event, for example when a
    // control is swapped for one equally large.
    placeTrailing();
    update();
}

void DotBadge::placeTrailing()
{
    if (QWidget* control = trailing_.data()) {
        const QSize size = control->sizeHint();
        control->setGeometry(width() - style_.paddingX - size.width(), (height() - size.height()) / 2, size.width(),
                             size.height());
    }
}

void DotBadge::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeTrailing();
}

void DotBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), style_.radius, style_.radius);
    painter.fillPath(plate, QColor::fromRgbF(0, 0, 0, float(kPlateOpacity)));

    const double centreY = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot_);
    painter.drawEllipse(QRectF(style_.paddingX, centreY - style_.dotSize / 2.0, style_.dotSize, style_.dotSize));

    painter.setFont(style_.font);
    painter.setPen(palette().color(QPalette::WindowText));
    const int textLeft = style_.paddingX + style_.dotSize + style_.spacing;
    // drawText clips to its rectangle and the measured width is rounded to whole pixels, so the
    // rectangle is one pixel wider.
    painter.drawText(QRect(textLeft, 0, textWidth() + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

} // namespace kb
