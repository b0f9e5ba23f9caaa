#pragma once

#include <QPainterPath>
#include <QSizeF>

#include <span>

namespace kb {

// The closed outline of a level envelope, symmetric about the horizontal mid-line of a
// (width, height) box: one value spreads over the whole width as a bar; two or more are
// spaced evenly from x = 0 to x = width, the upper edge left to right, the lower edge
// back. Full scale reaches 92 % of the half-height; silence still draws a band 1.5
// pixels high. Values above 1 count as 1; values that are negative or not a number count
// as silence. No values: an empty path.
QPainterPath envelopePath(std::span<const float> values, QSizeF size);

// How far the envelope of envelopePath() reaches above (and below) the mid-line of a box
// `halfHeight` pixels high to each side for `value`: at a vertex of two or more values,
// and half the height of the bar of a single value.
double envelopeReach(float value, double halfHeight);

} // namespace kb
