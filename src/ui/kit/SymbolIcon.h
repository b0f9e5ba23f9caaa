#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace kb::SymbolIcon {

// The studio's icons, painted with QPainter (no image files): each is known by its
// symbol name ("play.fill", "gobackward.10", …), the name the views' descriptions use,
// and drawn in one colour into the largest square that fits the box given, centred.
//
// Main thread only (the "10" of the skip icons is text).

// Whether `name` is a symbol drawn here.
bool exists(const QString& name);
// Every symbol name drawn here, sorted.
QStringList names();

// Paints `name` in `color` into `box`; an unknown name paints nothing.
void paint(QPainter& painter, const QRectF& box, const QString& name, const QColor& color);

// The symbol as an icon of `pixelSize` square logical pixels, for menus and actions; at
// the primary screen's pixel ratio.
QIcon icon(const QString& name, const QColor& color, int pixelSize);

} // namespace kb::SymbolIcon
