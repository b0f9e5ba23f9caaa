#include "ui/audio/ChannelLaneView.h"

#include "capture/audio/AudioTrack.h"
#include "ui/audio/EnvelopeFill.h"
#include "ui/audio/EnvelopePath.h"
#include "ui/audio/TimelineWindow.h"
#include "ui/kit/DesignSystem.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <cmath>

namespace kb {
namespace {

constexpr double kOuterOpacity = 0.4;
constexpr double kClippingOuterOpacity = 0.5;
constexpr double kMidLineOpacity = 0.1;
constexpr double kMarkerWidth = 1.5;
constexpr double kMarkerOpacity = 0.9;
constexpr double kSyncOpacity = 0.8;
constexpr double kSyncDash = 3;
constexpr double kSmoothStepPixels = 2;

QColor laneWithOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(opacity));
    return colour;
}

// The rectangle without the pixels that lie outside its 3-pixel round corners.
QRegion roundedRegion(const QRect& box)
{
    constexpr int kInsets[] = {2, 1}; // of the first and last two rows
    QRegion region(box.adjusted(0, 2, 0, -2));
    for (int row = 0; row < 2; ++row) {
        const int inset = kInsets[row];
        region += QRect(box.left() + inset, box.top() + row, box.width() - 2 * inset, 1);
        region += QRect(box.left() + inset, box.bottom() - row, box.width() - 2 * inset, 1);
    }
    return region;
}

