#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QSize>

#include <array>
#include <optional>

class QPainter;

namespace kb {

// The mixer strip's segmented meter as one drawing: a dark bar from x = 15 to the right
// edge, one column of 28 segments (two columns 2 pixels apart for a stereo track), each
// segment 48/28 dB, green up to -18 dB, yellow up to -6 dB, red above; lit segments at
// 95 %, unlit ones faintly at 14 %; the top two (the clip lamp) lit while the track
// clips; the scale 0, -6, -12, -24, -48 dB in the 15 pixels on the left.
//
// The scale and both looks of every segment are drawn once per size into two layers; a
// level change only copies the right part of each layer, so a meter repaint costs a few
// blits. Main thread only (pixmaps).
class MeterCanvas {
public:
    static constexpr int kSegments = 28;
    static constexpr double kBarLeft = 15;
    static constexpr double kColumnGap = 2;
    static constexpr double kSegmentInset = 2;
    static constexpr double kSegmentGap = 1.5;
    static constexpr double kLitOpacity = 0.95;
    static constexpr double kUnlitOpacity = 0.14;
    static constexpr double kBarOpacity = 0.55;
    static constexpr double kLabelRight = 13;
    static constexpr double kLabelMargin = 5;
    static constexpr std::array<int, 5> kTickMarks{0, -6, -12, -24, -48};

    // Segments lit by a linear peak: round(max(t, 0) × 28), halves away from zero, with
    // t = (dB + 48) / 48; all 28 from 0 dB up; none for silence, a negative level or one
    // that is not finite.
    static int litSegments(float level);
    // Segment i (1 at the bottom … 28 at the top): its nominal level, -48 × (1 - i / 28)
    // dB, its colour, and whether it is part of the clip lamp (above -3 dB).
    static double segmentLevelDB(int segment);
    static QColor segmentColor(int segment);
    static bool isClipLamp(int segment);
    // Whether segment i shows lit for a column with `lit` segments lit.
    static bool isLit(int segment, int lit, bool clipping);
    // The rectangle of segment i of column k (0 left or only, 1 right) of `columns`.
    static QRectF segmentRect(QSizeF size, int columns, int column, int segment);
    // The whole column, from its left to its right edge, full height.
    static QRectF columnRect(QSizeF size, int columns, int column);
    // The vertical centre of a scale label, kept 5 pixels inside both edges.
    static double labelY(int dB, double height);
    // What must be drawn again in column k when its lit segments go from `litBefore` to
    // `litAfter` and the clip lamp from `clippingBefore` to `clippingAfter`: the span of
    // the segments whose look changed, the column's full width, with a pixel of margin
    // for the segments' antialiased edges. Empty when nothing changed.
    static QRectF changedArea(QSizeF size, int columns, int column, int litBefore, int litAfter, bool clippingBefore,
                              bool clippingAfter);

    // How the meter sits on its host: `backdrop` the solid colour behind it (invalid: the
    // host shows through) and the opacity it is drawn at.
    struct Look {
        QColor backdrop;
        double opacity = 1;
    };

    // Draws the meter into (0, 0, size); `levelRight` present: two columns. With a
    // backdrop every pixel of the rectangle is painted (opaque), the whole look taken
    // from the layers.
    void paint(QPainter& painter, QSizeF size, double devicePixelRatio, float level,
               std::optional<float> levelRight, bool clipping, const Look& look);

    // How many times the layers were drawn (once per size, column count, pixel ratio and
    // look).
    int layerBuilds() const { return layerBuilds_; }

private:
    void prepare(QSizeF size, int columns, double devicePixelRatio, const Look& look);
    static void paintLayer(QPainter& painter, QSizeF size, int columns, bool lit, const Look& look);
    static void paintBar(QPainter& painter, QSizeF size);
    void blitColumn(QPainter& painter, QSizeF size, int columns, int column, int lit, bool clipping,
                    bool litRunsOnly) const;

    QSizeF size_;
    int columns_ = 0;
    double ratio_ = 0;
    QColor backdrop_;
    double opacity_ = 1;
    // Without a backdrop: the unlit segments with the scale, and the lit segments, on
    // transparency. With one: the whole meter unlit, and the whole meter lit, opaque.
    QPixmap unlit_;
    QPixmap lit_;
    int layerBuilds_ = 0;
};

} // namespace kb
