#include "capture/video/decklink/DeckLinkPictureConverter.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace kb::DeckLinkPictureConverter {

namespace {

// Rows converted per libyuv call: enough to amortise the calls, few enough that the
// scratch planes stay in the cache.
constexpr int kBandRows = 16;

struct Scratch {
    std::vector<std::uint8_t> planes8;
    std::vector<std::uint16_t> planes16;
};

Scratch& scratch()
{
    thread_local Scratch perThread;
    return perThread;
}

bool uyvyToBGRA(const std::uint8_t* source, long rowBytes, int width, int height, PixelBuffer& target)
{
    const int chromaWidth = (width + 1) / 2;
    auto& planes = scratch().planes8;
    planes.resize(std::size_t(kBandRows) * std::size_t(width + 2 * chromaWidth));
    std::uint8_t* y = planes.data();
    std::uint8_t* u = y + std::size_t(kBandRows) * std::size_t(width);
    std::uint8_t* v = u + std::size_t(kBandRows) * std::size_t(chromaWidth);
    for (int top = 0; top < height; top += kBandRows) {
        const int rows = std::min(kBandRows, height - top);
        if (libyuv::UYVYToI422(source + long(top) * rowBytes, int(rowBytes), y, width, u, chromaWidth, v, chromaWidth,
                               width, rows)
                != 0
            || libyuv::I422ToARGBMatrix(y, width, u, chromaWidth, v, chromaWidth, target.row(top),
                                        int(target.bytesPerRow()), &libyuv::kYuvH709Constants, width, rows)
                   != 0)
            return false;
    }
    return true;
}

// One v210 row into 10-bit planes. A group of 16 bytes holds six pixels: Cb0 Y0 Cr0 in
// the first word, Y1 Cb1 Y2 in the second, Cr1 Y3 Cb2 in the third, Y4 Cr2 Y5 in the
// fourth, each sample in 10 bits from bit 0 up.
void unpackV210Row(const std::uint8_t* row, int width, std::uint16_t* y, std::uint16_t* u, std::uint16_t* v)
{
    const auto word = [](const std::uint8_t* p) {
        return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
               | (std::uint32_t(p[3]) << 24);
    };
    const int groups = (width + 5) / 6;
    std::array<std::uint16_t, 6> luma{};
    std::array<std::uint16_t, 3> cb{}, cr{};
    for (int g = 0; g < groups; ++g, row += 16) {
        const std::uint32_t w0 = word(row), w1 = word(row + 4), w2 = word(row + 8), w3 = word(row + 12);
        cb = {std::uint16_t(w0 & 0x3ff), std::uint16_t((w1 >> 10) & 0x3ff), std::uint16_t((w2 >> 20) & 0x3ff)};
        cr = {std::uint16_t((w0 >> 20) & 0x3ff), std::uint16_t(w2 & 0x3ff), std::uint16_t((w3 >> 10) & 0x3ff)};
        luma = {std::uint16_t((w0 >> 10) & 0x3ff), std::uint16_t(w1 & 0x3ff), std::uint16_t((w1 >> 20) & 0x3ff),
                std::uint16_t((w2 >> 10) & 0x3ff), std::uint16_t(w3 & 0x3ff), std::uint16_t((w3 >> 20) & 0x3ff)};
        const int x0 = g * 6;
        if (x0 + 6 <= width) {
            std::memcpy(y + x0, luma.data(), sizeof(luma));
            std::memcpy(u + x0 / 2, cb.data(), sizeof(cb));
            std::memcpy(v + x0 / 2, cr.data(), sizeof(cr));
            continue;
        }
        for (int i = 0; x0 + i < width; ++i)
            y[x0 + i] = luma[std::size_t(i)];
        for (int i = 0; x0 + 2 * i < width; ++i) {
            u[x0 / 2 + i] = cb[std::size_t(i)];
            v[x0 / 2 + i] = cr[std::size_t(i)];
        }
    }
}

bool v210ToBGRA(const std::uint8_t* source, long rowBytes, int width, int height, PixelBuffer& target)
{
    const int chromaWidth = (width + 1) / 2;
    auto& planes = scratch().planes16;
    planes.resize(std::size_t(kBandRows) * std::size_t(width + 2 * chromaWidth));
    std::uint16_t* y = planes.data();
    std::uint16_t* u = y + std::size_t(kBandRows) * std::size_t(width);
    std::uint16_t* v = u + std::size_t(kBandRows) * std::size_t(chromaWidth);
    for (int top = 0; top < height; top += kBandRows) {
        const int rows = std::min(kBandRows, height - top);
        for (int r = 0; r < rows; ++r)
            unpackV210Row(source + long(top + r) * rowBytes, width, y + r * width, u + r * chromaWidth,
                          v + r * chromaWidth);
        if (libyuv::I210ToARGBMatrix(y, width, u, chromaWidth, v, chromaWidth, target.row(top),
                                     int(target.bytesPerRow()), &libyuv::kYuvH709Constants, width, rows)
            != 0)
            return false;
    }
    return true;
}

// 10-bit video level (64 black, 940 white) to 8-bit full range, rounded and clamped.
const std::array<std::uint8_t, 1024>& videoLevelTable()
{
    static const auto table = [] {
        std::array<std::uint8_t, 1024> t{};
        for (int i = 0; i < 1024; ++i)
            t[std::size_t(i)] = std::uint8_t(std::clamp(((i - 64) * 255 * 2 + 876) / (876 * 2), 0, 255));
        return t;
    }();
    return table;
}

void r210ToBGRA(const std::uint8_t* source, long rowBytes, int width, int height, PixelBuffer& target)
{
    const auto& level = videoLevelTable();
    for (int yRow = 0; yRow < height; ++yRow) {
        const std::uint8_t* in = source + long(yRow) * rowBytes;
        std::uint8_t* out = target.row(yRow);
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            const std::uint32_t w = (std::uint32_t(in[0]) << 24) | (std::uint32_t(in[1]) << 16)
                                    | (std::uint32_t(in[2]) << 8) | std::uint32_t(in[3]);
            out[0] = level[w & 0x3ff];
            out[1] = level[(w >> 10) & 0x3ff];
            out[2] = level[(w >> 20) & 0x3ff];
            out[3] = 0xff;
        }
    }
}

