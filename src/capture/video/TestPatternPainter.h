#pragma once

#include "platform/PixelBuffer.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kb {

// Draws the test pattern's pictures (see TestPatternSource) into recycled pool buffers,
// redrawing only what changes from one picture to the next, pixel for pixel the picture
// drawWhole() draws.
//
// What stays put (the bars, the band and its label, which changes once a second of
// picture time) is drawn once into a background picture. Each buffer carries the tag of
// the background it was made from (PixelBuffer::contentTag); a buffer that holds an
// earlier picture of the current background only gets the rows the sliding square
// crosses copied back and the square drawn anew, any other buffer the whole background
// first. Pictures so small that the band or the label reach the square's rows (the band
// is drawn over the square) are drawn whole every time.
//
// Used on one thread (the source's queue). Drawing text needs a QGuiApplication.
class TestPatternPainter {
public:
    TestPatternPainter(std::int64_t sourceNumber, double fps);

    // Draws picture `frameIndex` into `buffer`; false when no painter could be made.
    bool draw(PixelBuffer& buffer, std::int64_t frameIndex);

    // The whole picture, every part drawn anew (and the buffer's content tag set to 0).
    static bool drawWhole(PixelBuffer& buffer, std::int64_t sourceNumber, std::int64_t frameIndex, double fps);

    // Buffers that needed the whole background since construction (for tests and the
    // benchmark: in steady running, about one per buffer in rotation per second).
    int backgroundCopies() const { return backgroundCopies_; }

private:
    // Makes the background for this size and label when it is not the current one.
    bool prepareBackground(int width, int height, const QString& label);
    // Whether the rows the square crosses hold nothing but bars in the background.
    bool squareRowsHoldOnlyBars() const;

    const std::int64_t sourceNumber_;
    const double fps_;
    WritablePixelBuffer background_; // bars, band and label; no square
    QString backgroundLabel_;
    std::uint64_t backgroundTag_ = 0;
    bool redrawOnlySquare_ = false;
    int squareTop_ = 0; // the rows the square may touch: [squareTop_, squareBottom_)
    int squareBottom_ = 0;
    std::vector<std::uint8_t> barsRow_; // one row of bars alone, at the background's width
    int backgroundCopies_ = 0;
};

} // namespace kb
