#include "ui/kit/SymbolPainters.h"

#include <QPainter>

namespace kb::SymbolIcon::detail {
namespace {

// Chevrons: an open angle of two bold strokes, pointing down (a list that is open) or
// right (one that is closed).
void chevronDown(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 0.16));
    p.setBrush(Qt::NoBrush);
    const QPointF angle[] = {{0.18, 0.34}, {0.5, 0.66}, {0.82, 0.34}};
    p.drawPolyline(angle, 3);
}

void chevronRight(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 0.16));
    p.setBrush(Qt::NoBrush);
    const QPointF angle[] = {{0.34, 0.18}, {0.66, 0.5}, {0.34, 0.82}};
    p.drawPolyline(angle, 3);
}

// Three columns by two rows of filled cells: the soundboard's pads.
void squareGrid3x2Fill(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    constexpr double cell = 0.26;
    constexpr double gap = 0.09;
    constexpr double left = (1 - 3 * cell - 2 * gap) / 2;
    constexpr double top = 0.5 - cell - gap / 2;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column)
            p.drawRoundedRect(QRectF(left + column * (cell + gap), top + row * (cell + gap), cell, cell), 0.05, 0.05);
}

} // namespace

void addAudioSymbols(PainterTable& table)
{
    table.emplace(QStringLiteral("chevron.down"), chevronDown);
    table.emplace(QStringLiteral("chevron.right"), chevronRight);
    table.emplace(QStringLiteral("square.grid.3x2.fill"), squareGrid3x2Fill);
}

} // namespace kb::SymbolIcon::detail
