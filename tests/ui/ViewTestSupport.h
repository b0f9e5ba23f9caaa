#pragma once

#include <QColor>
#include <QImage>
#include <QRgb>

#include <cstdlib>

namespace kb::test {

// Whether a pixel of a grab is `expected` within `tolerance` per channel (alpha ignored).
inline bool near(QRgb actual, QColor expected, int tolerance = 1)
{
    return std::abs(qRed(actual) - expected.red()) <= tolerance
           && std::abs(qGreen(actual) - expected.green()) <= tolerance
           && std::abs(qBlue(actual) - expected.blue()) <= tolerance;
}

// Whether every pixel of `area` is `expected` within `tolerance`.
inline bool uniform(const QImage& image, QRect area, QColor expected, int tolerance = 0)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!near(image.pixel(x, y), expected, tolerance))
                return false;
    return true;
}

// The leftmost column of `area` holding a pixel brighter than `level` in any channel over
// a dark background, or -1.
inline int firstInkColumn(const QImage& image, QRect area, int level)
{
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > level || qGreen(p) > level || qBlue(p) > level)
                return x;
        }
    return -1;
}

} // namespace kb::test
