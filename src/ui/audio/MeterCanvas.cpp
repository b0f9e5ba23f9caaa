/*
 * Turns linear peak levels into a segmented meter picture and paints it from two cached pixmaps.
 * paint first calls prepare, which has paintLayer redraw the pixmaps only when their key has
 * changed, then turns each level into a count of segments and lets blitColumn copy strips from the
 * lit and unlit layers. The static geometry functions serve both the drawing and changedArea, so
 * the region to repaint comes from the same numbers as the picture. Segments count upwards from 1
 * at the bottom, while y grows downwards.
 */
#include "ui/audio/MeterCanvas.h"

#include "ui/kit/DesignSystem.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kb {
namespace {

constexpr double kFloorDB = -48;
constexpr double kRedAboveDB = -6;
constexpr double kYellowAboveDB = -18;
constexpr double kClipLampAboveDB = -3;
constexpr double kBarRadius = 2;
constexpr double kSegmentRadius = 1;
constexpr double kScalePixelSize = 7;

QColor segmentWithOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(opacity));
    return colour;
}

} // namespace

int MeterCanvas::litSegments(float level)
{
    // Zero and negative levels have to leave before the logarithm, which has no finite value for
    // them.
    if (!std::isfinite(level) || !(level > 0))
        return 0;
    // Position on the scale, 0 at -48 dB and 1 at 0 dB. A level of 0.1 is -20 dB, so t = 28 / 48 =
    // 0.583, and 0.583 × 28 = 16.33 rounds to 16 segments.
    const double t = (20 * std::log10(double(level)) - kFloorDB) / -kFloorDB;
    if (t >= 1)
        return kSegments;
    return int(std::lround(std::max(t, 0.0) * kSegments));
}

double MeterCanvas::segmentLevelDB(int segment)
{
    // The level at the top of the segment's share of the scale: 0 dB for 28, -24 dB for 14, about
    // -46.3 dB for 1. As litSegments rounds, a segment already lights half a step, about 0.86 dB,
    // below this level.
    return kFloorDB * (1 - double(segment) / kSegments);
}

QColor MeterCanvas::segmentColor(int segment)
{
    // With these limits segments 1 to 17 are green, 18 to 24 yellow and 25 to 28 red.
    const double s = segmentLevelDB(segment);
    if (s > kRedAboveDB)
        return DesignSystem::red();
    return s > kYellowAboveDB ? DesignSystem::yellow() : DesignSystem::green();
}

bool MeterCanvas::isClipLamp(int segment)
{
    return segmentLevelDB(segment) > kClipLampAboveDB;
}

bool MeterCanvas::isLit(int segment, int lit, bool clipping)
{
    // With 10 segments lit and clipping on, 1 to 10 and 27 to 28 show lit and 11 to 26 do not, so
    // the lit part of a column need not be in one piece.
    return segment <= lit || (clipping && isClipLamp(segment));
}

QRectF MeterCanvas::columnRect(QSizeF size, int columns, int column)
{
    const int n = std::max(1, columns);
    const double gap = n > 1 ? kColumnGap : 0;
    // At a width of 41 two columns get (41 - 15 - 2) / 2 = 12 pixels each and start at x = 15 and
    // x = 29.
    const double width = (size.width() - kBarLeft - gap * (n - 1)) / n;
    return {kBarLeft + column * (gap + width), 0, width, size.height()};
}

QRectF MeterCanvas::segmentRect(QSizeF size, int columns, int column, int segment)
{
    const QRectF col = columnRect(size, columns, column);
    // Half the gap lies above the segment and half below, so multiples of the pitch fall in the
    // middle of the gaps; blitColumn relies on this for its cuts. At a height of 140 the pitch is
    // 5 and segment 1 spans y = 135.75 to 139.25.
    const double pitch = size.height() / kSegments;
    return {col.left() + kSegmentInset, size.height() - segment * pitch + kSegmentGap / 2,
            col.width() - 2 * kSegmentInset, pitch - kSegmentGap};
}

double MeterCanvas::labelY(int dB, double height)
{
    const double f = std::clamp((dB - kFloorDB) / -kFloorDB, 0.0, 1.0);
    const double y = height - height * f;
    // At a height of 140 the 0 dB label moves from y = 0 to 5 and the -48 dB label from 140 to
    // 135. Below a height of 10 the two limits cross and the upper margin wins.
    return std::max(kLabelMargin, std::min(y, height - kLabelMargin));
}

QRectF MeterCanvas::changedArea(QSizeF size, int columns, int column, int litBefore, int litAfter,
                                bool clippingBefore, bool clippingAfter)
{
    QRectF area;
    for (int segment = 1; segment <= kSegments; ++segment) {
        // Looks are compared, not counts: a clip lamp coming on over segments the level already
        // lights adds nothing. The union is one bounding rectangle, so going from 10 to 12 lit
        // with the lamp coming on covers 11 to 28.
        if (isLit(segment, litBefore, clippingBefore) != isLit(segment, litAfter, clippingAfter))
            area |= segmentRect(size, columns, column, segment);
    }
    if (area.isEmpty())
        return {};
    const QRectF col = columnRect(size, columns, column);
    return QRectF(col.left(), area.top(), col.width(), area.height()).adjusted(0, -1, 0, 1);
}

