/*
 * Looks a symbol name up in one table of painter functions and runs the painter found on a unit
 * square, scaled and centred in the caller's box. The table is filled at the first lookup and only
 * read afterwards; the listing, the existence check and the painting share it. An icon takes the
 * same path, painted onto a transparent pixmap. The painters here set their own pen and brush and
 * need not put them back, because paint() saves and restores the painter around them.
 */
#include "ui/kit/SymbolIcon.h"

#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolPainters.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <functional>
#include <map>

namespace kb::SymbolIcon {
namespace {

using detail::kStroke;
using detail::Painter;
using detail::strokePen;

// The outline in the fill's colour rounds the corners and adds half its width outside the path:
// the left edge at 0.22 shows at 0.18.
void playFill(QPainter& p, const QColor& c)
{
    QPainterPath triangle;
    triangle.moveTo(0.22, 0.1);
    triangle.lineTo(0.88, 0.5);
    triangle.lineTo(0.22, 0.9);
    triangle.closeSubpath();
    p.setPen(strokePen(c, 0.08));
    p.setBrush(c);
    p.drawPath(triangle);
}

void pauseFill(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(0.2, 0.1, 0.2, 0.8), 0.05, 0.05);
    p.drawRoundedRect(QRectF(0.6, 0.1, 0.2, 0.8), 0.05, 0.05);
}

// |‹ : a bar at the left, a chevron pointing at it.
void chevronBackwardToLine(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 0.1));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(0.2, 0.16), QPointF(0.2, 0.84));
    const QPointF chevron[] = {{0.76, 0.16}, {0.42, 0.5}, {0.76, 0.84}};
    p.drawPolyline(chevron, 3);
}

// Maps x to 1 - x, so a bar at 0.2 lands at 0.8. The translation has to come first: after the flip
// it would move the symbol out of the unit square.
void mirrored(QPainter& p, const QColor& c, void (*draw)(QPainter&, const QColor&))
{
    p.save();
    p.translate(1, 0);
    p.scale(-1, 1);
    draw(p, c);
    p.restore();
}

// An open circle whose end at the top carries an arrowhead pointing left
// (counter-clockwise): the "go backward" circle, before any mirroring.
void circularArrow(QPainter& p, const QColor& c)
{
    const QRectF circle(0.07, 0.13, 0.82, 0.82);
    QPainterPath arc;
    arc.arcMoveTo(circle, 90);
    // Qt counts angles counter-clockwise from three o'clock, so this starts at the top and runs
    // 300 degrees clockwise, ending at 150. The 60 degrees left open at the upper left are where
    // the arrowhead points.
    arc.arcTo(circle, 90, -300);
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    QPainterPath head;
    head.moveTo(0.34, 0.13);
    head.lineTo(0.53, 0.035);
    head.lineTo(0.53, 0.225);
    head.closeSubpath();
    p.setPen(strokePen(c, 0.04));
    p.setBrush(c);
    p.drawPath(head);
}

// Needs a painter scaled evenly and not mirrored, since the horizontal scale is taken as the
// symbol's side: at 40 the font size asked for is 16.8, while a mirrored painter would give a
// negative side.
void tenInside(QPainter& p, const QColor& c)
{
    // Text cannot be drawn at a unit scale; undo it for the glyphs and draw them at pixels.
    const QTransform unit = p.worldTransform();
    const double side = unit.m11();
    p.save();
    p.resetTransform();
    const QPointF centre = unit.map(QPointF(0.48, 0.55));
    p.setFont(DesignSystem::sansFont(side * 0.42, true));
    p.setPen(c);
    const QRectF box(centre.x() - side / 2, centre.y() - side / 2, side, side);
    p.drawText(box, Qt::AlignCenter, QStringLiteral("10"));
    p.restore();
}

void goBackward10(QPainter& p, const QColor& c)
{
    circularArrow(p, c);
    tenInside(p, c);
}

// Only the arrow is mirrored; the digits come after the painter is restored, or they would read
// backwards.
void goForward10(QPainter& p, const QColor& c)
{
    mirrored(p, c, circularArrow);
    tenInside(p, c);
}

void xmarkCircle(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(0.08, 0.08, 0.84, 0.84));
    p.drawLine(QPointF(0.35, 0.35), QPointF(0.65, 0.65));
    p.drawLine(QPointF(0.65, 0.35), QPointF(0.35, 0.65));
}

const detail::PainterTable& painters()
{
    static const detail::PainterTable table = [] {
        detail::PainterTable all{
        {QStringLiteral("play.fill"), playFill},
        {QStringLiteral("pause.fill"), pauseFill},
        {QStringLiteral("chevron.backward.to.line"), chevronBackwardToLine},
        {QStringLiteral("chevron.forward.to.line"),
         [](QPainter& p, const QColor& c) { mirrored(p, c, chevronBackwardToLine); }},
        {QStringLiteral("gobackward.10"), goBackward10},
        {QStringLiteral("goforward.10"), goForward10},
        {QStringLiteral("xmark.circle"), xmarkCircle},
        };
        // The other groups join before the table becomes const, so every lookup sees the full set.
        detail::addStudioSymbols(all);
        detail::addSwitcherSymbols(all);
        detail::addAudioSymbols(all);
        detail::addBrowserSymbols(all);
        detail::addSettingsSymbols(all);
        detail::addStatusSymbols(all);
        return all;
    }();
    return table;
}

} // namespace

QPen detail::strokePen(const QColor& color, double width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

bool exists(const QString& name)
{
    return painters().count(name) != 0;
}

// The order is that of the map's keys; nothing is sorted here.
QStringList names()
{
    QStringList all;
    for (const auto& entry : painters())
        all.push_back(entry.first);
    return all;
}

// An unknown name or an empty box returns before the painter is touched. A 40 by 20 box at the
// origin gives a side of 20 and an offset of (10, 0), so the symbol's middle lands at (20, 10).
void paint(QPainter& painter, const QRectF& box, const QString& name, const QColor& color)
{
    const auto found = painters().find(name);
    if (found == painters().end() || box.isEmpty())
        return;
    const double side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side, side);
    found->second(painter, color);
    painter.restore();
}

QIcon icon(const QString& name, const QColor& color, int pixelSize)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    // Sized in device pixels: 16 at a ratio of 2 makes a 32 by 32 pixmap. Setting the ratio on it
    // lets the painting below stay in logical pixels.
    QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, QRectF(0, 0, pixelSize, pixelSize), name, color);
    painter.end();
    return QIcon(pixmap);
}

} // namespace kb::SymbolIcon
