/*
 * Paints a small push button by hand and reports the size that painting needs. sizeHint and
 * paintEvent walk the same row of padding, dot, gap, name and, when there is one, a second gap and
 * the hint, measured with the same two fonts, so a change to one layout has to be made in the
 * other too. Press, click and enabled state come from QAbstractButton.
 */
#include "ui/audio/MarkerButton.h"

#include "ui/kit/DesignSystem.h"

#include <QPainter>

namespace kb {
namespace {

constexpr double kDisabledOpacity = 0.45;

QFont nameFont()
{
    return DesignSystem::font(DesignSystem::TextStyle::caption);
}

QFont hintFont()
{
    return DesignSystem::font(DesignSystem::TextStyle::caption2);
}

} // namespace

MarkerButton::MarkerButton(const QString& name, QColor color, const QString& hint, QWidget* parent)
    : QAbstractButton(parent)
    , text_(name)
    , color_(color)
    , hint_(hint)
{
    setObjectName(QStringLiteral("markerButton"));
    // Clicking leaves the keyboard focus where it was, and Tab skips the button.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // The name is painted by hand and never given to setText, so assistive tools learn it from
    // here.
    setAccessibleName(name);
}

QSize MarkerButton::sizeHint() const
{
    // A name 40 pixels wide gives 14 + 8 + 5 + 40 = 67; a hint 30 pixels wide adds 5 + 30, making
    // 102.
    int width = 2 * kPaddingX + kDotSize + kSpacing + QFontMetrics(nameFont()).horizontalAdvance(text_);
    if (!hint_.isEmpty())
        width += kSpacing + QFontMetrics(hintFont()).horizontalAdvance(hint_);
    return {width, kHeight};
}

void MarkerButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);
    // Inset by half a pixel so that the 1-pixel pen, centred on the path, stays inside the widget.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = Qt::white;
    fill.setAlphaF(isDown() ? 0.2f : 0.1f);
    QColor edge = Qt::white;
    edge.setAlphaF(0.14f);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(face, kCornerRadius, kCornerRadius);

    double x = kPaddingX;
    const double middle = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QPointF(x + kDotSize / 2.0, middle), kDotSize / 2.0, kDotSize / 2.0);
    x += kDotSize + kSpacing;

    painter.setFont(nameFont());
    painter.setPen(DesignSystem::primaryText());
    const int nameWidth = QFontMetrics(nameFont()).horizontalAdvance(text_);
    // The extra pixel leaves room if the text comes out slightly wider than its rounded advance.
    painter.drawText(QRectF(x, 0, nameWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
    if (hint_.isEmpty())
        return;
    x += nameWidth + kSpacing;
    painter.setFont(hintFont());
    painter.setPen(DesignSystem::tertiaryText());
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, hint_);
}

} // namespace kb
