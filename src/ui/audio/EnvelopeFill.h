#pragma once

#include <QColor>
#include <QSizeF>

#include <span>

class QImage;

namespace kb {

// Sets every pixel of `image` (Format_ARGB32_Premultiplied): in the pixel columns up to
// `size`'s width, `inner` where the pixel's centre lies inside envelopePath(innerLevels,
// size), else `outer` inside envelopePath(outerLevels, size), else transparent; transparent
// in the columns beyond. Drawn over a background, the picture shows what filling the two
// outlines over it without smoothing shows, give or take the end pixel of a column where
// an edge passes within rounding of a pixel centre; but it is set a pixel column at a
// time: a lane's recorded history has about one value per pixel, and a path of a thousand
// vertices costs many times more to build and scan-convert than the pixels it sets.
//
// `size` is in the image's logical pixels (its device pixel ratio applies). `inner` is
// taken to be opaque: where it is not, it replaces the outer colour instead of covering
// it. An inner envelope of another length than the outer one is left out.
void fillEnvelopes(QImage& image, std::span<const float> outerLevels, std::span<const float> innerLevels, QSizeF size,
                   QColor outer, QColor inner);

} // namespace kb