void bgraToBGRA(const std::uint8_t* source, long rowBytes, int width, int height, PixelBuffer& target)
{
    for (int yRow = 0; yRow < height; ++yRow) {
        std::uint8_t* out = target.row(yRow);
        std::memcpy(out, source + long(yRow) * rowBytes, std::size_t(width) * 4);
        for (int x = 0; x < width; ++x)
            out[4 * x + 3] = 0xff;
    }
}

} // namespace

bool supports(dl::FourCC pixelFormat)
{
    return minimumRowBytes(pixelFormat, 1) > 0;
}

long minimumRowBytes(dl::FourCC pixelFormat, int width)
{
    switch (pixelFormat) {
    case dl::kPixel8BitYUV:
        return long((width + 1) / 2) * 4;
    case dl::kPixel10BitYUV:
        return long((width + 5) / 6) * 16;
    case dl::kPixel10BitRGB:
    case dl::kPixel8BitBGRA:
        return long(width) * 4;
    default:
        return 0;
    }
}

bool toBGRA(dl::FourCC pixelFormat, const std::uint8_t* source, long sourceRowBytes, int width, int height,
            PixelBuffer& target)
{
    if (!source || width <= 0 || height <= 0 || target.width() < width || target.height() < height
        || !supports(pixelFormat) || sourceRowBytes < minimumRowBytes(pixelFormat, width))
        return false;
    switch (pixelFormat) {
    case dl::kPixel8BitYUV:
        return uyvyToBGRA(source, sourceRowBytes, width, height, target);
    case dl::kPixel10BitYUV:
        return v210ToBGRA(source, sourceRowBytes, width, height, target);
    case dl::kPixel10BitRGB:
        r210ToBGRA(source, sourceRowBytes, width, height, target);
        return true;
    default:
        bgraToBGRA(source, sourceRowBytes, width, height, target);
        return true;
    }
}

} // namespace kb::DeckLinkPictureConverter
