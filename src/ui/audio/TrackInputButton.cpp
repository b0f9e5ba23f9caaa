/*
 * Replaces the style's tool button drawing with a flat label and a chevron, and reports a size
 * that fits that drawing. sizeHint() and paintEvent() each measure the unescaped text with the
 * widget's font and add the same gap and chevron constants, so a change to the layout in one has
 * to be made in the other.
 */
#include "ui/audio/TrackInputButton.h"

#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolIcon.h"

#include <QFontMetrics>
#include <QPainter>

namespace kb {

TrackInputButton::TrackInputButton(QWidget* parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TrackInputButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The text as drawn: '&&' shows one '&'.
    const QString shown = QString(text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
    // A text 40 pixels wide gives 40 + 4 + 7 + 2 = 53.
    return {metrics.horizontalAdvance(shown) + kChevronGap + kChevronSize + kTrailing, metrics.height() + 2};
}

void TrackInputButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled is tested first, so a disabled button under the pointer gets no hover face.
    if (!isEnabled())
        painter.setOpacity(DesignSystem::kDisabledOpacity);
    else if (underMouse() || isDown())
        painter.fillRect(rect(), DesignSystem::divider());
    const QColor ink = palette().color(QPalette::Active, QPalette::ButtonText);
    const QFontMetrics metrics(font());
    const QString shown = QString(text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
    const int textWidth = metrics.horizontalAdvance(shown);
    painter.setFont(font());
    painter.setPen(ink);
    // No mnemonic flag is passed, so drawText() would show both characters of '&&'; that is why
    // the text is unescaped before.
    painter.drawText(QRect(0, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     shown);
    // The chevron's middle on the middle of the lower-case letters.
    const double baseline = (height() - metrics.height()) / 2.0 + metrics.ascent();
    // With a height of 18, font height 16, ascent 12 and x-height 6, the baseline is 13 and the
    // middle 10, so the chevron starts at 6.5.
    const double middle = baseline - metrics.xHeight() / 2.0;
    SymbolIcon::paint(painter,
                      QRectF(textWidth + kChevronGap, middle - kChevronSize / 2.0, kChevronSize, kChevronSize),
                      QStringLiteral("chevron.down"), ink);
}

} // namespace kb
