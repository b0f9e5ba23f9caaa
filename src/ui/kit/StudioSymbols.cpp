// The painted symbols of the source wall, the guest invitation and the guest rows (see
// SymbolPainters.h for the unit square they are drawn in).

#include "ui/kit/SymbolPainters.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

namespace kb::SymbolIcon::detail {
namespace {

void line(QPainter& p, const QColor& c, QPointF from, QPointF to, double width = kStroke)
{
    p.setPen(strokePen(c, width));
    p.setBrush(Qt::NoBrush);
    p.drawLine(from, to);
}

void plusIn(QPainter& p, const QColor& c, const QRectF& box, double width)
{
    line(p, c, {box.center().x(), box.top()}, {box.center().x(), box.bottom()}, width);
    line(p, c, {box.left(), box.center().y()}, {box.right(), box.center().y()}, width);
}

void plus(QPainter& p, const QColor& c)
{
    plusIn(p, c, QRectF(0.14, 0.14, 0.72, 0.72), 0.1);
}

void minus(QPainter& p, const QColor& c)
{
    line(p, c, {0.14, 0.5}, {0.86, 0.5}, 0.1);
}

void checkmark(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 0.11));
    p.setBrush(Qt::NoBrush);
    const QPointF tick[] = {{0.16, 0.53}, {0.4, 0.77}, {0.86, 0.24}};
    p.drawPolyline(tick, 3);
}

// The record toggle: a ring with a dot; the filled one has a thicker ring and a dot that
// nearly meets it, so armed and not armed differ at a glance as well as by colour.
void recordCircle(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0.5, 0.5), 0.42, 0.42);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(0.5, 0.5), 0.2, 0.2);
}

void recordCircleFill(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 0.12));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0.5, 0.5), 0.41, 0.41);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(0.5, 0.5), 0.27, 0.27);
}

void videoSlash(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.06, 0.3, 0.6, 0.42), 0.08, 0.08);
    QPainterPath lens;
    lens.moveTo(0.66, 0.45);
    lens.lineTo(0.94, 0.31);
    lens.lineTo(0.94, 0.71);
    lens.lineTo(0.66, 0.57);
    p.drawPath(lens);
    line(p, c, {0.12, 0.12}, {0.88, 0.88});
}

// The slash of the filled "….slash.fill" symbols, top left to bottom right, with a clear
// band cut out of the solid shape along each side of it so the line reads on a filled body.
void slashedFill(QPainter& p, const QColor& c, const QPainterPath& body)
{
    QPainterPath slash;
    slash.moveTo(0.1, 0.1);
    slash.lineTo(0.9, 0.9);
    QPainterPathStroker gap;
    gap.setWidth(0.22);
    gap.setCapStyle(Qt::FlatCap);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(body.subtracted(gap.createStroke(slash)));
    p.setPen(strokePen(c, 0.1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(slash);
}

// A solid camera body and lens, struck through: a guest's camera is off.
void videoSlashFill(QPainter& p, const QColor& c)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(0.04, 0.28, 0.62, 0.46), 0.1, 0.1);
    QPainterPath lens;
    lens.moveTo(0.7, 0.44);
    lens.lineTo(0.96, 0.29);
    lens.lineTo(0.96, 0.73);
    lens.lineTo(0.7, 0.58);
    lens.closeSubpath();
    slashedFill(p, c, body.united(lens));
}

// A solid microphone head on its stand, struck through: a guest's microphone is muted.
void micSlashFill(QPainter& p, const QColor& c)
{
    QPainterPath head;
    head.addRoundedRect(QRectF(0.33, 0.04, 0.34, 0.54), 0.17, 0.17);
    QPainterPath cradle;
    cradle.moveTo(0.22, 0.42);
    cradle.cubicTo(0.22, 0.82, 0.78, 0.82, 0.78, 0.42);
    cradle.moveTo(0.5, 0.72);
    cradle.lineTo(0.5, 0.9);
    cradle.moveTo(0.36, 0.91);
    cradle.lineTo(0.64, 0.91);
    QPainterPathStroker stand;
    stand.setWidth(0.11);
    stand.setCapStyle(Qt::RoundCap);
    slashedFill(p, c, head.united(stand.createStroke(cradle)).simplified());
}

