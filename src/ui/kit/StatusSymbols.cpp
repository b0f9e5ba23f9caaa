// The painted symbols of the status bar (see SymbolPainters.h for the unit square they
// are drawn in). Small marks at caption size: plain outlines and filled badges.

#include "ui/kit/SymbolPainters.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <cmath>

namespace kb::SymbolIcon::detail {
namespace {

// A badge filled in `c` with a mark cut out of it (drawn in the clear).
void cutOut(QPainter& p, const QPainterPath& badge, const QPainterPath& mark)
{
    p.setPen(Qt::NoPen);
    p.drawPath(badge.subtracted(mark));
}

QPainterPath octagon()
{
    QPainterPath path;
    for (int i = 0; i < 8; ++i) {
        const double angle = (22.5 + 45.0 * i) * M_PI / 180.0;
        const QPointF point(0.5 + 0.46 * std::cos(angle), 0.5 + 0.46 * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

// An exclamation mark from `top` to `bottom`, to cut out of a badge.
QPainterPath exclamation(double top, double bottom)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0.44, top, 0.12, bottom - top - 0.16), 0.05, 0.05);
    path.addEllipse(QPointF(0.5, bottom - 0.05), 0.065, 0.065);
    return path;
}

QPainterPath cross()
{
    QPainterPath path;
    QPainterPath bar;
    bar.addRect(QRectF(-0.05, -0.22, 0.1, 0.44));
    path.addPath(QTransform().translate(0.5, 0.5).rotate(45).map(bar));
    path.addPath(QTransform().translate(0.5, 0.5).rotate(-45).map(bar));
    return path.simplified();
}

QPainterPath tick(double width)
{
    QPainterPath line;
    line.moveTo(0.3, 0.52);
    line.lineTo(0.45, 0.67);
    line.lineTo(0.72, 0.36);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line);
}

void checkmarkCircle(QPainter& p, const QColor& c, bool filled)
{
    p.setBrush(c);
    if (filled) {
        QPainterPath disc;
        disc.addEllipse(QPointF(0.5, 0.5), 0.46, 0.46);
        cutOut(p, disc, tick(0.1));
        return;
    }
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0.5, 0.5), 0.44, 0.44);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(tick(kStroke));
}

// A drive: a flat box with a light at the right.
void internalDrive(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.06, 0.3, 0.88, 0.42), 0.1, 0.1);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(0.78, 0.51), 0.05, 0.05);
}

// A chip with pins on all four sides.
void cpu(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.2, 0.2, 0.6, 0.6), 0.08, 0.08);
    p.drawRect(QRectF(0.38, 0.38, 0.24, 0.24));
    for (const double at : {0.35, 0.5, 0.65}) {
        p.drawLine(QPointF(at, 0.07), QPointF(at, 0.2));
        p.drawLine(QPointF(at, 0.8), QPointF(at, 0.93));
        p.drawLine(QPointF(0.07, at), QPointF(0.2, at));
        p.drawLine(QPointF(0.8, at), QPointF(0.93, at));
    }
}

// A globe: a circle with a meridian ellipse and the equator.
void network(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0.5, 0.5), 0.44, 0.44);
    p.drawEllipse(QPointF(0.5, 0.5), 0.18, 0.44);
    p.drawLine(QPointF(0.06, 0.5), QPointF(0.94, 0.5));
}

// A dial with its needle to the upper right.
void gauge(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(0.06, 0.16, 0.88, 0.88), 0, 180 * 16);
    p.drawLine(QPointF(0.06, 0.6), QPointF(0.94, 0.6));
    p.drawLine(QPointF(0.5, 0.6), QPointF(0.72, 0.36));
}

// A play triangle struck through.
void playSlash(QPainter& p, const QColor& c)
{
    QPainterPath play;
    play.moveTo(0.22, 0.12);
    play.lineTo(0.86, 0.5);
    play.lineTo(0.22, 0.88);
    play.closeSubpath();
    QPainterPath gap;
    gap.addPath(QTransform().translate(0.5, 0.5).rotate(45).map([] {
        QPainterPath bar;
        bar.addRect(QRectF(-0.7, -0.1, 1.4, 0.2));
        return bar;
    }()));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(play.subtracted(gap));
    p.setPen(strokePen(c));
    p.drawLine(QPointF(0.1, 0.1), QPointF(0.9, 0.9));
}

// A wand with a star at its tip and a spark beside it.
void wandAndStars(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 0.11));
    p.drawLine(QPointF(0.12, 0.9), QPointF(0.6, 0.42));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const auto star = [&](QPointF centre, double size) {
        QPainterPath path;
        for (int i = 0; i < 8; ++i) {
            const double r = i % 2 == 0 ? size : size * 0.35;
            const double angle = i * M_PI / 4;
            const QPointF point = centre + QPointF(r * std::cos(angle), r * std::sin(angle));
            if (i == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        path.closeSubpath();
        p.drawPath(path);
    };
    star(QPointF(0.72, 0.28), 0.22);
    star(QPointF(0.3, 0.2), 0.12);
}

// Two arrows chasing each other round a clock face.
void clockArrows(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    const QRectF ring(0.1, 0.1, 0.8, 0.8);
    p.drawArc(ring, 20 * 16, 140 * 16);
    p.drawArc(ring, 200 * 16, 140 * 16);
    p.drawLine(QPointF(0.5, 0.5), QPointF(0.5, 0.3));
    p.drawLine(QPointF(0.5, 0.5), QPointF(0.64, 0.58));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath head;
    head.moveTo(0.02, 0.28);
    head.lineTo(0.22, 0.28);
    head.lineTo(0.12, 0.42);
    head.closeSubpath();
    p.drawPath(head);
    p.drawPath(QTransform().translate(1, 1).rotate(180).map(head));
}

} // namespace

void addStatusSymbols(PainterTable& table)
{
    table.emplace(QStringLiteral("internaldrive"), internalDrive);
    table.emplace(QStringLiteral("checkmark.circle"), [](QPainter& p, const QColor& c) { checkmarkCircle(p, c, false); });
    table.emplace(QStringLiteral("checkmark.circle.fill"), [](QPainter& p, const QColor& c) { checkmarkCircle(p, c, true); });
    table.emplace(QStringLiteral("exclamationmark.octagon.fill"), [](QPainter& p, const QColor& c) {
        p.setBrush(c);
        cutOut(p, octagon(), exclamation(0.22, 0.8));
    });
    table.emplace(QStringLiteral("xmark.octagon.fill"), [](QPainter& p, const QColor& c) {
        p.setBrush(c);
        cutOut(p, octagon(), cross());
    });
    table.emplace(QStringLiteral("cpu"), cpu);
    table.emplace(QStringLiteral("network"), network);
    table.emplace(QStringLiteral("gauge.with.needle"), gauge);
    table.emplace(QStringLiteral("play.slash.fill"), playSlash);
    table.emplace(QStringLiteral("wand.and.stars"), wandAndStars);
    table.emplace(QStringLiteral("clock.arrow.2.circlepath"), clockArrows);
}

} // namespace kb::SymbolIcon::detail