void MeterCanvas::paint(QPainter& painter, QSizeF size, double devicePixelRatio, float level,
                        std::optional<float> levelRight, bool clipping, const Look& look)
{
    // At 15 pixels or less there is no room for a column, and nothing is painted, the backdrop
    // included.
    if (size.width() <= kBarLeft || size.height() <= 0)
        return;
    const int columns = levelRight ? 2 : 1;
    prepare(size, columns, devicePixelRatio, look);
    const int lit[2] = {litSegments(level), levelRight ? litSegments(*levelRight) : 0};
    painter.save();
    if (backdrop_.isValid()) {
        // Opaque: the unlit meter whole, then the lit runs over it.
        painter.drawPixmap(QPointF(0, 0), unlit_);
        for (int column = 0; column < columns; ++column)
            blitColumn(painter, size, columns, column, lit[column], clipping, true);
    } else {
        // Multiplied into the opacity the painter came with, so a host that is itself faded stays
        // so.
        painter.setOpacity(painter.opacity() * look.opacity);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without a backdrop the layers leave the bar out, so it has to be down before the
        // segments are copied over it.
        paintBar(painter, size);
        // Source rectangles count the pixmap's own pixels, hence the scaling by the ratio.
        const double r = ratio_;
        const QRectF labels(0, 0, kBarLeft, size.height());
        painter.drawPixmap(labels, unlit_, QRectF(0, 0, labels.width() * r, labels.height() * r));
        for (int column = 0; column < columns; ++column)
            blitColumn(painter, size, columns, column, lit[column], clipping, false);
    }
    painter.restore();
}

// With `litRunsOnly` the unlit picture must already be in place; otherwise both kinds of run are
// copied.
void MeterCanvas::blitColumn(QPainter& painter, QSizeF size, int columns, int column, int lit, bool clipping,
                             bool litRunsOnly) const
{
    // The column in runs of segments that are all lit or all unlit, each copied from its
    // layer; the cuts fall in the gaps between segments, so the runs meet exactly.
    const QRectF col = columnRect(size, columns, column);
    const double pitch = size.height() / kSegments;
    int first = 1;
    while (first <= kSegments) {
        const bool on = isLit(first, lit, clipping);
        int last = first;
        while (last < kSegments && isLit(last + 1, lit, clipping) == on)
            ++last;
        if (on || !litRunsOnly) {
            // At a height of 140 a run from 11 to 28 covers y = 0 to 90.
            const QRectF target(col.left(), size.height() - last * pitch, col.width(), (last - first + 1) * pitch);
            const QRectF source(target.left() * ratio_, target.top() * ratio_, target.width() * ratio_,
                                target.height() * ratio_);
            painter.drawPixmap(target, on ? lit_ : unlit_, source);
        }
        first = last + 1;
    }
}

void MeterCanvas::prepare(QSizeF size, int columns, double devicePixelRatio, const Look& look)
{
    // Without a backdrop the opacity is applied while copying, not baked in.
    const double opacity = look.backdrop.isValid() ? look.opacity : 1.0;
    // The cache key. A new input to paintLayer has to be compared and stored here too, or old
    // layers stay in use.
    if (size == size_ && columns == columns_ && devicePixelRatio == ratio_ && look.backdrop == backdrop_
        && opacity == opacity_)
        return;
    size_ = size;
    columns_ = columns;
    ratio_ = devicePixelRatio;
    backdrop_ = look.backdrop;
    opacity_ = opacity;
    ++layerBuilds_;
    const QSize pixels(int(std::ceil(size.width() * ratio_)), int(std::ceil(size.height() * ratio_)));
    for (const bool lit : {false, true}) {
        QPixmap layer(pixels);
        layer.setDevicePixelRatio(ratio_);
        // A new pixmap's contents are undefined, so it is filled even when it is to be
        // transparent.
        layer.fill(backdrop_.isValid() ? backdrop_ : QColor(Qt::transparent));
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        paintLayer(painter, size, columns, lit, {backdrop_, opacity_});
        // The painter must let go of the pixmap before it is moved into the member.
        painter.end();
        (lit ? lit_ : unlit_) = std::move(layer);
    }
}

void MeterCanvas::paintBar(QPainter& painter, QSizeF size)
{
    QPainterPath bar;
    bar.addRoundedRect(QRectF(kBarLeft, 0, size.width() - kBarLeft, size.height()), kBarRadius, kBarRadius);
    painter.fillPath(bar, QColor::fromRgbF(0, 0, 0, kBarOpacity));
}

void MeterCanvas::paintLayer(QPainter& painter, QSizeF size, int columns, bool lit, const Look& look)
{
    const bool whole = look.backdrop.isValid();
    painter.setOpacity(look.opacity);
    if (whole)
        paintBar(painter, size);
    painter.setPen(Qt::NoPen);
    for (int column = 0; column < columns; ++column)
        for (int segment = 1; segment <= kSegments; ++segment) {
            painter.setBrush(segmentWithOpacity(segmentColor(segment), lit ? kLitOpacity : kUnlitOpacity));
            painter.drawRoundedRect(segmentRect(size, columns, column, segment), kSegmentRadius, kSegmentRadius);
        }
    // The scale goes on the unlit layer alone: the lit layer is copied only within the columns,
    // which begin to the right of the labels.
    if (lit)
        return;
    painter.setFont(DesignSystem::monoFont(kScalePixelSize));
    painter.setPen(DesignSystem::secondaryText());
    const QFontMetricsF metrics(painter.font());
    for (const int dB : kTickMarks) {
        const QString text = QString::number(dB);
        const double width = metrics.horizontalAdvance(text);
        const double y = labelY(dB, size.height());
        const QRectF box(kLabelRight - width, y - metrics.height() / 2, width, metrics.height());
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
    }
}

} // namespace kb
