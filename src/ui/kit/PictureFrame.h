#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>

class QPainter;

namespace kb {

// How a live picture is dressed: the colour around it (and of an empty view), rounded
// corners outside which nothing is painted, and a border inside the edge.
struct PictureFrameStyle {
    QColor empty;
    double cornerRadius = 0;
    // None when invalid or the width is 0.
    QColor border;
    double borderWidth = 0;
};

// Paints a live picture into `area` (logical pixels, `ratio` device pixels each): `image`,
// unless null, stretched into `target`, the rest of the area in the empty colour, then the
// border.
//
// Previews repaint at 25 or 50 pictures a second on the main thread, so everything large
// is drawn as a straight copy through rectangle clips: the picture, and the border's
// sides from a kept strip image (a translucent fill that tall would be blended row by
// row, which Qt's raster engine farms out to its thread pool and waits for). Antialiased
// shapes and strokes only cover the four small squares of the corners, where the picture
// is a brush. Pixels come out as one antialiased clip and stroke would paint them. A view
// too small for its corners, or with a border wider than its corners, is painted through
// the whole rounded shape.
//
// Main thread only; each view owns one (it keeps the strip between paints).
class PictureFrame {
public:
    void paint(QPainter& painter, const QRect& area, const QImage& image, const QRectF& target,
               const PictureFrameStyle& style, double ratio);

private:
    void paintStraightBorder(QPainter& painter, const QRectF& area, int corner, const PictureFrameStyle& style,
                             double ratio);

    // One side of the border between the corner squares, in device pixels.
    QImage side_;
    QColor sideColour_;
};

} // namespace kb
