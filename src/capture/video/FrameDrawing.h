#pragma once

#include "platform/PixelBuffer.h"

#include <QColor>
#include <QFont>
#include <QImage>

class QPainter;

namespace kb::FrameDrawing {

// A QImage over the buffer's pixels (no copy; premultiplied ARGB32 is BGRA in memory on
// little-endian machines) at 72 dots per inch, so font point sizes equal pixels. The
// image must not outlive the buffer handle.
QImage imageOver(PixelBuffer& buffer);

// The fixed font of generated pictures: DejaVu Sans Mono Bold at `pixelSize` pixels
// (for an image from imageOver). Drawing text needs a QGuiApplication.
QFont studioFont(double pixelSize);

// Registers the bundled DejaVu font with Qt's font database. Called once on first use of
// studioFont(); the application calls it early on the main thread.
void registerStudioFont();

// The seven colour bars, left to right grey, yellow, cyan, green, magenta, red, blue, at
// `level` (0 to 1) of full intensity; each bar is drawn one pixel wider than width/7 to
// close the gaps at fractional edges.
void drawColourBars(QPainter& painter, int width, int height, double level);

// Whether generated pictures can be drawn here (a QGuiApplication exists).
bool canDrawText();

} // namespace kb::FrameDrawing
