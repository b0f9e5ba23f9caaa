/*
 * Draws a button's symbol and text in one colour by rebuilding its icon and palette together. The
 * constructor sets the fixed look once and then paints the face; later changes go through
 * setFace(), which stores the new symbol and colour before paintFace() reads them.
 */
#include "ui/kit/CaptionButton.h"

#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolIcon.h"


namespace kb {

CaptionButton::CaptionButton(const QString& text, const QString& symbol, const QColor& color, QWidget* parent)
    : QToolButton(parent)
    , symbol_(symbol)
    , color_(color)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setFocusPolicy(Qt::NoFocus);
    setText(text);
    setIconSize(QSize(kSymbolSize, kSymbolSize));
    setFont(DesignSystem::font(DesignSystem::TextStyle::caption));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    paintFace();
}

void CaptionButton::setFace(const QString& symbol, const QColor& color)
{
    if (symbol == symbol_ && color == color_)
        return;
    symbol_ = symbol;
    color_ = color;
    paintFace();
}

void CaptionButton::paintFace()
{
    // The disabled symbol is drawn in its own colour (the style would otherwise grey a
    // copy of the red one).
    QIcon face = SymbolIcon::icon(symbol_, color_, kSymbolSize);
    const QIcon disabled = SymbolIcon::icon(symbol_, DesignSystem::tertiaryText(), kSymbolSize);
    // Each size goes in under Disabled mode, so Qt finds a ready pixmap and does not derive one
    // from the normal symbol.
    for (const QSize& size : disabled.availableSizes())
        face.addPixmap(disabled.pixmap(size), QIcon::Disabled);
    setIcon(face);
    QPalette colours = palette();
    // Inactive is set as well, so the text keeps its colour when the window loses focus.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        colours.setColor(group, QPalette::ButtonText, color_);
    colours.setColor(QPalette::Disabled, QPalette::ButtonText, DesignSystem::tertiaryText());
    setPalette(colours);
}

} // namespace kb
