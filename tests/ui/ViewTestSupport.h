#pragma once

#include "ui/DarkAppearance.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRgb>
#include <QStyle>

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

// The application's own look (style, palette, dialogs) for as long as it lives, then the
// test program's plain one again: for checks of what the studio shows that depend on it.
class StudioLook {
public:
    StudioLook()
        : style_(QApplication::style()->name())
        , palette_(QApplication::palette())
        , nativeDialogs_(!QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs))
    {
        DarkAppearance::apply(*qApp);
    }
    ~StudioLook()
    {
        QApplication::setStyle(style_);
        QApplication::setPalette(palette_);
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, !nativeDialogs_);
    }
    StudioLook(const StudioLook&) = delete;
    StudioLook& operator=(const StudioLook&) = delete;

private:
    QString style_;
    QPalette palette_;
    bool nativeDialogs_;
};

} // namespace kb::test
