/*
 * Paints a still test picture into a newly allocated buffer, row by row, in one of four pixel
 * layouts. Colour is worked out per pixel as 0..1 RGB from the horizontal position alone, then
 * converted and packed for the layout. The row size and the packing loops are separate switches
 * over the same formats, so a format added to one needs a matching case in the other, or it falls
 * through to BGRA.
 */
#include "FakePicture.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kb::fake {

namespace {

struct RGB {
    double r, g, b; // 0..1
};

// 10-bit Rec. 709 video-level YCbCr of a colour.
struct YCbCr10 {
    int y, cb, cr;
};

YCbCr10 toYCbCr(RGB c)
{
    const double y = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
    const double cb = (c.b - y) / 1.8556;
    const double cr = (c.r - y) / 1.5748;
    return {int(std::lround(64 + 876 * y)), int(std::lround(512 + 896 * cb)), int(std::lround(512 + 896 * cr))};
}

RGB colourAt(const std::string& name, long x, long width, bool black)
{
    // Black wins over the picture name, and every name other than "gray" gets the bars.
    if (black)
        return {0, 0, 0};
    if (name == "gray")
        return {0.5, 0.5, 0.5};
    static constexpr std::array<std::array<double, 3>, 8> bars{{{1, 1, 1},
                                                                {1, 1, 0},
                                                                {0, 1, 1},
                                                                {0, 1, 0},
                                                                {1, 0, 1},
                                                                {1, 0, 0},
                                                                {0, 0, 1},
                                                                {0, 0, 0}}};
    // At width 1920 each bar is 240 pixels: x 239 gives 0, x 240 gives 1. The max avoids dividing
    // by zero and the clamp keeps the index inside the table.
    const auto& bar = bars[std::size_t(std::clamp(x * 8 / std::max(width, 1L), 0L, 7L))];
    return {0.75 * bar[0], 0.75 * bar[1], 0.75 * bar[2]};
}

void putLE32(std::uint8_t* p, std::uint32_t w)
{
    p[0] = std::uint8_t(w);
    p[1] = std::uint8_t(w >> 8);
    p[2] = std::uint8_t(w >> 16);
    p[3] = std::uint8_t(w >> 24);
}

void paintRow(const std::string& name, Picture& picture, long row, bool black)
{
    std::uint8_t* out = picture.bytes.data() + row * picture.rowBytes;
    const long width = picture.width;
    // Packed groups may run past the right edge, so x is held at the last pixel, which then fills
    // the rest of the group.
    const auto yuv = [&](long x) { return toYCbCr(colourAt(name, std::min(x, width - 1), width, black)); };
    switch (picture.pixelFormat) {
    case kPixel8BitYUV:
        for (long x = 0; x < width; x += 2, out += 4) {
            const YCbCr10 a = yuv(x), b = yuv(x + 1);
            // Rounds 10 bits to 8: luma 721 becomes 180. Chroma comes from the left pixel of each
            // pair.
            out[0] = std::uint8_t((a.cb + 2) >> 2);
            out[1] = std::uint8_t((a.y + 2) >> 2);
            out[2] = std::uint8_t((a.cr + 2) >> 2);
            out[3] = std::uint8_t((b.y + 2) >> 2);
        }
        break;
    case kPixel10BitYUV:
        for (long x = 0; x < width; x += 6, out += 16) {
            const YCbCr10 p0 = yuv(x), p1 = yuv(x + 1), p2 = yuv(x + 2), p3 = yuv(x + 3), p4 = yuv(x + 4),
                          p5 = yuv(x + 5);
            const auto pack = [](int a, int b, int c) {
                return std::uint32_t(a) | (std::uint32_t(b) << 10) | (std::uint32_t(c) << 20);
            };
            // Six pixels fill four little-endian words; only the even pixels supply chroma.
            putLE32(out, pack(p0.cb, p0.y, p0.cr));
            putLE32(out + 4, pack(p1.y, p2.cb, p2.y));
            putLE32(out + 8, pack(p2.cr, p3.y, p4.cb));
            putLE32(out + 12, pack(p4.y, p4.cr, p5.y));
        }
        break;
    case kPixel10BitRGB:
        for (long x = 0; x < width; ++x, out += 4) {
            const RGB c = colourAt(name, x, width, black);
            const auto level = [](double v) { return std::uint32_t(std::lround(64 + 876 * v)); };
            // Red sits in bits 20 to 29 and the top two bits stay zero; the bytes go out most
            // significant first.
            const std::uint32_t w = (level(c.r) << 20) | (level(c.g) << 10) | level(c.b);
            out[0] = std::uint8_t(w >> 24);
            out[1] = std::uint8_t(w >> 16);
            out[2] = std::uint8_t(w >> 8);
            out[3] = std::uint8_t(w);
        }
        break;
    default: // BGRA
        for (long x = 0; x < width; ++x, out += 4) {
            const RGB c = colourAt(name, x, width, black);
            // Full-range here, unlike the other formats: 0.75 becomes 191.
            out[0] = std::uint8_t(std::lround(c.b * 255));
            out[1] = std::uint8_t(std::lround(c.g * 255));
            out[2] = std::uint8_t(std::lround(c.r * 255));
            out[3] = 255;
        }
        break;
    }
}

} // namespace

long rowBytesFor(FourCC pixelFormat, long width)
{
    switch (pixelFormat) {
    case kPixel8BitYUV:
        return (width + 1) / 2 * 4;
    case kPixel10BitYUV:
        // Rounds up to whole blocks of 48 pixels in 128 bytes, so 1280 pixels take 27 blocks, 3456
        // bytes. The six-pixel groups therefore always fit.
        return (width + 47) / 48 * 128;
    case kPixel10BitRGB:
        return (width + 63) / 64 * 256;
    default:
        return width * 4;
    }
}

std::shared_ptr<Picture> paintPicture(const std::string& name, FourCC pixelFormat, long width, long height,
                                      bool markFirstLine)
{
    auto picture = std::make_shared<Picture>();
    picture->width = width;
    picture->height = height;
    picture->pixelFormat = pixelFormat;
    picture->rowBytes = rowBytesFor(pixelFormat, width);
    // Must precede painting, which writes through the raw pointer; row padding keeps this zero.
    picture->bytes.assign(std::size_t(picture->rowBytes * height), 0);
    for (long row = 0; row < height; ++row)
        paintRow(name, *picture, row, markFirstLine && row == 0);
    return picture;
}

} // namespace kb::fake
