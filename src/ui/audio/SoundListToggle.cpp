/*
 * Draws a flat button from left to right: pads symbol, text, chevron. The owner sets the open
 * state and the colour; a click changes neither by itself, and each setter repaints only on a real
 * change. sizeHint and paintEvent add up the same widths and must be changed together.
 */
#include "ui/audio/SoundListToggle.h"

#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolIcon.h"

#include <QPainter>

namespace kb {

SoundListToggle::SoundListToggle(QWidget* parent)
    : QAbstractButton(parent)
    , color_(DesignSystem::secondaryText())
{
    setObjectName(QStringLiteral("soundsButton"));
    setText(tr("Sounds"));
    setFont(DesignSystem::font(DesignSystem::TextStyle::caption2));
    setToolTip(tr("Show or hide the sound list"));
    setCursor(Qt::PointingHandCursor);
}

void SoundListToggle::setOpen(bool open)
{
    if (open == open_)
        return;
    open_ = open;
    update();
}

void SoundListToggle::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

QString SoundListToggle::chevronSymbol() const
{
    return open_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

QSize SoundListToggle::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A text 36 pixels wide gives 10 + 4 + 36 + 4 + 8 = 62.
    const int width = kSymbolSize + kSpacing + metrics.horizontalAdvance(text()) + kSpacing + kChevronSize;
    return {width, std::max(metrics.height(), kSymbolSize)};
}

void SoundListToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double midY = height() / 2.0;
    double x = 0;
    SymbolIcon::paint(painter, QRectF(x, midY - kSymbolSize / 2.0, kSymbolSize, kSymbolSize),
                      QStringLiteral("square.grid.3x2.fill"), color_);
    x += kSymbolSize + kSpacing;
    painter.setPen(color_);
    painter.setFont(font());
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // The extra pixel gives the text's last glyph some room; it is not counted in the chevron's
    // position.
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    x += textWidth + kSpacing;
    SymbolIcon::paint(painter, QRectF(x, midY - kChevronSize / 2.0, kChevronSize, kChevronSize), chevronSymbol(),
                      color_);
}

} // namespace kb
