#include "capture/video/decklink/DeckLinkPictureConverter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kb::DeckLinkPictureConverter {

namespace {

// Rec. 709 video levels to full-range 8-bit RGB in 16-bit fixed point, for 10-bit
// samples: 255/876 per luma step, and the matrix's chroma weights times 255/896. libyuv's
// own Rec. 709 path is not used: its SIMD code clamps the blue weight (2.112) to 2.0, which
// leaves saturated blues up to 9 levels short.
constexpr std::int32_t kLuma = 19077;       // 255 / 876
constexpr std::int32_t kCrToR = 29372;      // 1.5748 × 255 / 896
constexpr std::int32_t kCbToB = 34611;      // 1.8556 × 255 / 896
constexpr std::int32_t kCrToG = 8731;       // 0.4681 × 255 / 896
constexpr std::int32_t kCbToG = 3494;       // 0.1873 × 255 / 896

// One row of 10-bit samples, chroma already at full width, into opaque BGRA. Written
// lane by lane so the compiler vectorises it; the AVX2 clone runs where the CPU has it.
__attribute__((target_clones("avx2", "default"))) void yuvRowToBGRA(const std::int32_t* __restrict y, const std::int32_t* __restrict cb,
                                                                    const std::int32_t* __restrict cr, int width,
                                                                    std::uint32_t* __restrict out)
{
    const auto clamp8 = [](std::int32_t v) { return std::uint32_t(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    for (int x = 0; x < width; ++x) {
        const std::int32_t luma = kLuma * (y[x] - 64) + 32768;
        const std::int32_t u = cb[x] - 512;
        const std::int32_t v = cr[x] - 512;
        const std::uint32_t r = clamp8((luma + kCrToR * v) >> 16);
        const std::uint32_t g = clamp8((luma - kCrToG * v - kCbToG * u) >> 16);
        const std::uint32_t b = clamp8((luma + kCbToB * u) >> 16);
        out[x] = 0xff000000u | (r << 16) | (g << 8) | b;
    }
}

struct Rows {
    std::vector<std::int32_t> samples;
    std::int32_t* y = nullptr;
    std::int32_t* cb = nullptr;
    std::int32_t* cr = nullptr;
};

// Scratch for one row of each plane, kept per thread: no allocation once warm.
Rows& rows(int width)
{
    thread_local Rows perThread;
    const std::size_t needed = std::size_t(width + 6) * 3;
    if (perThread.samples.size() < needed)
        perThread.samples.resize(needed);
    perThread.y = perThread.samples.data();
    perThread.cb = perThread.y + width + 6;
    perThread.cr = perThread.cb + width + 6;
    return perThread;
}

bool uyvyToBGRA(const std::uint8_t* source, long rowBytes, int width, int height, PixelBuffer& target)
{
    Rows& r = rows(width);
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* in = source + long(row) * rowBytes;
        for (int pair = 0; pair < (width + 1) / 2; ++pair, in += 4) {
            const int x = 2 * pair;
            r.cb[x] = r.cb[x + 1] = std::int32_t(in[0]) << 2;
            r.y[x] = std::int32_t(in[1]) << 2;
            r.cr[x] = r.cr[x + 1] = std::int32_t(in[2]) << 2;
            r.y[x + 1] = std::int32_t(in[3]) << 2;
        }
        yuvRowToBGRA(r.y, r.cb, r.cr, width, reinterpret_cast<std::uint32_t*>(target.row(row)));
    }
    return true;
}

// One v210 row into full-width 10-bit rows. A group of 16 bytes holds six pixels: Cb0 Y0
// Cr0 in the first word, Y1 Cb1 Y2 in the second, Cr1 Y3 Cb2 in the third, Y4 Cr2 Y5 in
// the fourth, each sample in 10 bits from bit 0 up. Written whole groups at a time (the
// scratch rows have room for a partial last group).
void unpackV210Row(const std::uint8_t* in, int width, Rows& r)
{
    const auto word = [](const std::uint8_t* p) {
        return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
               | (std::uint32_t(p[3]) << 24);
    };
    const int groups = (width + 5) / 6;
    for (int g = 0; g < groups; ++g, in += 16) {
        const std::uint32_t w0 = word(in), w1 = word(in + 4), w2 = word(in + 8), w3 = word(in + 12);
        std::int32_t* y = r.y + g * 6;
        std::int32_t* cb = r.cb + g * 6;
        std::int32_t* cr = r.cr + g * 6;
        cb[0] = cb[1] = std::int32_t(w0 & 0x3ff);
        y[0] = std::int32_t((w0 >> 10) & 0x3ff);
        cr[0] = cr[1] = std::int32_t((w0 >> 20) & 0x3ff);
        y[1] = std::int32_t(w1 & 0x3ff);
        cb[2] = cb[3] = std::int32_t((w1 >> 10) & 0x3ff);
        y[2] = std::int32_t((w1 >> 20) & 0x3ff);
        cr[2] = cr[3] = std::int32_t(w2 & 0x3ff);
        y[3] = std::int32_t((w2 >> 10) & 0x3ff);
        cb[4] = cb[5] = std::int32_t((w2 >> 20) & 0x3ff);
        y[4] = std::int32_t(w3 & 0x3ff);
        cr[4] = cr[5] = std::int32_t((w3 >> 10) & 0x3ff);
        y[5] = std::int32_t((w3 >> 20) & 0x3ff);
    }
}

bool v210ToBGRA(const std::uint8_t* source, long rowBytes, int width, int height, PixelBuffer& target)
{
    Rows& r = rows(width);
    for (int row = 0; row < height; ++row) {
        unpackV210Row(source + long(row) * rowBytes, width, r);
        yuvRowToBGRA(r.y, r.cb, r.cr, width, reinterpret_cast<std::uint32_t*>(target.row(row)));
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
