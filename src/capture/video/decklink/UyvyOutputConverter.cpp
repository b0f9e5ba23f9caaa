#include "capture/video/decklink/UyvyOutputConverter.h"

#include <algorithm>

namespace kb {
namespace {

// Rec. 709 from full-range R'G'B' to video-level Y'CbCr, in 16-bit fixed point:
// luma scaled by 219/255, chroma by 224/255. The chroma weights are halved because they
// take the sum of a pair's two pixels.
constexpr int kYR = 11966, kYG = 40254, kYB = 4064;             // 0.1826, 0.6142, 0.0620
constexpr int kUR = -3298, kUG = -11094, kUB = 14392;           // -0.1006, -0.3386, 0.4392 (halved)
constexpr int kVR = 14392, kVG = -13072, kVB = -1320;           // 0.4392, -0.3989, -0.0403 (halved)
constexpr int kLumaOffset = (16 << 16) + (1 << 15);             // 16, and rounding
constexpr int kChromaOffset = (128 << 16) + (1 << 15);          // 128, and rounding

inline std::uint8_t clampByte(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value >> 16, 0, 255));
}

// One row: `pairs` whole pairs, then a last lone pixel (an odd width) paired with itself.
void convertRow(const std::uint8_t* bgra, std::uint8_t* uyvy, int width)
{
    const int pairs = width / 2;
    for (int i = 0; i < pairs; ++i) {
        const std::uint8_t* p = bgra + i * 8;
        const int b0 = p[0], g0 = p[1], r0 = p[2];
        const int b1 = p[4], g1 = p[5], r1 = p[6];
        const int rs = r0 + r1, gs = g0 + g1, bs = b0 + b1;
        std::uint8_t* out = uyvy + i * 4;
        out[0] = clampByte(kUR * rs + kUG * gs + kUB * bs + kChromaOffset);
        out[1] = clampByte(kYR * r0 + kYG * g0 + kYB * b0 + kLumaOffset);
        out[2] = clampByte(kVR * rs + kVG * gs + kVB * bs + kChromaOffset);
        out[3] = clampByte(kYR * r1 + kYG * g1 + kYB * b1 + kLumaOffset);
    }
    if (width % 2) {
        const std::uint8_t* p = bgra + pairs * 8;
        const int b = p[0], g = p[1], r = p[2];
        std::uint8_t* out = uyvy + pairs * 4;
        const std::uint8_t y = clampByte(kYR * r + kYG * g + kYB * b + kLumaOffset);
        out[0] = clampByte(2 * (kUR * r + kUG * g + kUB * b) + kChromaOffset);
        out[1] = y;
        out[2] = clampByte(2 * (kVR * r + kVG * g + kVB * b) + kChromaOffset);
        out[3] = y;
    }
}

} // namespace

bool UyvyOutputConverter::convert(const PixelBuffer& picture, std::uint8_t* target, long targetRowBytes) const
{
    const int width = picture.width();
    const int height = picture.height();
    if (!target || targetRowBytes < long(width + width % 2) * 2)
        return false;
    const std::uint8_t* source = picture.data();
    const std::size_t sourceRowBytes = picture.bytesPerRow();
    for (int row = 0; row < height; ++row)
        convertRow(source + std::size_t(row) * sourceRowBytes, target + std::size_t(row) * std::size_t(targetRowBytes),
                   width);
    return true;
}

} // namespace kb
