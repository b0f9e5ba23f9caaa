// The fade's mix against libyuv's own: the same bytes for every share, row length
// (whole 32-byte blocks and the bytes after them), row padding and in-place mixing.

#include "rendering/PictureMix.h"

#include <libyuv/planar_functions.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace kb {
namespace {

// Rows of `stride` bytes starting on 64-byte boundaries, as PixelBuffer's.
struct Picture {
    Picture(int height, int stride, std::uint32_t seed)
        : storage(std::size_t(stride) * std::size_t(height) + 64)
    {
        std::mt19937 random(seed);
        for (auto& byte : storage)
            byte = std::uint8_t(random());
    }
    std::uint8_t* data()
    {
        const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
        return storage.data() + (64 - address % 64) % 64;
    }
    std::vector<std::uint8_t> storage;
};

TEST(PictureMixTest, GivesLibyuvsBytesForEveryShareAndShape)
{
    struct Shape {
        int width;
        int height;
        int paddingBytes;
    };
    // Rows on 32-byte boundaries take the streaming path; the last shape's do not.
    const Shape shapes[] = {{1, 3, 60},    {7, 2, 36},   {8, 2, 0},    {9, 4, 28},
                            {33, 3, 124},  {1920, 4, 0}, {1918, 3, 72}, {5, 2, 4}};
    for (const Shape& shape : shapes) {
        for (const int fraction : {1, 2, 77, 128, 129, 200, 255}) {
            SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height << " +" << shape.paddingBytes
                                            << " fraction " << fraction);
            const int stride = shape.width * 4 + shape.paddingBytes;
            Picture a(shape.height, stride, 1);
            Picture b(shape.height, stride, 2);
            Picture ours(shape.height, stride, 3);
            Picture theirs(shape.height, stride, 3);
            ASSERT_TRUE(PictureMix::mix(a.data(), stride, b.data(), stride, ours.data(), stride, shape.width,
                                        shape.height, fraction));
            ASSERT_EQ(libyuv::ARGBInterpolate(a.data(), stride, b.data(), stride, theirs.data(), stride, shape.width,
                                              shape.height, fraction),
                      0);
            for (int y = 0; y < shape.height; ++y)
                for (int x = 0; x < shape.width * 4; ++x)
                    ASSERT_EQ(ours.data()[y * stride + x], theirs.data()[y * stride + x]) << "byte " << x << " row " << y;

            // In place: the output is the first picture.
            ASSERT_TRUE(PictureMix::mix(a.data(), stride, b.data(), stride, a.data(), stride, shape.width,
                                        shape.height, fraction));
            for (int y = 0; y < shape.height; ++y)
                for (int x = 0; x < shape.width * 4; ++x)
                    ASSERT_EQ(a.data()[y * stride + x], theirs.data()[y * stride + x]) << "in place, byte " << x;
        }
    }
}

TEST(PictureMixTest, RefusesWhatItCannotMix)
{
    Picture a(1, 16, 1);
    Picture b(1, 16, 2);
    EXPECT_FALSE(PictureMix::mix(a.data(), 16, b.data(), 16, a.data(), 16, 4, 1, 0));
    EXPECT_FALSE(PictureMix::mix(a.data(), 16, b.data(), 16, a.data(), 16, 4, 1, 256));
    EXPECT_FALSE(PictureMix::mix(a.data(), 16, b.data(), 16, a.data(), 16, 0, 1, 10));
    EXPECT_FALSE(PictureMix::mix(nullptr, 16, b.data(), 16, a.data(), 16, 4, 1, 10));
}

} // namespace
} // namespace kb
