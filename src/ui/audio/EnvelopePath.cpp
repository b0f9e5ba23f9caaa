#include "ui/audio/EnvelopePath.h"

#include <algorithm>

namespace kb {
namespace {

constexpr double kReach = 0.92;
constexpr double kMinimumHalfHeight = 0.75;
constexpr double kMinimumBarHeight = 1.5;

// Negative levels and NaN (a device glitch) read as silence, so no NaN reaches the path.
double clampedLevel(float value)
{
    return value > 0 ? std::min(double(value), 1.0) : 0.0;
}

} // namespace

QPainterPath envelopePath(std::span<const float> values, QSizeF size)
{
    QPainterPath path;
    const double w = size.width();
    const double mid = size.height() / 2;
    if (values.empty())
        return path;
    if (values.size() == 1) {
        const double bar = std::max(size.height() * clampedLevel(values.front()) * kReach, kMinimumBarHeight);
        path.addRect(QRectF(0, mid - bar / 2, w, bar));
        return path;
    }
    const auto halfHeight = [mid](float v) { return std::max(mid * clampedLevel(v) * kReach, kMinimumHalfHeight); };
    const double step = w / double(values.size() - 1);
    path.moveTo(0, mid - halfHeight(values[0]));
    for (std::size_t i = 1; i < values.size(); ++i)
        path.lineTo(step * double(i), mid - halfHeight(values[i]));
    for (std::size_t i = values.size(); i-- > 0;)
        path.lineTo(step * double(i), mid + halfHeight(values[i]));
    path.closeSubpath();
    return path;
}

} // namespace kb
