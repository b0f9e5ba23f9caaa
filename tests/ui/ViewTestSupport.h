#pragma once

#include "ui/DarkAppearance.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QRect>
#include <QRgb>
#include <QStyle>

#include <algorithm>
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

// The smallest rectangle of `area` holding every pixel brighter than `level` in any
// channel over a dark background; empty when there is none.
inline QRect inkBounds(const QImage& image, QRect area, int level)
{
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > level || qGreen(p) > level || qBlue(p) > level)
                ink |= QRect(x, y, 1, 1);
        }
    return ink;
}

// The ink of `text` drawn white in `font` where nothing cuts it, relative to the start of
// its baseline.
inline QRect freeTextInk(const QFont& font, const QString& text, int level)
{
    const QFontMetrics metrics(font);
    const QPoint origin(metrics.height(), 2 * metrics.height());
    QImage image(metrics.horizontalAdvance(text) + 2 * origin.x(), 3 * metrics.height(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(origin, text);
    painter.end();
    return inkBounds(image, image.rect(), level).translated(-origin);
}

// Whether the one line of text drawn in `area` over a dark background ends in "…" in
// `font`: its last ink, as wide as the ellipsis, is three dots that stand low in the line,
// none taller than a fifth of the line.
inline bool endsInEllipsis(const QImage& image, QRect area, const QFont& font, int level)
{
    const QRect ink = inkBounds(image, area, level);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QChar(0x2026));
    const QRect tail(ink.right() - width + 1, ink.top(), width, ink.height());
    const QRect dots = inkBounds(image, tail, level);
    if (dots.isEmpty() || dots.height() > std::max(2, metrics.height() / 5) || dots.top() < ink.center().y())
        return false;
    int runs = 0;
    bool inRun = false;
    for (int x = tail.left(); x <= tail.right(); ++x) {
        const bool inked = !inkBounds(image, QRect(x, tail.top(), 1, tail.height()), level).isEmpty();
        runs += inked && !inRun ? 1 : 0;
        inRun = inked;
    }
    return runs == 3;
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
