#include "ui/sources/TextBadge.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace kb {

TextBadge::TextBadge(const QString& text, Style style, QWidget* parent)
    : QWidget(parent)
    , text_(text)
    , style_(std::move(style))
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
    updateGeometry();
    adjustSize();
    update();
}

void TextBadge::setFill(const QColor& fill)
{
    style_.fill = fill;
    update();
}

QSize TextBadge::sizeHint() const
{
    const QFontMetrics metrics(style_.font);
    return {metrics.horizontalAdvance(text_) + 2 * style_.paddingX, metrics.height() + 2 * style_.paddingY};
}

void TextBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), style_.radius, style_.radius);
    painter.fillPath(shape, style_.fill);
    painter.setFont(style_.font);
    painter.setPen(style_.text);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

} // namespace kb
