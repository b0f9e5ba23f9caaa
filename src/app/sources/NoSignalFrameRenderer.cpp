/*
 * Paints the placeholder straight into a new pixel buffer: a QImage laid over the buffer's memory
 * takes the bars, then the band, then the text, each covering what lies below. Sizes and baselines
 * are fractions of the height, so the layout scales with the picture. The failures that return
 * null all come before anything is drawn.
 */
#include "app/sources/NoSignalFrameRenderer.h"

#include "capture/video/FrameDrawing.h"

#include <QFontMetricsF>
#include <QPainter>

namespace kb::NoSignalFrameRenderer {
namespace {
// The test pattern's bars at 0.63 instead of 0.8, so a placeholder never looks live.
constexpr double kBarLevel = 0.63;
constexpr double kBandHeightFactor = 0.22;
constexpr double kTitleSizeFactor = 0.075;
constexpr double kSubtitleSizeFactor = 0.038;

void drawCentredLine(QPainter& painter, const QImage& image, const QString& text, double pixelSize,
                     const QColor& colour, double baselineFromTop)
{
    const QFont font = FrameDrawing::studioFont(pixelSize);
    // Measured for the image the text is drawn on, so the same resolution counts in both. Text
    // wider than the picture gets a negative x and loses as much at each end.
    const double textWidth = QFontMetricsF(font, &image).horizontalAdvance(text);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QPointF(image.width() / 2.0 - textWidth / 2.0, baselineFromTop), text);
}
} // namespace

WritablePixelBuffer render(const QString& title, const QString& subtitle, int width, int height)
{
    if (!FrameDrawing::canDrawText())
        return nullptr;
    WritablePixelBuffer buffer = PixelBuffer::create(width, height);
    if (!buffer)
        return nullptr;

    QImage image = FrameDrawing::imageOver(*buffer);
    QPainter painter(&image);
    if (!painter.isActive())
        return nullptr;

    const double w = width;
    const double h = height;
    FrameDrawing::drawColourBars(painter, width, height, kBarLevel);

    // At 1080 high the band is 237.6 tall, from 421.2 to 658.8; the title is 81 with its baseline
    // at 527.85, the subtitle 41.04 at about 606.5.
    const double band = kBandHeightFactor * h;
    painter.fillRect(QRectF(0, (h - band) / 2.0, w, band), QColor(0, 0, 0, qRound(0.82 * 255)));

    // Baselines: the title 0.15 × its size above the middle, the subtitle 0.28 × the band
    // height below it.
    const double titleSize = kTitleSizeFactor * h;
    drawCentredLine(painter, image, title, titleSize, Qt::white, h / 2.0 - 0.15 * titleSize);
    if (!subtitle.isEmpty())
        drawCentredLine(painter, image, subtitle, kSubtitleSizeFactor * h, QColor(255, 255, 255, qRound(0.85 * 255)),
                        h / 2.0 + 0.28 * band);
    painter.end();
    return buffer;
}

} // namespace kb::NoSignalFrameRenderer
