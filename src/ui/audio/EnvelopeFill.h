#pragma once

#include <QColor>
#include <QSizeF>

#include <span>

class QImage;

namespace kb {

// The colours of a lane's envelopes drawn over its background: the outer (peak)
// envelope's translucent colour is composed over the background once, as the raster
// paint engine blends a solid fill, so every pixel is written once and opaque.
struct EnvelopeColours {
    QRgb background = 0;
    QRgb outer = 0;
    QRgb inner = 0;

    // `outer` may be translucent; `background` and `inner` are taken as opaque.
    static EnvelopeColours over(QColor background, QColor outer, QColor inner);
};

// Paints every pixel of `image` (Format_RGB32): in the pixel columns up to `size`'s
// width, the inner colour where the pixel's centre lies inside envelopePath(inner, size),
// else the outer colour inside envelopePath(outer, size), else the background; the
// background in the columns beyond. That is what filling the two paths without smoothing
// over the background sets, give or take the end pixel of a column where an edge passes
// within rounding of a pixel centre; but it works a pixel column at a time: a lane's
// recorded history has about one value per pixel, and a path of a thousand vertices costs
// many times more to build and scan-convert than the pixels it sets.
//
// `size` is in the image's logical pixels (its device pixel ratio applies). An inner
// envelope of another length than the outer one is left out.
void fillEnvelopes(QImage& image, std::span<const float> outer, std::span<const float> inner, QSizeF size,
                   const EnvelopeColours& colours);

} // namespace kb
