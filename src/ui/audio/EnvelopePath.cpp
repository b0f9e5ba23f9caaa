/*
 * Turns level values into a closed outline mirrored about the box's mid-line. Bar and vertices
 * alike take their height from envelopeReach(), which the column fill in EnvelopeFill.cpp also
 * samples, so both agree.
 */
#include "ui/audio/EnvelopePath.h"

#include <algorithm>

namespace kb {
namespace {

constexpr double kReach = 0.92;
constexpr double kMinimumHalfHeight = 0.75;

// Negative levels and NaN (a device glitch) read as silence, so no NaN reaches the path.
double clampedLevel(float value)
{
    // NaN fails the comparison and takes the 0.0 branch.
    return value > 0 ? std::min(double(value), 1.0) : 0.0;
}

} // namespace

double envelopeReach(float value, double halfHeight)
{
    // With a half-height of 20, a level of 0.5 reaches 20 * 0.5 * 0.92 = 9.2 and silence 0.75.
    return std::max(halfHeight * clampedLevel(value) * kReach, kMinimumHalfHeight);
}

QPainterPath envelopePath(std::span<const float> values, QSizeF size)
{
    QPainterPath path;
    const double w = size.width();
    const double mid = size.height() / 2;
    if (values.empty())
        return path;
    // A single value would make the step below divide by zero.
    if (values.size() == 1) {
        const double reach = envelopeReach(values.front(), mid);
        path.addRect(QRectF(0, mid - reach, w, 2 * reach));
        return path;
    }
    const double step = w / double(values.size() - 1);
    path.moveTo(0, mid - envelopeReach(values[0], mid));
    for (std::size_t i = 1; i < values.size(); ++i)
        path.lineTo(step * double(i), mid - envelopeReach(values[i], mid));
    // The test comes before the decrement, so the unsigned index runs from size - 1 to 0 without
    // wrapping.
    for (std::size_t i = values.size(); i-- > 0;)
        path.lineTo(step * double(i), mid + envelopeReach(values[i], mid));
    path.closeSubpath();
    return path;
}

} // namespace kb