// A picture of `pixels` over memory all lanes share, as they draw one after the other on
// the main thread: no lane keeps a picture of its own (a quarter of a megabyte each) that
// could fall out of step with what it shows.
QImage laneScratch(QSize pixels)
{
    static QImage shared;
    if (shared.width() < pixels.width() || shared.height() < pixels.height())
        shared = QImage(shared.size().expandedTo(pixels), QImage::Format_ARGB32_Premultiplied);
    return QImage(shared.bits(), pixels.width(), pixels.height(), shared.bytesPerLine(),
                  QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QColor ChannelLaneView::backgroundColor()
{
    return QColor::fromRgbF(0.09f, 0.10f, 0.13f);
}

ChannelLaneView::ChannelLaneView(std::shared_ptr<AudioTrack> track, QWidget* parent)
    : ChannelLaneView(std::move(track), TimelineMoment{}, parent)
{
}

ChannelLaneView::ChannelLaneView(std::shared_ptr<AudioTrack> track, TimelineMoment moment, QWidget* parent)
    : QWidget(parent)
    , track_(std::move(track))
    , moment_(std::move(moment))
{
    setObjectName(QStringLiteral("channelLane"));
    // The rolling waveform moves with every meter value, but only the idle lane shows it.
    connect(track_.get(), &AudioTrack::waveformChanged, this, [this] {
        if (!moment_.isRecording)
            update();
    });
    const auto repaint = [this] { update(); };
    connect(track_.get(), &AudioTrack::isClippingChanged, this, repaint);
    connect(track_.get(), &AudioTrack::colorIndexChanged, this, repaint);
}

void ChannelLaneView::setMoment(TimelineMoment moment)
{
    moment_ = std::move(moment);
    update();
}

ChannelLaneView::HistoryRequest ChannelLaneView::historyRequest() const
{
    if (!moment_.isRecording)
        return {};
    const TimelineWindow window = TimelineWindow::of(moment_.totalSeconds, width());
    return {window.historyPoints(), TimelineWindow::historyFraction(window.startSeconds, moment_.totalSeconds)};
}

void ChannelLaneView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QPainterPath outline;
    outline.addRoundedRect(box, kCornerRadius, kCornerRadius);
    painter.fillPath(outline, backgroundColor());
    // What lies on the background keeps inside the round corners through a region of
    // whole pixels: a path clip would make every fill of the redraw go through a mask.
    const QRegion corners = roundedRegion(rect());
    painter.setClipRegion(corners);

    if (moment_.isRecording) {
        const HistoryRequest request = historyRequest();
        const std::int64_t count = track_->timeline().count();
        if (request != cachedRequest_ || count != cachedCount_) {
            PeakTimeline::Downsampled levels = track_->timeline().downsampled(request.points, request.fromFraction);
            cachedPeaks_ = std::move(levels.peaks);
            cachedRMS_ = std::move(levels.rms);
            cachedRequest_ = request;
            cachedCount_ = count;
            ++historyReads_;
        }
        paintEnvelopes(painter, cachedPeaks_, cachedRMS_, TimelineWindow::of(moment_.totalSeconds, width()).drawWidth);
    } else {
        const QList<float>& peaks = track_->waveform();
        const QList<float>& rms = track_->waveformRMS();
        paintEnvelopes(painter, {peaks.begin(), peaks.end()}, {rms.begin(), rms.end()}, box.width());
    }
    // The smoothed mid-line touches the two rows about the middle. Clipped to them (one
    // rectangle, the corners lie elsewhere) the raster engine sets its pixels directly;
    // through the region it would blend each pixel as a span of its own, ten times slower.
    const double mid = box.height() / 2;
    painter.setClipRegion(corners.intersected(QRect(0, int(std::floor(mid - 0.5)), width(), 2)));
    painter.setPen(QPen(laneWithOpacity(Qt::white, kMidLineOpacity), 1));
    painter.drawLine(QPointF(0, mid), QPointF(box.width(), mid));
    if (moment_.showsRecording()) {
        painter.setClipRegion(corners);
        paintMarks(painter);
    }
}

void ChannelLaneView::paintEnvelopes(QPainter& painter, const std::vector<float>& peaks, const std::vector<float>& rms,
                                     double drawWidth) const
{
    if (peaks.empty())
        return;
    const bool clipping = track_->isClipping();
    const QColor colour = clipping ? DesignSystem::red() : DesignSystem::trackColor(track_->colorIndex());
    const QColor outer = laneWithOpacity(colour, clipping ? kClippingOuterOpacity : kOuterOpacity);
    const QSizeF size(drawWidth, height());
    if (drawWidth / double(peaks.size()) > kSmoothStepPixels) {
        painter.fillPath(envelopePath(peaks, size), outer);
        if (rms.size() == peaks.size())
            painter.fillPath(envelopePath(rms, size), colour);
        return;
    }
    // A history of one value per pixel has no slanted edges worth smoothing: its columns
    // are set in a picture as paths filled without smoothing would set them, at a fraction
    // of the cost, and the picture is drawn over the background as the paths would be.
    const qreal ratio = devicePixelRatioF();
    QImage image = laneScratch(QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))));
    image.setDevicePixelRatio(ratio);
    fillEnvelopes(image, peaks, rms, size, outer, colour);
    painter.drawImage(QPointF(0, 0), image);
}

void ChannelLaneView::paintMarks(QPainter& painter) const
{
    const TimelineWindow window = TimelineWindow::of(moment_.totalSeconds, width());
    const double h = height();
    for (const SessionManifest::Marker& marker : moment_.markers) {
        if (!window.shows(marker.offsetSeconds))
            continue;
        const double x = window.x(marker.offsetSeconds);
        painter.setPen(QPen(laneWithOpacity(timelineMarkerColor(marker.color), kMarkerOpacity), kMarkerWidth));
        painter.drawLine(QPointF(x, 0), QPointF(x, h));
    }
    QPen dashed(laneWithOpacity(Qt::white, kSyncOpacity), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    dashed.setDashPattern({kSyncDash, kSyncDash});
    dashed.setMiterLimit(10);
    painter.setPen(dashed);
    for (const double offset : moment_.syncOffsets) {
        if (!window.shows(offset))
            continue;
        const double x = window.x(offset);
        painter.drawLine(QPointF(x, 0), QPointF(x, h));
    }
}

} // namespace kb
