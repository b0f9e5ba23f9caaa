#include "ui/kit/ElidedLabel.h"

#include "ui/kit/OutsideText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace kb {
namespace {

// The least a label gives way to: a few characters and the ellipsis.
const QString kShortest = QStringLiteral("Mm\u2026");
// Glyphs that reach past the font's ascent and descent in many fonts: accented and ringed
// capitals above, descenders and the underscore below.
const QString kTallest = QStringLiteral("\u00C5\u00C9\u00D6gjpqy_");

// The height of one line that holds every pixel of `text` and of kTallest, with the line
// centred: the font's line height and the same room added above and below, as much as the
// ink reaches furthest past the ascent or the descent.
int lineHeight(const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font);
    const QRectF ink = metrics.tightBoundingRect(kTallest).united(metrics.tightBoundingRect(text));
    const double over = std::max({0.0, -ink.top() - metrics.ascent(), ink.bottom() - metrics.descent()});
    return QFontMetrics(font).height() + 2 * int(std::ceil(over));
}

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent)
    : ElidedLabel(QString(), parent)
{
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text)
{
    full_ = text;
    full_.replace(QLatin1Char('\n'), QLatin1Char(' '));
    updateGeometry();
    elide();
}

void ElidedLabel::setMaximumTextWidth(int pixels)
{
    maximumTextWidth_ = std::max(0, pixels);
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int margins = contentsMargins().left() + contentsMargins().right();
    int width = metrics.horizontalAdvance(full_) + 1;
    if (maximumTextWidth_ > 0)
        width = std::min(width, maximumTextWidth_);
    return {width + margins, lineHeight(font(), full_) + contentsMargins().top() + contentsMargins().bottom()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const int margins = contentsMargins().left() + contentsMargins().right();
    const int shortest = std::min(metrics.horizontalAdvance(kShortest), metrics.horizontalAdvance(full_) + 1);
    return {shortest + margins, sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange)
        elide();
}

void ElidedLabel::elide()
{
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, contentsRect().width()));
    if (shown != text())
        setText(shown);
    setToolTip(shown == full_ ? QString() : OutsideText::tooltip(full_));
}

} // namespace kb
