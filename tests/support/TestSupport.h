#pragma once

#include "platform/PixelBuffer.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace kb::test {

// Runs the Qt event loop until `done` holds or `timeout` passes; returns `done()`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// A standalone buffer filled with one 0xAARRGGBB colour.
WritablePixelBuffer solidBuffer(int width, int height, std::uint32_t argb);

// Channel helpers for 0xAARRGGBB pixels.
inline int alphaOf(std::uint32_t p) { return int(p >> 24); }
inline int redOf(std::uint32_t p) { return int((p >> 16) & 0xff); }
inline int greenOf(std::uint32_t p) { return int((p >> 8) & 0xff); }
inline int blueOf(std::uint32_t p) { return int(p & 0xff); }

// Where bright (all colour channels above `level`) pixels lie inside a rectangle.
struct Ink {
    int count = 0;
    int left = 0;
    int right = 0;
};
struct Rect {
    int x, y, width, height;
};
Ink inkBounds(const PixelBuffer& buffer, Rect area, int level = 200);

// Whether two pictures have the same size and identical pixels (row padding ignored).
bool samePixels(const PixelBuffer& a, const PixelBuffer& b);

// Whether every channel of `actual` is within `tolerance` of `expected`.
bool nearColour(std::uint32_t actual, std::uint32_t expected, int tolerance = 1);

} // namespace kb::test
