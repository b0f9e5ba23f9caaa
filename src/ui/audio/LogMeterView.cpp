/*
 * Follows one track's peaks and clip state while repainting as little as possible. Each signal
 * runs followTrack(), which reduces the track's values to a Look, compares it with the one last
 * asked for and requests the area that differs. paintEvent() reads the track again instead of
 * using that Look, so it draws the values current at the time of painting.
 */
#include "ui/audio/LogMeterView.h"

#include "capture/audio/AudioTrack.h"

#include <QPainter>

#include <utility>

namespace kb {

LogMeterView::LogMeterView(std::shared_ptr<AudioTrack> track, QWidget* parent)
    : QWidget(parent)
    , track_(std::move(track))
{
    setObjectName(QStringLiteral("logMeter"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Taken before any signal arrives, so the first comparison is against the track's real state
    // and not a default Look.
    shown_ = currentLook();
    connect(track_.get(), &AudioTrack::peakLevelChanged, this, &LogMeterView::followTrack);
    connect(track_.get(), &AudioTrack::peakLevelRightChanged, this, &LogMeterView::followTrack);
    connect(track_.get(), &AudioTrack::isClippingChanged, this, &LogMeterView::followTrack);
}

LogMeterView::Look LogMeterView::currentLook() const
{
    Look look;
    // A channel count other than 2 is shown as a single column.
    look.columns = track_->channelCount() == 2 ? 2 : 1;
    look.lit[0] = MeterCanvas::litSegments(track_->peakLevel());
    look.lit[1] = look.columns == 2 ? MeterCanvas::litSegments(track_->peakLevelRight()) : 0;
    look.clipping = track_->isClipping();
    return look;
}

void LogMeterView::followTrack()
{
    // The areas asked for between two paints add up, so a paint covers every segment
    // that changed since the last one, whatever the values passed through meanwhile.
    const Look now = currentLook();
    if (now == shown_)
        return;
    // Stores the new look and keeps the old one, which is needed to work out the changed area.
    const Look before = std::exchange(shown_, now);
    // changedArea() takes one column count for both looks, so a change of count repaints the whole
    // meter.
    if (before.columns != now.columns) {
        update();
        return;
    }
    QRectF area;
    for (int column = 0; column < now.columns; ++column)
        area |= MeterCanvas::changedArea(size(), now.columns, column, before.lit[column], now.lit[column],
                                         before.clipping, now.clipping);
    // Rounds outwards, so pixels the area only partly covers are repainted too.
    update(area.toAlignedRect());
}

void LogMeterView::setOpacity(double opacity)
{
    if (opacity == opacity_)
        return;
    opacity_ = opacity;
    update();
}

void LogMeterView::setBackdrop(const QColor& colour)
{
    if (colour == backdrop_)
        return;
    backdrop_ = colour;
    // The attribute promises Qt that the paint covers the whole widget, so it holds only while
    // there is a valid backdrop to paint; an invalid colour takes it back.
    setAttribute(Qt::WA_OpaquePaintEvent, backdrop_.isValid());
    update();
}

void LogMeterView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Uses the same stereo test as currentLook(), so the columns painted match the areas asked
    // for.
    const std::optional<float> right =
        track_->channelCount() == 2 ? std::optional(track_->peakLevelRight()) : std::nullopt;
    canvas_.paint(painter, size(), devicePixelRatioF(), track_->peakLevel(), right, track_->isClipping(),
                  {backdrop_, opacity_});
}

} // namespace kb
