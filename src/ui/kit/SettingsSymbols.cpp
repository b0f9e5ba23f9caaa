// The painted symbols of the settings window: its tab bar and the marker list's add and
// remove buttons, the support upload (see SymbolPainters.h for the unit square they are drawn in).

#include "ui/kit/SymbolPainters.h"

#include <QPainter>
#include <QPainterPath>

#include <array>

namespace kb::SymbolIcon::detail {
namespace {

// Seven vertical bars of varying height around the middle line.
void waveform(QPainter& p, const QColor& c)
{
    static constexpr std::array<double, 7> kHeights{0.22, 0.5, 0.8, 0.56, 0.34, 0.66, 0.28};
    p.setPen(strokePen(c, 0.08));
    for (std::size_t i = 0; i < kHeights.size(); ++i) {
        const double x = 0.14 + double(i) * 0.12;
        p.drawLine(QPointF(x, 0.5 - kHeights[i] / 2), QPointF(x, 0.5 + kHeights[i] / 2));
    }
}

// A ribbon with a notch cut into its lower end.
void bookmark(QPainter& p, const QColor& c)
{
    QPainterPath ribbon;
    ribbon.moveTo(0.26, 0.1);
    ribbon.lineTo(0.74, 0.1);
    ribbon.lineTo(0.74, 0.9);
    ribbon.lineTo(0.5, 0.7);
    ribbon.lineTo(0.26, 0.9);
    ribbon.closeSubpath();
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ribbon);
}

// A camera body with its lens cone to the right.
void video(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.06, 0.26, 0.58, 0.48), 0.1, 0.1);
    QPainterPath lens;
    lens.moveTo(0.68, 0.44);
    lens.lineTo(0.94, 0.3);
    lens.lineTo(0.94, 0.7);
    lens.lineTo(0.68, 0.56);
    lens.closeSubpath();
    p.drawPath(lens);
}

// A ring buoy: two circles with four bands across the ring.
void lifepreserver(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(0.08, 0.08, 0.84, 0.84));
    p.drawEllipse(QRectF(0.3, 0.3, 0.4, 0.4));
    const double inner = 0.2 * 0.7071;
    const double outer = 0.42 * 0.7071;
    for (const QPointF direction : {QPointF(1, 1), QPointF(-1, 1), QPointF(1, -1), QPointF(-1, -1)})
        p.drawLine(QPointF(0.5, 0.5) + direction * inner, QPointF(0.5, 0.5) + direction * outer);
}

// A dot with two arcs radiating to each side.
void dotRadiowaves(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(0.5, 0.5), 0.08, 0.08);
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    for (const double radius : {0.22, 0.4}) {
        const QRectF box(0.5 - radius, 0.5 - radius, 2 * radius, 2 * radius);
        p.drawArc(box, -45 * 16, 90 * 16);
        p.drawArc(box, 135 * 16, 90 * 16);
    }
}

void circleWithBar(QPainter& p, const QColor& c, bool vertical)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(0.08, 0.08, 0.84, 0.84));
    p.drawLine(QPointF(0.3, 0.5), QPointF(0.7, 0.5));
    if (vertical)
        p.drawLine(QPointF(0.5, 0.3), QPointF(0.5, 0.7));
}

// A circle holding an upward arrow.
void arrowUpCircle(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(0.08, 0.08, 0.84, 0.84));
    p.drawLine(QPointF(0.5, 0.72), QPointF(0.5, 0.28));
    p.drawLine(QPointF(0.32, 0.46), QPointF(0.5, 0.28));
    p.drawLine(QPointF(0.68, 0.46), QPointF(0.5, 0.28));
}

} // namespace

void addSettingsSymbols(PainterTable& table)
{
    table.emplace(QStringLiteral("waveform"), waveform);
    table.emplace(QStringLiteral("bookmark"), bookmark);
    table.emplace(QStringLiteral("video"), video);
    table.emplace(QStringLiteral("lifepreserver"), lifepreserver);
    table.emplace(QStringLiteral("dot.radiowaves.left.and.right"), dotRadiowaves);
    table.emplace(QStringLiteral("arrow.up.circle"), arrowUpCircle);
    table.emplace(QStringLiteral("plus.circle"), [](QPainter& p, const QColor& c) { circleWithBar(p, c, true); });
    table.emplace(QStringLiteral("minus.circle"), [](QPainter& p, const QColor& c) { circleWithBar(p, c, false); });
}

} // namespace kb::SymbolIcon::detail
