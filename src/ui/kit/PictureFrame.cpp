#include "ui/kit/PictureFrame.h"

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>
#include <QtMath>

#include <cmath>

namespace kb {
namespace {

bool hasBorder(const PictureFrameStyle& style)
{
    return style.borderWidth > 0 && style.border.isValid();
}

// The picture and the empty colour in `part`, inside the painter's clip.
void paintContent(QPainter& painter, const QRectF& part, const QImage& image, const QRectF& target,
                  const QColor& empty)
{
    if (image.isNull() || !target.contains(part))
        painter.fillRect(part, empty);
    if (!image.isNull())
        painter.drawImage(target, image);
}

// The border of the rounded rectangle `shape` (of the style's radius), inside its edge.
void strokeBorder(QPainter& painter, const QRectF& shape, const PictureFrameStyle& style)
{
    const double inset = style.borderWidth / 2;
    const double radius = qMax(0.0, style.cornerRadius - inset);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(style.border, style.borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(shape.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.setRenderHint(QPainter::Antialiasing, false);
}

void paintThroughShape(QPainter& painter, const QRect& area, const QImage& image, const QRectF& target,
                       const PictureFrameStyle& style)
{
    QPainterPath outline;
    outline.addRoundedRect(QRectF(area), style.cornerRadius, style.cornerRadius);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(outline);
    paintContent(painter, area, image, target, style.empty);
    painter.setClipping(false);
    if (hasBorder(style))
        strokeBorder(painter, area, style);
}

// One corner: the `band` × `band` square at a corner of `area`, filled through a small
// rounded rectangle in that corner whose arc is the view's (its other corners lie outside
// the square). The picture is filled in as a brush rather than drawn through a path clip,
// which would make the raster engine build a clip mask as tall as the view.
void paintCorner(QPainter& painter, const QRect& area, int band, Qt::Corner corner, const QImage& image,
                 const QRectF& target, const PictureFrameStyle& style)
{
    const bool right = corner == Qt::TopRightCorner || corner == Qt::BottomRightCorner;
    const bool bottom = corner == Qt::BottomLeftCorner || corner == Qt::BottomRightCorner;
    const int size = 2 * band + 1;
    const QRect square(right ? area.left() + area.width() - band : area.left(),
                       bottom ? area.top() + area.height() - band : area.top(), band, band);
    const QRectF shape(right ? area.left() + area.width() - size : area.left(),
                       bottom ? area.top() + area.height() - size : area.top(), size, size);
    QPainterPath rounded;
    rounded.addRoundedRect(shape, style.cornerRadius, style.cornerRadius);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(square);
    if (image.isNull() || !target.contains(square))
        painter.fillPath(rounded, style.empty);
    if (!image.isNull()) {
        QBrush picture(image);
        picture.setTransform(QTransform::fromTranslate(target.left(), target.top())
                                 .scale(target.width() / image.width(), target.height() / image.height()));
        painter.setClipRect(target.intersected(QRectF(square)));
        painter.fillPath(rounded, picture);
    }
    if (hasBorder(style)) {
        painter.setClipRect(square);
        strokeBorder(painter, shape, style);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
}

} // namespace

void PictureFrame::paint(QPainter& painter, const QRect& area, const QImage& image, const QRectF& target,
                         const PictureFrameStyle& style, double ratio)
{
    const bool rounded = style.cornerRadius > 0 && std::isfinite(style.cornerRadius);
    const int band = rounded ? qCeil(style.cornerRadius) : 0;
    const bool thickBorder = hasBorder(style) && style.borderWidth > band && band > 0;
    if (rounded && (thickBorder || area.height() < 4 * band + 2 || area.width() < 4 * band + 2)) {
        paintThroughShape(painter, area, image, target, style);
        return;
    }
    // Everything but the corner squares, as rectangles.
    const QRect middle = area.adjusted(0, band, 0, -band);
    const QRect top(area.left() + band, area.top(), area.width() - 2 * band, band);
    const QRect bottom(top.left(), area.top() + area.height() - band, top.width(), band);
    for (const QRect& part : {middle, top, bottom}) {
        if (part.isEmpty())
            continue;
        painter.setClipRect(part);
        paintContent(painter, part, image, target, style.empty);
    }
    painter.setClipping(false);
    if (hasBorder(style))
        paintStraightBorder(painter, area, band, style, ratio);
    if (band > 0) {
        for (const Qt::Corner corner :
             {Qt::TopLeftCorner, Qt::TopRightCorner, Qt::BottomLeftCorner, Qt::BottomRightCorner})
            paintCorner(painter, area, band, corner, image, target, style);
        painter.setClipping(false);
    }
}

// The border's straight stretches between the corner squares, where the stroke covers
// exactly its width inside the edge. The sides come from a kept strip image.
void PictureFrame::paintStraightBorder(QPainter& painter, const QRectF& area, int band,
                                       const PictureFrameStyle& style, double ratio)
{
    const double width = style.borderWidth;
    const double rows = area.height() - 2 * band;
    if (rows <= 0 || area.width() <= 2 * width)
        return;
    const QSize side(qCeil(width * ratio), qCeil(rows * ratio));
    if (side_.size() != side || sideColour_ != style.border) {
        side_ = QImage(side, QImage::Format_ARGB32_Premultiplied);
        side_.fill(style.border);
        sideColour_ = style.border;
    }
    painter.drawImage(QRectF(area.left(), area.top() + band, width, rows), side_);
    painter.drawImage(QRectF(area.right() - width, area.top() + band, width, rows), side_);
    // Top and bottom: a few rows, blended at once. Without corners they run between the
    // sides, with corners between the corner squares.
    const double inner = band > 0 ? band : width;
    const QRectF across(area.left() + inner, area.top(), area.width() - 2 * inner, width);
    painter.fillRect(across, style.border);
    painter.fillRect(across.translated(0, area.height() - width), style.border);
}

} // namespace kb