void docOnDoc(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    // The sheet behind shows only where the front one leaves it visible.
    const QPointF back[] = {{0.34, 0.24}, {0.34, 0.08}, {0.84, 0.08}, {0.84, 0.66}, {0.68, 0.66}};
    p.drawPolyline(back, 5);
    p.drawRoundedRect(QRectF(0.16, 0.26, 0.5, 0.66), 0.06, 0.06);
}

// A small plus in the lower-right corner, the "badge.plus" of the symbols below.
void badgePlus(QPainter& p, const QColor& c)
{
    plusIn(p, c, QRectF(0.68, 0.68, 0.26, 0.26), 0.1);
}

void personCropCircleBadgePlus(QPainter& p, const QColor& c)
{
    const QRectF circle(0.06, 0.06, 0.76, 0.76);
    QPainterPath ring;
    ring.arcMoveTo(circle, -20);
    ring.arcTo(circle, -20, 310);
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ring);
    p.drawEllipse(QPointF(0.43, 0.34), 0.12, 0.12);
    QPainterPath shoulders;
    shoulders.moveTo(0.2, 0.7);
    shoulders.cubicTo(0.26, 0.52, 0.6, 0.52, 0.66, 0.7);
    p.drawPath(shoulders);
    badgePlus(p, c);
}

// Two links of a chain on the rising diagonal through `centre`.
void chain(QPainter& p, const QColor& c, QPointF centre)
{
    p.save();
    p.translate(centre);
    p.rotate(-45);
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(-0.46, -0.13, 0.5, 0.26), 0.13, 0.13);
    p.drawRoundedRect(QRectF(-0.04, -0.13, 0.5, 0.26), 0.13, 0.13);
    p.restore();
}

void link(QPainter& p, const QColor& c)
{
    chain(p, c, QPointF(0.5, 0.5));
}

void linkBadgePlus(QPainter& p, const QColor& c)
{
    chain(p, c, QPointF(0.42, 0.42));
    badgePlus(p, c);
}

// A person (head and shoulders, filled) with a cross beside it: remove the person.
void personFillXmark(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(0.36, 0.3), 0.15, 0.15);
    QPainterPath shoulders;
    shoulders.moveTo(0.08, 0.84);
    shoulders.cubicTo(0.1, 0.5, 0.62, 0.5, 0.64, 0.84);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
    line(p, c, {0.72, 0.42}, {0.92, 0.62});
    line(p, c, {0.92, 0.42}, {0.72, 0.62});
}

// Two overlapping frames, the back one up and to the left.
void rectangleOnRectangle(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF{QPointF(0.18, 0.62), QPointF(0.08, 0.62), QPointF(0.08, 0.16), QPointF(0.68, 0.16),
                             QPointF(0.68, 0.28)});
    p.drawRoundedRect(QRectF(0.3, 0.36, 0.62, 0.46), 0.06, 0.06);
}

// A timeline: three clip lanes under a selection bracket.
void timelineSelection(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.08, 0.1, 0.84, 0.8), 0.08, 0.08);
    p.setPen(strokePen(c, 0.11));
    p.drawLine(QPointF(0.2, 0.34), QPointF(0.6, 0.34));
    p.drawLine(QPointF(0.34, 0.52), QPointF(0.8, 0.52));
    p.drawLine(QPointF(0.2, 0.7), QPointF(0.5, 0.7));
}

} // namespace

void addStudioSymbols(PainterTable& table)
{
    table.emplace(QStringLiteral("plus"), plus);
    table.emplace(QStringLiteral("minus"), minus);
    table.emplace(QStringLiteral("checkmark"), checkmark);
    table.emplace(QStringLiteral("record.circle"), recordCircle);
    table.emplace(QStringLiteral("record.circle.fill"), recordCircleFill);
    table.emplace(QStringLiteral("video.slash"), videoSlash);
    table.emplace(QStringLiteral("video.slash.fill"), videoSlashFill);
    table.emplace(QStringLiteral("mic.slash.fill"), micSlashFill);
    table.emplace(QStringLiteral("doc.on.doc"), docOnDoc);
    table.emplace(QStringLiteral("person.crop.circle.badge.plus"), personCropCircleBadgePlus);
    table.emplace(QStringLiteral("link"), link);
    table.emplace(QStringLiteral("link.badge.plus"), linkBadgePlus);
    table.emplace(QStringLiteral("person.fill.xmark"), personFillXmark);
    table.emplace(QStringLiteral("rectangle.on.rectangle"), rectangleOnRectangle);
    table.emplace(QStringLiteral("timeline.selection"), timelineSelection);
}

} // namespace kb::SymbolIcon::detail
