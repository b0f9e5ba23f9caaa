#include "ui/audio/LogMeterView.h"

#include "capture/audio/AudioTrack.h"

#include <QPainter>

namespace kb {

LogMeterView::LogMeterView(std::shared_ptr<AudioTrack> track, QWidget* parent)
    : QWidget(parent)
    , track_(std::move(track))
{
    setObjectName(QStringLiteral("logMeter"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const auto repaint = [this] { update(); };
    connect(track_.get(), &AudioTrack::peakLevelChanged, this, repaint);
    connect(track_.get(), &AudioTrack::peakLevelRightChanged, this, repaint);
    connect(track_.get(), &AudioTrack::isClippingChanged, this, repaint);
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
    setAttribute(Qt::WA_OpaquePaintEvent, backdrop_.isValid());
    update();
}

void LogMeterView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const std::optional<float> right =
        track_->channelCount() == 2 ? std::optional(track_->peakLevelRight()) : std::nullopt;
    canvas_.paint(painter, size(), devicePixelRatioF(), track_->peakLevel(), right, track_->isClipping(),
                  {backdrop_, opacity_});
}

} // namespace kb
