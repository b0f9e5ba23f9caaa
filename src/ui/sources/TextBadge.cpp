/*
 * Draws a badge into an image the first time it is painted and copies that image on later
 * repaints. A setter that changes something empties the image; the next paint event then finds its
 * size wrong and renders it again. A new text also has the badge measured and resized, while a new
 * fill leaves its size alone.
 */
#include "ui/sources/TextBadge.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace kb {

// The size hint is measured from the text and the style, so both members must stay declared before
// it.
TextBadge::TextBadge(const QString& text, Style style, QWidget* parent)
    : QWidget(parent)
    , text_(text)
    , style_(std::move(style))
    , sizeHint_(measure())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    adjustSize();
}

void TextBadge::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    sizeHint_ = measure();
    drawn_ = QImage();
    updateGeometry();
    adjustSize();
    update();
}

void TextBadge::setFill(const QColor& fill)
{
    if (fill == style_.fill)
        return;
    style_.fill = fill;
    drawn_ = QImage();
    update();
}

QSize TextBadge::measure() const
{
    const QFontMetrics metrics(style_.font);
    return {metrics.horizontalAdvance(text_) + 2 * style_.paddingX, metrics.height() + 2 * style_.paddingY};
}

void TextBadge::paintEvent(QPaintEvent*)
{
    const double ratio = devicePixelRatioF();
    // At a ratio of 1.5, a badge 31 wide needs 46.5 device pixels, rounded to 47.
    const QSize pixels(qRound(width() * ratio), qRound(height() * ratio));
    if (drawn_.size() != pixels || drawn_.devicePixelRatio() != ratio)
        render(pixels, ratio);
    QPainter(this).drawImage(QPointF(0, 0), drawn_);
}

void TextBadge::render(QSize pixels, double ratio)
{
    drawn_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    drawn_.setDevicePixelRatio(ratio);
    drawn_.fill(Qt::transparent);
    QPainter painter(&drawn_);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), style_.radius, style_.radius);
    painter.fillPath(shape, style_.fill);
    painter.setFont(style_.font);
    painter.setPen(style_.text);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

} // namespace kb
