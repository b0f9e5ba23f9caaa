#pragma once

#include "capture/video/decklink/DeckLinkAPI.h"
#include "platform/PixelBuffer.h"

#include <cstdint>

namespace kb::DeckLinkPictureConverter {

// Whether `pixelFormat` is one that toBGRA() converts: '2vuy' (8-bit 4:2:2 YCbCr, UYVY
// order), 'v210' (10-bit 4:2:2 YCbCr, six pixels in 16 bytes), 'r210' (10-bit RGB in a
// big-endian word, red in bits 20-29, video levels 64-940) and 'BGRA'.
bool supports(dl::FourCC pixelFormat);

// Converts the picture at `source` (`width` × `height` pixels, rows `sourceRowBytes`
// apart) into `target`, which must be at least that large, as opaque BGRA with the
// Rec. 709 matrix; YCbCr and 10-bit RGB are taken as video levels. False, with `target`
// untouched, for an unknown format or rows too short for the width.
//
// Any thread; scratch rows are kept per thread, so steady conversion allocates nothing.
bool toBGRA(dl::FourCC pixelFormat, const std::uint8_t* source, long sourceRowBytes, int width, int height,
            PixelBuffer& target);

// The shortest row, in bytes, that holds `width` pixels in `pixelFormat` (0 for an
// unknown format).
long minimumRowBytes(dl::FourCC pixelFormat, int width);

} // namespace kb::DeckLinkPictureConverter
