// The column by column fill of a lane's two envelopes, drawn over the background, against
// filling their outlines (envelopePath) over it without smoothing: the same pixels in the
// same colours, but where an edge passes within rounding of a pixel centre and a column's
// run ends one pixel sooner or later.

#include "ui/audio/EnvelopeFill.h"
#include "ui/audio/EnvelopePath.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kb {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 54;
const QColor kBackground = QColor::fromRgbF(0.09f, 0.10f, 0.13f);
const QColor kInner(90, 160, 250);
const QColor kOuter(90, 160, 250, 102);

// Levels like speech: a slow swell with a jagged edge that changes from one value to the
// next (a fixed hash, so every run draws the same).
std::vector<float> speech(int count, double loudness)
{
    std::vector<float> levels;
    for (int i = 0; i < count; ++i) {
        const double jitter = std::abs(std::fmod(std::sin(i * 12.9898) * 43758.5453, 1.0));
        levels.push_back(float(loudness * (0.3 + 0.5 * std::abs(std::sin(i * 0.04))) * (0.6 + 0.4 * jitter)));
    }
    return levels;
}

std::vector<float> scaled(std::vector<float> levels, float factor)
{
    for (float& level : levels)
        level *= factor;
    return levels;
}

QImage blank(qreal ratio)
{
    QImage image(int(std::ceil(kWidth * ratio)), int(std::ceil(kHeight * ratio)), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(kBackground);
    return image;
}

// How the lane drew its envelopes before: both outlines filled as paths, unsmoothed.
QImage filledPaths(const std::vector<float>& outer, const std::vector<float>& inner, QSizeF size, qreal ratio,
                   QColor outerColour)
{
    QImage image = blank(ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillPath(envelopePath(outer, size), outerColour);
    if (inner.size() == outer.size())
        painter.fillPath(envelopePath(inner, size), kInner);
    return image;
}

TEST(EnvelopeFillTest, SetsThePixelsAFillOfTheOutlinesWithoutSmoothingSets)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        std::string name;
        std::vector<float> outer;
        std::vector<float> inner;
        double drawWidth;
        qreal ratio;
        QColor outerColour = kOuter;
    };
    const std::vector<float> voice = speech(kWidth, 1.0);
    const Case cases[] = {
        {"one value per pixel", voice, scaled(voice, 0.45f), kWidth, 1},
        {"the first minutes: part of the width, not a whole pixel", speech(151, 0.8), scaled(speech(151, 0.8), 0.45f),
         151.7, 1},
        {"two device pixels per lane pixel", voice, scaled(voice, 0.45f), kWidth, 2},
        {"a screen scaled by a quarter", voice, scaled(voice, 0.45f), kWidth, 1.25},
        {"silence still draws a thin band", std::vector<float>(kWidth, 0.0f), std::vector<float>(kWidth, 0.0f), kWidth,
         1},
        {"glitches: not a number, negative, beyond full scale",
         {nan, -1.0f, 2.0f, infinity, 0.5f, nan, 1.0f, 0.2f}, {0.1f, nan, 0.9f, -infinity, 0.2f, 0.1f, 0.3f, 0.1f},
         kWidth, 1},
        {"the inner envelope louder than the outer", scaled(voice, 0.5f), voice, kWidth, 1},
        {"an inner envelope of another length is left out", voice, speech(100, 0.4), kWidth, 1},
        {"one value is a bar across the drawn width", {0.6f}, {0.3f}, 200.4, 1},
        {"two values", {0.2f, 0.9f}, {0.1f, 0.4f}, kWidth, 1},
        {"a clipping track's outer red", voice, scaled(voice, 0.45f), kWidth, 1, QColor(255, 69, 58, 128)},
        {"nothing to draw", {}, {}, kWidth, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSizeF size(c.drawWidth, kHeight);
        const QImage expected = filledPaths(c.outer, c.inner, size, c.ratio, c.outerColour);
        QImage envelopes(expected.size(), QImage::Format_ARGB32_Premultiplied);
        envelopes.setDevicePixelRatio(c.ratio);
        envelopes.fill(Qt::white); // every pixel is set, those outside the envelopes too
        fillEnvelopes(envelopes, c.outer, c.inner, size, c.outerColour, kInner);
        QImage filled = blank(c.ratio);
        QPainter(&filled).drawImage(QPointF(0, 0), envelopes);

        int inked = 0;
        int moved = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb want = expected.pixel(x, y);
                const QRgb got = filled.pixel(x, y);
                inked += want != kBackground.rgb() ? 1 : 0;
                if (got == want)
                    continue;
                // Only the end of a run may differ: the pixel takes the colour of the one
                // above or below it in the path's fill.
                const bool runEnd = (y > 0 && expected.pixel(x, y - 1) == got)
                                    || (y + 1 < expected.height() && expected.pixel(x, y + 1) == got);
                ASSERT_TRUE(runEnd) << "pixel " << x << ", " << y;
                ++moved;
            }
        }
        EXPECT_LE(moved, std::max(2, inked / 50)) << inked << " pixels inked";
    }
}

} // namespace
} // namespace kb
