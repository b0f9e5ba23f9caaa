/*
 * Paints either the idle explanation or the recording's ticks and marks, depending on the moment
 * last handed in. setMoment() stores the value, updates the tooltip and asks for a repaint. The
 * two painting helpers each work out the window from the same total and width, so ticks, flags and
 * sync glyphs share one scale. The marks come second and lie over the ticks.
 */
#include "ui/audio/TimelineRulerView.h"

#include "ui/audio/TimelineWindow.h"
#include "ui/kit/DesignSystem.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kb {
namespace {

constexpr double kLabelOffsetX = 3;
constexpr double kLabelRaise = 3;
constexpr double kTickLabelPixelSize = 9;
constexpr double kSyncGlyphPixelSize = 8;

// Draws `text` with its leading edge at x, vertically centred on y.
void drawLeading(QPainter& painter, double x, double y, const QString& text)
{
    const QFontMetricsF metrics(painter.font());
    // Half the text height goes above y: for y 10 and a height of 12 the box runs from 4 to 16.
    // The extra pixel of width keeps a rounded-up last letter from being clipped.
    painter.drawText(QRectF(x, y - metrics.height() / 2, metrics.horizontalAdvance(text) + 1, metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
}

} // namespace

TimelineRulerView::TimelineRulerView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("timelineRuler"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TimelineRulerView::setMoment(TimelineMoment moment)
{
    moment_ = std::move(moment);
    refreshHelp();
    update();
}

QString TimelineRulerView::idleText()
{
    return tr("Rolling view of live input \u2013 full session timeline shown while recording");
}

QString TimelineRulerView::shownIdleText() const
{
    const QFontMetrics metrics(DesignSystem::font(DesignSystem::TextStyle::caption2));
    // The inset is kept free on both sides, so a width of 200 leaves 184 for the text; the lower
    // limit of 0 covers a ruler narrower than both insets.
    return metrics.elidedText(idleText(), Qt::ElideRight, std::max(0, width() - 2 * int(kTextInset)));
}

// The whole explanation as the tooltip while the ruler is too short to show it.
void TimelineRulerView::refreshHelp()
{
    // The text was cut exactly when the elided form differs from the full one. In the other cases
    // an empty tooltip removes an earlier one.
    const bool cut = !moment_.showsRecording() && shownIdleText() != idleText();
    setToolTip(cut ? idleText() : QString());
}

void TimelineRulerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The width decides whether the idle text fits, so the tooltip is checked again.
    refreshHelp();
}

void TimelineRulerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!moment_.showsRecording()) {
        painter.setFont(DesignSystem::font(DesignSystem::TextStyle::caption2));
        painter.setPen(DesignSystem::secondaryText());
        drawLeading(painter, kTextInset, height() / 2.0, shownIdleText());
        return;
    }
    paintTicks(painter);
    paintMarks(painter);
}

void TimelineRulerView::paintTicks(QPainter& painter) const
{
    const TimelineWindow window = TimelineWindow::of(moment_.totalSeconds, width());
    const double h = height();
    painter.setFont(DesignSystem::monoFont(kTickLabelPixelSize));
    for (const RulerTick& tick : RulerTicks::ticks(window)) {
        painter.setPen(QPen(DesignSystem::secondaryText(), 1));
        // Ticks stand on the bottom edge: at height 20 they run from 15 to 20.
        painter.drawLine(QPointF(tick.x, h - kTickLength), QPointF(tick.x, h));
        // Labels start 3 pixels right of their tick and are centred 3 above the middle, at 7 for a
        // height of 20.
        drawLeading(painter, tick.x + kLabelOffsetX, h / 2 - kLabelRaise, tick.label);
    }
}

void TimelineRulerView::paintMarks(QPainter& painter) const
{
    const TimelineWindow window = TimelineWindow::of(moment_.totalSeconds, width());
    const double h = height();
    painter.setPen(Qt::NoPen);
    for (const SessionManifest::Marker& marker : moment_.markers) {
        if (!window.shows(marker.offsetSeconds))
            continue;
        const double x = window.x(marker.offsetSeconds);
        QPainterPath flag;
        // A triangle with its tip on the bottom edge at the marker's time: for x 100 and height 20
        // the corners are (96, 12), (104, 12) and (100, 20).
        flag.moveTo(x - kFlagHalfWidth, h - kFlagHeight);
        flag.lineTo(x + kFlagHalfWidth, h - kFlagHeight);
        flag.lineTo(x, h);
        flag.closeSubpath();
        painter.fillPath(flag, timelineMarkerColor(marker.color));
    }
    painter.setFont(DesignSystem::sansFont(kSyncGlyphPixelSize));
    // The pen was switched off for the flags, and text drawn without a pen would not appear.
    painter.setPen(DesignSystem::primaryText());
    const QString glyph = QStringLiteral("\u26A1");
    const QFontMetricsF metrics(painter.font());
    for (const double offset : moment_.syncOffsets) {
        if (!window.shows(offset))
            continue;
        // The glyph is centred on the upper end of the ticks, at 15 for a height of 20.
        const QPointF centre(window.x(offset), h - kTickLength);
        const QSizeF box(metrics.horizontalAdvance(glyph) + 2, metrics.height());
        painter.drawText(QRectF(centre - QPointF(box.width() / 2, box.height() / 2), box), Qt::AlignCenter, glyph);
    }
}

} // namespace kb
