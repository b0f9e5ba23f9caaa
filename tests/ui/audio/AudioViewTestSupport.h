#pragma once

#include "ui/audio/MeterCanvas.h"

#include <QColor>
#include <QImage>

#include <algorithm>
#include <vector>

namespace kb::test {

// Whether the pixel at the centre of segment `segment` of a meter grabbed at `origin`
// shows lit (a lit segment is bright; an unlit one stays under a fifth of full scale).
inline bool segmentLit(const QImage& image, QPoint origin, QSize meter, int columns, int column, int segment)
{
    const QPointF centre = MeterCanvas::segmentRect(meter, columns, column, segment).center() + QPointF(origin);
    const QRgb p = image.pixel(centre.toPoint());
    return std::max({qRed(p), qGreen(p), qBlue(p)}) > 150;
}

// The lit segments of one column, bottom (1) to top (28).
inline std::vector<int> litSegmentsOf(const QImage& image, QPoint origin, QSize meter, int columns, int column)
{
    std::vector<int> lit;
    for (int segment = 1; segment <= MeterCanvas::kSegments; ++segment)
        if (segmentLit(image, origin, meter, columns, column, segment))
            lit.push_back(segment);
    return lit;
}

// The segments 1…n.
inline std::vector<int> firstSegments(int n)
{
    std::vector<int> segments;
    for (int i = 1; i <= n; ++i)
        segments.push_back(i);
    return segments;
}

} // namespace kb::test
