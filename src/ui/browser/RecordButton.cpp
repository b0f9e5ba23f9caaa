/*
 * Paints a wide button whose face, symbol and text all follow from one recording flag.
 * setRecording() sets the three together, and the enter and leave events keep the hover flag that
 * paintEvent() uses to tint the face. Size hint and painting measure the text with the same font
 * function, so symbol and label are centred as one block.
 */
#include "ui/browser/RecordButton.h"

#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolIcon.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace kb {
namespace {

QFont recordLabelFont()
{
    return DesignSystem::sansFont(DesignSystem::font(DesignSystem::TextStyle::body).pixelSize(), true);
}

} // namespace

RecordButton::RecordButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("recordButton"));
    setCursor(Qt::PointingHandCursor);
    setFont(recordLabelFont());
    // Gives the button its first text and symbol, which the size hint and the painting need.
    setRecording(false);
}

void RecordButton::setRecording(bool recording)
{
    filled_ = recording;
    symbol_ = recording ? QStringLiteral("stop.fill") : QStringLiteral("record.circle");
    setText(recording ? tr("Stop Recording") : tr("New Recording"));
    update();
}

QSize RecordButton::sizeHint() const
{
    // The 24 extra pixels leave 12 on either side of the centred content.
    return {QFontMetrics(recordLabelFont()).horizontalAdvance(text()) + kSymbolSize + kGap + 24, kHeight};
}

QSize RecordButton::minimumSizeHint() const
{
    // Narrower than the text needs, so a layout may shrink the button below its size hint.
    return {kSymbolSize + 16, kHeight};
}

void RecordButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor red = DesignSystem::red();
    QColor face = red;
    if (filled_) {
        // Pressed is tested before hovered, because the pointer is normally over the button while
        // it is held down.
        face = isDown() ? red.darker(125) : hovered_ ? red.lighter(110) : red;
    } else {
        face.setAlphaF(isDown() ? 0.3f : hovered_ ? 0.22f : 0.14f);
    }
    // Half a pixel in, the 1-pixel outline falls on whole pixels and is not cut at the widget's
    // edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    painter.fillPath(shape, face);
    if (!filled_) {
        painter.setPen(QPen(red, 1));
        painter.drawPath(shape);
    }

    const QColor ink = filled_ ? QColor(Qt::white) : red;
    const int textWidth = QFontMetrics(recordLabelFont()).horizontalAdvance(text());
    const double contentWidth = kSymbolSize + kGap + textWidth;
    // In a width of 200, a text of 99 makes the content 15 + 6 + 99 = 120 wide: the symbol starts
    // at 40 and the text at 61.
    const double left = (width() - contentWidth) / 2;
    SymbolIcon::paint(painter, QRectF(left, (height() - kSymbolSize) / 2.0, kSymbolSize, kSymbolSize), symbol_, ink);
    painter.setFont(recordLabelFont());
    painter.setPen(ink);
    painter.drawText(QRectF(left + kSymbolSize + kGap, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
}

void RecordButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void RecordButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace kb
