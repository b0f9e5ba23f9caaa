#include "ui/kit/SymbolPainters.h"

#include <QPainter>
#include <QPainterPath>

#include <array>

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

// Upright bars of a level trace over the left `width` of the square.
void bars(QPainter& p, const QColor& c, double width)
{
    static constexpr std::array<double, 5> kHeights{0.3, 0.62, 0.86, 0.5, 0.34};
    p.setPen(strokePen(c, 0.09));
    const double step = width / double(kHeights.size());
    for (std::size_t i = 0; i < kHeights.size(); ++i) {
        const double x = step * (double(i) + 0.5);
        p.drawLine(QPointF(x, 0.5 - kHeights[i] / 2), QPointF(x, 0.5 + kHeights[i] / 2));
    }
}

// A filled disc with a cross cut out of it: dismissing a message.
void xmarkCircleFill(QPainter& p, const QColor& c)
{
    QPainterPath disc;
    disc.addEllipse(QRectF(0.06, 0.06, 0.88, 0.88));
    QPainterPathStroker stroker(strokePen(c, 0.11));
    QPainterPath cross;
    cross.moveTo(0.34, 0.34);
    cross.lineTo(0.66, 0.66);
    cross.moveTo(0.66, 0.34);
    cross.lineTo(0.34, 0.66);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(disc.subtracted(stroker.createStroke(cross)));
}

// A filled warning triangle with an exclamation mark cut out of it.
void exclamationTriangleFill(QPainter& p, const QColor& c)
{
    QPainterPath triangle;
    triangle.moveTo(0.5, 0.08);
    triangle.lineTo(0.95, 0.88);
    triangle.lineTo(0.05, 0.88);
    triangle.closeSubpath();
    QPainterPath mark;
    mark.addRoundedRect(QRectF(0.455, 0.34, 0.09, 0.3), 0.04, 0.04);
    mark.addEllipse(QRectF(0.45, 0.7, 0.1, 0.1));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(triangle.subtracted(mark));
}

// A level trace with an exclamation mark at its right: the sync slate.
void waveformBadgeExclamation(QPainter& p, const QColor& c)
{
    bars(p, c, 0.72);
    p.setPen(strokePen(c, 0.1));
    p.drawLine(QPointF(0.86, 0.16), QPointF(0.86, 0.6));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(0.86, 0.8), 0.06, 0.06);
}

// A level trace with a plus at its right: a two-channel track.
void waveformBadgePlus(QPainter& p, const QColor& c)
{
    bars(p, c, 0.66);
    p.setPen(strokePen(c, 0.09));
    p.drawLine(QPointF(0.82, 0.34), QPointF(0.82, 0.58));
    p.drawLine(QPointF(0.7, 0.46), QPointF(0.94, 0.46));
}

// A level trace struck through: no audio tracks.
void waveformSlash(QPainter& p, const QColor& c)
{
    bars(p, c, 1.0);
    p.setPen(strokePen(c, 0.09));
    p.drawLine(QPointF(0.1, 0.1), QPointF(0.9, 0.9));
}

} // namespace

void addAudioSymbols(PainterTable& table)
{
    table.emplace(QStringLiteral("chevron.down"), chevronDown);
    table.emplace(QStringLiteral("chevron.right"), chevronRight);
    table.emplace(QStringLiteral("square.grid.3x2.fill"), squareGrid3x2Fill);
    table.emplace(QStringLiteral("xmark.circle.fill"), xmarkCircleFill);
    table.emplace(QStringLiteral("exclamationmark.triangle.fill"), exclamationTriangleFill);
    table.emplace(QStringLiteral("waveform.badge.exclamationmark"), waveformBadgeExclamation);
    table.emplace(QStringLiteral("waveform.badge.plus"), waveformBadgePlus);
    table.emplace(QStringLiteral("waveform.slash"), waveformSlash);
}

} // namespace kb::SymbolIcon::detail
