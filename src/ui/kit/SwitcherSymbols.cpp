// The painted symbols of the switcher toolbar (the outputs menu, the call button, the
// preview-size control and the layout switch) and of the call manager panel (see
// SymbolPainters.h for the unit square they are drawn in).

#include "ui/kit/SymbolPainters.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

namespace kb::SymbolIcon::detail {
namespace {

// A screen on a short foot; the filled one is lit.
void tv(QPainter& p, const QColor& c, bool filled)
{
    p.setPen(strokePen(c));
    p.setBrush(filled ? QBrush(c) : Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.07, 0.16, 0.86, 0.58), 0.08, 0.08);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(0.3, 0.87), QPointF(0.7, 0.87));
}

// A handset, ear at the top left and mouth at the bottom right, bowed towards the lower
// left: a thick curve with a wider pad at each end.
QPainterPath handset()
{
    QPainterPath spine;
    spine.moveTo(0.24, 0.18);
    spine.cubicTo(0.1, 0.5, 0.5, 0.9, 0.82, 0.76);
    QPainterPathStroker stroker;
    stroker.setWidth(0.15);
    stroker.setCapStyle(Qt::RoundCap);
    QPainterPath body = stroker.createStroke(spine);
    QPainterPath ear;
    ear.addEllipse(QPointF(0.25, 0.17), 0.13, 0.13);
    QPainterPath mouth;
    mouth.addEllipse(QPointF(0.83, 0.75), 0.13, 0.13);
    return body.united(ear).united(mouth).simplified();
}

void phone(QPainter& p, const QColor& c, bool filled)
{
    static const QPainterPath shape = handset();
    if (filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
    } else {
        p.setPen(strokePen(c, 0.07));
        p.setBrush(Qt::NoBrush);
    }
    p.drawPath(shape);
}

// The handset lying level with both ends down: hanging up.
void phoneDownFill(QPainter& p, const QColor& c)
{
    p.save();
    // Turned, the handset's ends would reach past the square's sides.
    p.translate(0.5, 0.54);
    p.rotate(135);
    p.scale(0.84, 0.84);
    p.translate(-0.5, -0.5);
    phone(p, c, true);
    p.restore();
}

// A smaller handset at the lower left and a sound wave of three bars above it.
void phoneBadgeWaveform(QPainter& p, const QColor& c)
{
    p.save();
    p.translate(0, 0.22);
    p.scale(0.76, 0.76);
    phone(p, c, false);
    p.restore();
    p.setPen(strokePen(c));
    p.drawLine(QPointF(0.62, 0.16), QPointF(0.62, 0.34));
    p.drawLine(QPointF(0.76, 0.06), QPointF(0.76, 0.44));
    p.drawLine(QPointF(0.9, 0.16), QPointF(0.9, 0.34));
}

// A filled disc with the two bars of pause cut out of it (the path's odd-even fill
// leaves the bars inside the disc empty).
void pauseCircleFill(QPainter& p, const QColor& c)
{
    QPainterPath shape;
    shape.addEllipse(QRectF(0.06, 0.06, 0.88, 0.88));
    shape.addRoundedRect(QRectF(0.34, 0.3, 0.1, 0.4), 0.03, 0.03);
    shape.addRoundedRect(QRectF(0.56, 0.3, 0.1, 0.4), 0.03, 0.03);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(shape);
}

// A shopping cart: handle, basket and two wheels.
void cart(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    const QPointF frame[] = {{0.06, 0.16}, {0.2, 0.16}, {0.32, 0.64}, {0.8, 0.64}};
    p.drawPolyline(frame, 4);
    const QPointF basket[] = {{0.24, 0.3}, {0.92, 0.3}, {0.84, 0.52}, {0.29, 0.52}};
    p.drawPolyline(basket, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(0.38, 0.82), 0.08, 0.08);
    p.drawEllipse(QPointF(0.74, 0.82), 0.08, 0.08);
}

// `count` × `count` outlined squares filling the unit square, laid out on a grid of
// `cell`-pixel squares `gap` pixels apart with 1-pixel lines: drawn at that grid's own
// size (3 × 3 + 2 × 1 = 11 pixels, 2 × 5 + 2 = 12) every line falls on whole pixels, so
// the small grid stays crisp instead of blurring into a grey patch.
void squareGrid(QPainter& p, const QColor& c, int count, double cell, double gap)
{
    const double unit = 1 / (count * cell + (count - 1) * gap);
    p.setPen(QPen(c, unit, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    const double side = (cell - 1) * unit;
    for (int row = 0; row < count; ++row)
        for (int column = 0; column < count; ++column)
            p.drawRect(QRectF((column * (cell + gap) + 0.5) * unit, (row * (cell + gap) + 0.5) * unit, side, side));
}

// A frame whose leading half holds a filled panel: the mixer layout's picture beside the
// rest.
void rectangleLeadingHalfInsetFilled(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.06, 0.18, 0.88, 0.64), 0.1, 0.1);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(0.16, 0.28, 0.32, 0.44), 0.04, 0.04);
}

} // namespace

void addSwitcherSymbols(PainterTable& table)
{
    table.emplace(QStringLiteral("tv"), [](QPainter& p, const QColor& c) { tv(p, c, false); });
    table.emplace(QStringLiteral("tv.fill"), [](QPainter& p, const QColor& c) { tv(p, c, true); });
    table.emplace(QStringLiteral("phone"), [](QPainter& p, const QColor& c) { phone(p, c, false); });
    table.emplace(QStringLiteral("phone.fill"), [](QPainter& p, const QColor& c) { phone(p, c, true); });
    table.emplace(QStringLiteral("phone.down.fill"), phoneDownFill);
    table.emplace(QStringLiteral("phone.badge.waveform"), phoneBadgeWaveform);
    table.emplace(QStringLiteral("pause.circle.fill"), pauseCircleFill);
    table.emplace(QStringLiteral("cart"), cart);
    table.emplace(QStringLiteral("square.grid.3x3"), [](QPainter& p, const QColor& c) { squareGrid(p, c, 3, 3, 1); });
    table.emplace(QStringLiteral("square.grid.2x2"), [](QPainter& p, const QColor& c) { squareGrid(p, c, 2, 5, 2); });
    table.emplace(QStringLiteral("rectangle.leadinghalf.inset.filled"), rectangleLeadingHalfInsetFilled);
}

} // namespace kb::SymbolIcon::detail
