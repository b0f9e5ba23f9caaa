/*
 * Waits on conditions, and makes, compares and measures pictures of 32-bit pixels for the tests.
 * The wait pumps the calling thread's Qt events between checks, so queued work can make the
 * condition true. The picture helpers keep no state between calls.
 */
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kb::test {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // Looked at only after done() has failed, so even a zero timeout tests the condition once.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

WritablePixelBuffer solidBuffer(int width, int height, std::uint32_t argb)
{
    auto buffer = PixelBuffer::create(width, height);
    if (buffer)
        buffer->fill(argb);
    return buffer;
}

bool nearColour(std::uint32_t actual, std::uint32_t expected, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((actual >> shift) & 0xff);
        const int e = int((expected >> shift) & 0xff);
        if (std::abs(a - e) > tolerance)
            return false;
    }
    return true;
}

bool samePixels(const PixelBuffer& a, const PixelBuffer& b)
{
    // Sizes must match first, since the loop below reads b's rows by a's height and width.
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width()) * PixelBuffer::kBytesPerPixel) != 0)
            return false;
    return true;
}

Ink inkBounds(const PixelBuffer& buffer, Rect area, int level)
{
    Ink ink;
    // Starts as an empty span: x 10 and width 5 give left 15 and right 9, so the first bright
    // pixel sets both.
    ink.left = area.x + area.width;
    ink.right = area.x - 1;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x) {
            const std::uint32_t p = buffer.pixel(x, y);
            if (redOf(p) > level && greenOf(p) > level && blueOf(p) > level) {
                ++ink.count;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
            }
        }
    return ink;
}

} // namespace kb::test
