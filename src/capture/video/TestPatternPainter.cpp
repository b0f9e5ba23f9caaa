/*
 * Paints the moving test picture either in full or by patching a buffer that still holds an
 * earlier one. draw() has prepareBackground() bring the cached still parts up to date, then
 * compares the buffer's content tag with the background's to choose between copying the whole
 * background and copying back only the square's rows. A buffer may carry the background's tag only
 * while its pixels are that background plus one square, so the tag is cleared before painting and
 * set again after it.
 */
#include "capture/video/TestPatternPainter.h"

#include "capture/video/FrameDrawing.h"
#include "capture/video/TestPatternSource.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kb {
namespace {

constexpr double kPatternSquareSize = 40.0;
constexpr double kPatternBarLevel = 0.8;

// The square's bottom edge sits 40 px above the picture's bottom edge.
void drawSquare(QPainter& painter, double left, int height)
{
    painter.fillRect(QRectF(left, height - 2 * kPatternSquareSize, kPatternSquareSize, kPatternSquareSize), Qt::white);
}

void drawBandAndLabel(QPainter& painter, const QImage& image, int width, int height, const QString& text)
{
    // The band is centred on the picture's height: at 1080 it covers rows 450 to 630.
    painter.fillRect(QRectF(0, height / 2.0 - 90, width, 180), QColor(0, 0, 0, qRound(0.75 * 255)));
    if (!FrameDrawing::canDrawText())
        return;
    const QFont font = FrameDrawing::studioFont(96);
    const QFontMetricsF metrics(font, &image);
    const double textWidth = metrics.horizontalAdvance(text);
    const double lineHeight = metrics.ascent() + metrics.descent();
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The point given to drawText() is the left end of the baseline, so it goes a third of the
    // line height below the middle to make the text look centred.
    painter.drawText(QPointF((width - textWidth) / 2.0, height / 2.0 + lineHeight / 3.0), text);
}

// Tags of backgrounds, unique in the process, so a buffer is never mistaken for holding
// another painter's picture.
std::uint64_t nextBackgroundTag()
{
    static std::atomic<std::uint64_t> last{0};
    // Counting starts at 1, which leaves 0 free to mean that no background is known.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

TestPatternPainter::TestPatternPainter(std::int64_t sourceNumber, double fps)
    : sourceNumber_(sourceNumber)
    , fps_(fps)
{
}

bool TestPatternPainter::drawWhole(PixelBuffer& buffer, std::int64_t sourceNumber, std::int64_t frameIndex, double fps)
{
    buffer.setContentTag(0);
    QImage image = FrameDrawing::imageOver(buffer);
    QPainter painter(&image);
    if (!painter.isActive())
        return false;
    const int w = buffer.width();
    const int h = buffer.height();
    FrameDrawing::drawColourBars(painter, w, h, kPatternBarLevel);
    drawSquare(painter, TestPatternSource::squareLeft(frameIndex, fps, w), h);
    drawBandAndLabel(painter, image, w, h, TestPatternSource::labelText(sourceNumber, frameIndex, fps));
    return true;
}

bool TestPatternPainter::prepareBackground(int width, int height, const QString& label)
{
    const bool sameSize = background_ && background_->width() == width && background_->height() == height;
    if (sameSize && backgroundTag_ != 0 && backgroundLabel_ == label)
        return true;
    // Cleared before anything is changed, so a failure further down makes the next call build the
    // background again.
    backgroundTag_ = 0;
    if (!sameSize && !(background_ = PixelBuffer::create(width, height)))
        return false;
    // One spare row is kept on each side of the square: at height 1080 it fills rows 1000 to 1039
    // and the range is [999, 1041). At height 30 both ends clamp to 0 and the range is empty.
    squareTop_ = std::clamp(height - static_cast<int>(2 * kPatternSquareSize) - 1, 0, height);
    squareBottom_ = std::clamp(height - static_cast<int>(kPatternSquareSize) + 1, 0, height);
    QImage image = FrameDrawing::imageOver(*background_);
    {
        QPainter painter(&image);
        if (!painter.isActive())
            return false;
        FrameDrawing::drawColourBars(painter, width, height, kPatternBarLevel);
    }
    // Bars run top to bottom, so any row of them alone stands for every row.
    const std::uint8_t* barsRow = background_->row(0);
    // Must be copied before the band and label are painted, as they may cover row 0 of a low
    // picture.
    barsRow_.assign(barsRow, barsRow + static_cast<std::size_t>(width) * PixelBuffer::kBytesPerPixel);
    {
        QPainter painter(&image);
        if (!painter.isActive())
            return false;
        drawBandAndLabel(painter, image, width, height, label);
    }
    backgroundLabel_ = label;
    backgroundTag_ = nextBackgroundTag();
    // At height 1080 the band ends at row 630, clear of row 999. At height 200 it covers rows 10
    // to 190 and so overlaps the square's rows from 119, which rules out patching.
    redrawOnlySquare_ = squareRowsHoldOnlyBars();
    return true;
}

bool TestPatternPainter::squareRowsHoldOnlyBars() const
{
    for (int y = squareTop_; y < squareBottom_; ++y)
        if (std::memcmp(background_->row(y), barsRow_.data(), barsRow_.size()) != 0)
            return false;
    return true;
}

bool TestPatternPainter::draw(PixelBuffer& buffer, std::int64_t frameIndex)
{
    const int w = buffer.width();
    const int h = buffer.height();
    if (!prepareBackground(w, h, TestPatternSource::labelText(sourceNumber_, frameIndex, fps_)) || !redrawOnlySquare_)
        return drawWhole(buffer, sourceNumber_, frameIndex, fps_);

    if (buffer.contentTag() != backgroundTag_) {
        std::memcpy(buffer.data(), background_->data(), background_->byteCount());
        ++backgroundCopies_;
    } else if (squareBottom_ > squareTop_) {
        // The rows are copied in one run with any padding, so both buffers need the same row
        // stride.
        std::memcpy(buffer.row(squareTop_), background_->row(squareTop_),
                    buffer.bytesPerRow() * static_cast<std::size_t>(squareBottom_ - squareTop_));
    }
    buffer.setContentTag(0); // until the square is in
    QImage image = FrameDrawing::imageOver(buffer);
    QPainter painter(&image);
    if (!painter.isActive())
        return false;
    drawSquare(painter, TestPatternSource::squareLeft(frameIndex, fps_, w), h);
    painter.end();
    // Set only once the square is painted; after the early return above the tag stays 0 and the
    // buffer's next use copies the whole background.
    buffer.setContentTag(backgroundTag_);
    return true;
}

} // namespace kb
