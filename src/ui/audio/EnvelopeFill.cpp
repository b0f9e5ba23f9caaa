#include "ui/audio/EnvelopeFill.h"

#include "ui/audio/EnvelopePath.h"

#include <QImage>
#include <QRgba64>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kb {
namespace {

// The least whole number not below `value`, in a third of the instructions std::ceil
// takes without SSE4.1: it runs four times for each pixel column of every lane.
int ceiling(double value)
{
    const int whole = static_cast<int>(value);
    return whole + (double(whole) < value ? 1 : 0);
}

// The rows of one column an envelope covers: centres in [top, end).
struct Run {
    int top = 0;
    int end = 0;
};

// The run of each pixel column that envelopePath(values, size) covers, for the columns
// whose centres lie inside its width; `scale` is the device pixel ratio.
class EnvelopeColumns {
public:
    EnvelopeColumns(std::span<const float> values, QSizeF size, double scale, int imageColumns)
        : scale_(scale)
        , mid_(size.height() / 2)
    {
        const double width = size.width() * scale;
        if (values.empty() || !(width > 0))
            return;
        columns_ = std::clamp(ceiling(width - 0.5), 0, imageColumns);
        reach_.reserve(values.size());
        for (const float value : values)
            reach_.push_back(envelopeReach(value, mid_));
        valuesPerColumn_ = double(values.size() - 1) / width;
    }

    int columns() const { return columns_; }

    Run at(int x) const
    {
        if (reach_.size() == 1)
            return runOf(reach_.front());
        // The outline's edges run straight between the values, so the reach at a
        // column's centre lies between the two values either side of it.
        const double position = (x + 0.5) * valuesPerColumn_;
        const std::size_t i = std::min(static_cast<std::size_t>(position), reach_.size() - 2);
        const double t = position - double(i);
        return runOf(reach_[i] + (reach_[i + 1] - reach_[i]) * t);
    }

private:
    Run runOf(double reach) const
    {
        return {ceiling((mid_ - reach) * scale_ - 0.5), ceiling((mid_ + reach) * scale_ - 0.5)};
    }

    double scale_;
    double mid_;
    int columns_ = 0;
    double valuesPerColumn_ = 0;
    std::vector<double> reach_; // envelopeReach of each value, logical pixels
};

} // namespace

void fillEnvelopes(QImage& image, std::span<const float> outerLevels, std::span<const float> innerLevels, QSizeF size,
                   QColor outer, QColor inner)
{
    if (image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const double scale = image.devicePixelRatio();
    const int width = image.width();
    const int height = image.height();
    const EnvelopeColumns outerColumns(outerLevels, size, scale, width);
    const EnvelopeColumns innerColumns(
        innerLevels.size() == outerLevels.size() ? innerLevels : std::span<const float>{}, size, scale, width);
    // Clear at once, then column by column the run of each envelope: whether a pixel lies
    // inside an envelope changes between neighbours too often to ask it of every pixel.
    image.fill(Qt::transparent);
    const QRgb outerPixel = qPremultiply(outer.rgba64()).toArgb32();
    const QRgb innerPixel = qPremultiply(inner.rgba64()).toArgb32();
    const qsizetype stride = image.bytesPerLine();
    uchar* const bits = image.bits();
    const auto fill = [bits, stride, height](int x, Run run, QRgb colour) {
        const int end = std::clamp(run.end, 0, height);
        const int top = std::clamp(run.top, 0, end);
        uchar* at = bits + qsizetype(top) * stride + qsizetype(x) * qsizetype(sizeof(QRgb));
        for (const uchar* stop = at + qsizetype(end - top) * stride; at != stop; at += stride)
            *reinterpret_cast<QRgb*>(at) = colour;
    };
    for (int x = 0; x < outerColumns.columns(); ++x) {
        fill(x, outerColumns.at(x), outerPixel);
        if (x < innerColumns.columns())
            fill(x, innerColumns.at(x), innerPixel);
    }
}

} // namespace kb
