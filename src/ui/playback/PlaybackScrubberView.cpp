/*
 * Draws a session as a horizontal bar and turns pointer positions back into times. The ratio of
 * duration to width ties the two: positionOf() maps a time to x for painting and hit testing, and
 * seekTarget() maps x to a time for the mouse. The view stores no position of its own; a click or
 * drag calls seek() on the player, and the player's signals bring the repaint. Tooltips go through
 * markerAt(), which uses the same mapping as the ticks.
 */
#include "ui/playback/PlaybackScrubberView.h"

#include "playback/SessionPlayback.h"
#include "project/MarkerColor.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/MarkerDisplayColor.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace kb {
namespace {

// A floor for the divisor in positionOf() and paintEvent(), so a session without length does not
// divide by zero.
constexpr double kMinimumDuration = 0.001;

QColor markerColour(const std::string& name)
{
    const std::optional<MarkerColor> colour = markerColorFromRawValue(name);
    if (!colour)
        return DesignSystem::gray();
    return markerDisplayColor(*colour);
}

QColor withOpacity(QColor colour, float opacity)
{
    colour.setAlphaF(opacity);
    return colour;
}

// The horizontal position of `seconds` on a bar `width` wide; none for a time that is not
// a number or lies far off the bar (QPainter's coordinates are bounded).
std::optional<double> positionOf(double seconds, double duration, double width)
{
    const double x = seconds / duration * width;
    // A bar 400 wide accepts -400 to 800; painting clips what lies outside the widget.
    if (!std::isfinite(x) || x < -width || x > 2 * width)
        return std::nullopt;
    return x;
}

} // namespace

PlaybackScrubberView::PlaybackScrubberView(SessionPlayback& player, QWidget* parent)
    : QWidget(parent)
    , player_(player)
{
    setObjectName(QStringLiteral("playbackScrubber"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(tr("Click/drag to seek \u2013 colored ticks are markers, white ticks are sync points"));
    const auto repaint = [this] { update(); };
    connect(&player_, &SessionPlayback::currentSecondsChanged, this, repaint);
    connect(&player_, &SessionPlayback::sessionChanged, this, repaint);
}

double PlaybackScrubberView::drawingDuration() const
{
    const double duration = player_.durationSeconds();
    // The comparison is false for NaN too, which then also gives the minimum.
    return duration > kMinimumDuration ? duration : kMinimumDuration;
}

double PlaybackScrubberView::seekTarget(double x) const
{
    const double duration = player_.durationSeconds();
    // Uses the player's own duration, not the drawing minimum, so a session without length seeks
    // to 0. For 120 seconds on 600 pixels, x = 150 gives 30 seconds.
    if (width() <= 0 || !(duration > 0))
        return 0;
    return duration * x / width();
}

int PlaybackScrubberView::markerAt(double x) const
{
    const auto& markers = player_.markers();
    // Searched from the last marker back, because later ones are painted over earlier ones and the
    // tick on top should answer.
    for (int i = int(markers.size()) - 1; i >= 0; --i) {
        const auto centre = positionOf(markers[std::size_t(i)].offsetSeconds, drawingDuration(), width());
        if (centre && std::abs(x - *centre) <= kMarkerTickWidth / 2 + kMarkerHoverSlack)
            return i;
    }
    return -1;
}

QString PlaybackScrubberView::toolTipAt(QPointF position) const
{
    const int marker = markerAt(position.x());
    if (marker < 0)
        return toolTip();
    const QString name = QString::fromStdString(player_.markers()[std::size_t(marker)].name);
    // Tooltips guess whether their text is rich; converting the name shows characters such as "<"
    // as typed and lets a long name wrap.
    return Qt::convertFromPlainText(name, Qt::WhiteSpaceNormal);
}

void PlaybackScrubberView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    const double duration = drawingDuration();
    const double current = player_.currentSeconds();
    // Finiteness is checked first, as clamp() would let NaN through to the painter.
    const double progress = std::isfinite(current) ? std::clamp(current / duration, 0.0, 1.0) : 0.0;

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.35f));
    painter.drawRoundedRect(QRectF(0, 0, w, h), kCornerRadius, kCornerRadius);
    if (progress > 0) {
        painter.setBrush(withOpacity(DesignSystem::playbackAccent(), 0.28f));
        painter.drawRoundedRect(QRectF(0, 0, progress * w, h), kCornerRadius, kCornerRadius);
    }
    // Sync ticks are painted before markers and the playhead last, so the playhead stays visible
    // over both.
    const QColor syncColour = QColor::fromRgbF(1, 1, 1, 0.7f);
    for (const double offset : player_.syncOffsets())
        if (const auto x = positionOf(offset, duration, w))
            painter.fillRect(QRectF(*x, 0, kSyncTickWidth, h), syncColour);
    for (const auto& marker : player_.markers())
        if (const auto x = positionOf(marker.offsetSeconds, duration, w))
            painter.fillRect(QRectF(*x - kMarkerTickWidth / 2, 0, kMarkerTickWidth, h), markerColour(marker.color));
    painter.fillRect(QRectF(progress * w - kPlayheadWidth / 2, 0, kPlayheadWidth, h), DesignSystem::playbackAccent());
}

bool PlaybackScrubberView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // A marker's name stays up only while the pointer is on its tick.
        const int marker = markerAt(help->pos().x());
        QRect area = rect();
        if (marker >= 0) {
            // markerAt() returns an index just when this position exists, so with the same
            // duration and width the optional holds a value.
            const double centre = *positionOf(player_.markers()[std::size_t(marker)].offsetSeconds,
                                              drawingDuration(), width());
            const double reach = kMarkerTickWidth / 2 + kMarkerHoverSlack;
            area = QRectF(centre - reach, 0, 2 * reach, height()).toAlignedRect();
        }
        QToolTip::showText(help->globalPos(), toolTipAt(help->pos()), this, area);
        return true;
    }
    return QWidget::event(event);
}

void PlaybackScrubberView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    player_.seek(seekTarget(event->position().x()));
}

void PlaybackScrubberView::mouseMoveEvent(QMouseEvent* event)
{
    // A move event names no single button, so the buttons held down are tested instead.
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    player_.seek(seekTarget(event->position().x()));
}

} // namespace kb
