// The painted symbols of the session browser and the multiview's soundboard tile (see
// SymbolPainters.h for the unit square they are drawn in).

#include "ui/kit/SymbolPainters.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kb::SymbolIcon::detail {
namespace {

// Clearing the brush matters as much as setting the pen: a brush left on the painter would fill
// the shapes drawn next. The width is a fraction of the unit square's side.
void strokeOnly(QPainter& p, const QColor& c, double width = kStroke)
{
    p.setPen(strokePen(c, width));
    p.setBrush(Qt::NoBrush);
}

// The three points form one polyline with `tip` in the middle, so the two arms are joined there
// and the back stays open.
void openArrowHead(QPainter& p, const QColor& c, QPointF tip, QPointF back1, QPointF back2)
{
    strokeOnly(p, c);
    const QPointF head[] = {back1, tip, back2};
    p.drawPolyline(head, 3);
}

// Two arrows chasing each other round a rounded rectangle.
void repeatSymbol(QPainter& p, const QColor& c)
{
    strokeOnly(p, c);
    QPainterPath top;
    top.moveTo(0.14, 0.56);
    top.lineTo(0.14, 0.44);
    top.quadTo(0.14, 0.3, 0.28, 0.3);
    top.lineTo(0.84, 0.3);
    p.drawPath(top);
    openArrowHead(p, c, {0.86, 0.3}, {0.72, 0.18}, {0.72, 0.42});
    // The lower half is the upper one turned by 180 degrees about the centre: each point (x, y)
    // becomes (1 - x, 1 - y), so (0.14, 0.56) gives (0.86, 0.44). A change to one half needs its
    // counterpart in the other.
    QPainterPath bottom;
    bottom.moveTo(0.86, 0.44);
    bottom.lineTo(0.86, 0.56);
    bottom.quadTo(0.86, 0.7, 0.72, 0.7);
    bottom.lineTo(0.16, 0.7);
    p.drawPath(bottom);
    openArrowHead(p, c, {0.14, 0.7}, {0.28, 0.58}, {0.28, 0.82});
}

// A cog: a ring with eight teeth and a hole.
void gearshape(QPainter& p, const QColor& c)
{
    const QPointF centre(0.5, 0.5);
    QPainterPath cog;
    constexpr int kTeeth = 8;
    for (int i = 0; i < kTeeth * 2; ++i) {
        // The circle is divided into 16 steps of 22.5 degrees, even ones at the tooth radius and
        // odd ones at the gap radius. Step 0 runs from -11.25 to 11.25 degrees, which centres a
        // tooth on the right-hand axis. Neighbouring steps share an angle but not a radius, so the
        // line between them forms the side of a tooth.
        const double angle = (i - 0.5) * M_PI / kTeeth;
        const double next = (i + 0.5) * M_PI / kTeeth;
        const double radius = i % 2 == 0 ? 0.46 : 0.36;
        const QPointF a(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        const QPointF b(centre.x() + radius * std::cos(next), centre.y() + radius * std::sin(next));
        if (i == 0)
            cog.moveTo(a);
        else
            cog.lineTo(a);
        cog.lineTo(b);
    }
    cog.closeSubpath();
    cog.addEllipse(centre, 0.15, 0.15);
    // The inner circle lies within the outline, so odd-even filling leaves it empty as the hole.
    cog.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(cog);
}

// An open box with an arrow leaving it upwards.
void squareAndArrowUp(QPainter& p, const QColor& c)
{
    strokeOnly(p, c);
    // The outline stops at 0.34 and 0.66 along the top, leaving a gap for the arrow's shaft at
    // 0.5.
    const QPointF box[] = {{0.34, 0.4}, {0.2, 0.4}, {0.2, 0.9}, {0.8, 0.9}, {0.8, 0.4}, {0.66, 0.4}};
    p.drawPolyline(box, 6);
    p.drawLine(QPointF(0.5, 0.08), QPointF(0.5, 0.62));
    openArrowHead(p, c, {0.5, 0.08}, {0.34, 0.24}, {0.66, 0.24});
}

QPainterPath folderOutline()
{
    QPainterPath folder;
    folder.moveTo(0.08, 0.82);
    folder.lineTo(0.08, 0.22);
    folder.lineTo(0.38, 0.22);
    folder.lineTo(0.46, 0.32);
    folder.lineTo(0.92, 0.32);
    folder.lineTo(0.92, 0.82);
    folder.closeSubpath();
    return folder;
}

void folderSymbol(QPainter& p, const QColor& c)
{
    strokeOnly(p, c);
    p.drawPath(folderOutline());
    p.drawLine(QPointF(0.08, 0.42), QPointF(0.92, 0.42));
}

void playCircleSymbol(QPainter& p, const QColor& c)
{
    strokeOnly(p, c);
    p.drawEllipse(QRectF(0.06, 0.06, 0.88, 0.88));
    QPainterPath triangle;
    // The corners average to (0.5, 0.5), so the triangle's centre of mass sits in the middle of
    // the ring although its bounding box lies to the right.
    triangle.moveTo(0.4, 0.3);
    triangle.lineTo(0.7, 0.5);
    triangle.lineTo(0.4, 0.7);
    triangle.closeSubpath();
    // Set only after the ring is drawn, which must stay unfilled. The thin pen in the same colour
    // enlarges the triangle by 0.025 on each side.
    p.setPen(strokePen(c, 0.05));
    p.setBrush(c);
    p.drawPath(triangle);
}

// A filled disc with the square cut out of it.
void stopCircleFill(QPainter& p, const QColor& c)
{
    QPainterPath disc;
    disc.addEllipse(QRectF(0.04, 0.04, 0.92, 0.92));
    disc.addRoundedRect(QRectF(0.34, 0.34, 0.32, 0.32), 0.04, 0.04);
    // Points inside both shapes count as outside under this rule, which leaves the square
    // transparent rather than painted over.
    disc.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(disc);
}

void stopFill(QPainter& p, const QColor& c)
{
    // Without a pen the square ends exactly at 0.16 and 0.84; an outline would enlarge it by half
    // its width.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(0.16, 0.16, 0.68, 0.68), 0.08, 0.08);
}

// A rounded square with an arrow leaving through its upper right corner.
void arrowUpForwardSquare(QPainter& p, const QColor& c)
{
    strokeOnly(p, c);
    p.drawRoundedRect(QRectF(0.1, 0.1, 0.8, 0.8), 0.16, 0.16);
    p.drawLine(QPointF(0.34, 0.66), QPointF(0.66, 0.34));
    // The head's corner is the shaft's end point, and both arms are 0.26 long, one along each
    // axis.
    const QPointF head[] = {{0.4, 0.34}, {0.66, 0.34}, {0.66, 0.6}};
    p.drawPolyline(head, 3);
}

} // namespace

// The painters above are local to this file and are reached through the names entered here, so a
// new one has no effect until it is added to the table.
void addBrowserSymbols(PainterTable& table)
{
    table.emplace(QStringLiteral("repeat"), repeatSymbol);
    table.emplace(QStringLiteral("gearshape"), gearshape);
    table.emplace(QStringLiteral("square.and.arrow.up"), squareAndArrowUp);
    table.emplace(QStringLiteral("folder"), folderSymbol);
    table.emplace(QStringLiteral("play.circle"), playCircleSymbol);
    table.emplace(QStringLiteral("stop.circle.fill"), stopCircleFill);
    table.emplace(QStringLiteral("stop.fill"), stopFill);
    table.emplace(QStringLiteral("arrow.up.forward.square"), arrowUpForwardSquare);
}

} // namespace kb::SymbolIcon::detail
