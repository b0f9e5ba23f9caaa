#include "platform/PixelBufferPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace kb {
namespace {

TEST(PixelBufferTest, RowsAreAlignedAndPaddedTo64Bytes)
{
    struct Case {
        int width;
        std::size_t bytesPerRow;
    };
    for (const Case c : {Case{1, 64}, Case{16, 64}, Case{17, 128}, Case{1280, 5120}, Case{1920, 7680}, Case{606, 2432}}) {
        auto buffer = PixelBuffer::create(c.width, 3);
        ASSERT_TRUE(buffer) << c.width;
        EXPECT_EQ(buffer->bytesPerRow(), c.bytesPerRow) << c.width;
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->row(y)) % 64, 0u);
    }
}

TEST(PixelBufferTest, InvalidSizesGiveNoBufferAndNoPool)
{
    const std::pair<int, int> sizes[] = {{0, 10}, {10, 0}, {-1, 10}, {10, -1}, {16385, 10}, {10, 16385}};
    for (const auto& [w, h] : sizes) {
        EXPECT_FALSE(PixelBuffer::create(w, h)) << w << "x" << h;
        int status = 0;
        EXPECT_EQ(PixelBufferPool::create(w, h, 4, &status), nullptr);
        EXPECT_EQ(status, kPixelBufferInvalidSize);
    }
}

TEST(PixelBufferTest, FillAndPixelAgreeOnByteOrder)
{
    auto buffer = PixelBuffer::create(5, 2);
    buffer->fill(0x80102030u);
    const std::uint8_t* p = buffer->row(1) + 4 * 4;
    EXPECT_EQ(p[0], 0x30); // blue
    EXPECT_EQ(p[1], 0x20); // green
    EXPECT_EQ(p[2], 0x10); // red
    EXPECT_EQ(p[3], 0x80); // alpha
    EXPECT_EQ(buffer->pixel(4, 1), 0x80102030u);
}

TEST(PixelBufferTest, HandlesShareOneBufferAndCountReferences)
{
    WritablePixelBuffer writable = PixelBuffer::create(4, 4);
    const PixelBuffer* raw = writable.get();
    EXPECT_EQ(raw->useCount(), 1);
    PixelBufferRef shared = writable; // read-only view of the same picture
    EXPECT_EQ(shared.get(), raw);
    EXPECT_EQ(raw->useCount(), 2);
    {
        PixelBufferRef copy = shared;
        EXPECT_EQ(raw->useCount(), 3);
    }
    PixelBufferRef moved = std::move(shared);
    EXPECT_FALSE(shared);
    EXPECT_EQ(raw->useCount(), 2);
    writable.reset();
    EXPECT_EQ(moved->useCount(), 1);
}

TEST(PixelBufferPoolTest, ReleasedBuffersComeBackInsteadOfNewAllocations)
{
    auto pool = PixelBufferPool::create(64, 32, 4);
    ASSERT_TRUE(pool);
    const PixelBuffer* first = nullptr;
    {
        auto a = pool->acquire();
        first = a.get();
        EXPECT_EQ(a->width(), 64);
        EXPECT_EQ(a->height(), 32);
    }
    for (int i = 0; i < 100; ++i) {
        auto again = pool->acquire();
        EXPECT_EQ(again.get(), first);
    }
    EXPECT_EQ(pool->stats().allocations, 1u);
    EXPECT_EQ(pool->stats().acquisitions, 101u);
}

TEST(PixelBufferPoolTest, ABufferStillHeldIsNeverHandedOutAgain)
{
    auto pool = PixelBufferPool::create(8, 8, 4);
    std::vector<PixelBufferRef> held;
    std::set<const PixelBuffer*> seen;
    for (int i = 0; i < 10; ++i) {
        held.emplace_back(pool->acquire());
        EXPECT_TRUE(seen.insert(held.back().get()).second);
    }
}

TEST(PixelBufferPoolTest, KeepsAtMostMaxFreeBuffers)
{
    auto pool = PixelBufferPool::create(8, 8, 2);
    {
        std::vector<WritablePixelBuffer> many;
        for (int i = 0; i < 5; ++i)
            many.push_back(pool->acquire());
    }
    EXPECT_EQ(pool->stats().freeBuffers, 2u);
}

// A consumer that held many buffers (a writer behind) lets go of them: the surplus goes
// within a few trim periods while the pool keeps serving from what it has; buffers in
// use every period are never given back, so steady use allocates nothing new.
TEST(PixelBufferPoolTest, GivesBackWhatAPeriodLeftUnusedAndKeepsWhatIsUsed)
{
    using namespace std::chrono_literals;
    constexpr auto kPeriod = 40ms;
    auto pool = PixelBufferPool::create(64, 32, 30, nullptr, kPeriod);
    {
        std::vector<WritablePixelBuffer> backlog;
        for (int i = 0; i < 20; ++i)
            backlog.push_back(pool->acquire());
    }
    ASSERT_EQ(pool->stats().freeBuffers, 20u);

    // Steady use of up to three buffers at a time, as a source and its views.
    std::vector<PixelBufferRef> inUse;
    const auto step = [&] {
        inUse.push_back(pool->acquire());
        if (inUse.size() > 3)
            inUse.erase(inUse.begin());
        std::this_thread::sleep_for(5ms);
    };
    const auto until = std::chrono::steady_clock::now() + 5 * kPeriod;
    for (int i = 0; i < 60 || std::chrono::steady_clock::now() < until; ++i)
        step();
    const PixelBufferPool::Stats trimmed = pool->stats();
    EXPECT_LE(trimmed.freeBuffers, 1u);
    EXPECT_EQ(trimmed.allocations, 20u) << "no buffer was freed that was still needed";
    EXPECT_EQ(trimmed.trimmed + trimmed.freeBuffers + inUse.size(), 20u);

    // From here on the pool holds what steady use needs and nothing is freed or made.
    for (int i = 0; i < 30; ++i)
        step();
    EXPECT_EQ(pool->stats().allocations, trimmed.allocations);
    EXPECT_EQ(pool->stats().trimmed, trimmed.trimmed);
}

// A pool going idle (a fade's blender at the fade's end) frees its free buffers and
// those that come back later, and works as before at the next acquire.
TEST(PixelBufferPoolTest, ADrainedPoolFreesWhatComesBackUntilItIsUsedAgain)
{
    auto pool = PixelBufferPool::create(16, 16, 8);
    std::vector<WritablePixelBuffer> out;
    for (int i = 0; i < 4; ++i)
        out.push_back(pool->acquire());
    out.resize(2);
    ASSERT_EQ(pool->stats().freeBuffers, 2u);

    pool->drain();
    EXPECT_EQ(pool->stats().freeBuffers, 0u);
    out.pop_back(); // still shown somewhere while the pool drained: freed on return
    EXPECT_EQ(pool->stats().freeBuffers, 0u);

    auto again = pool->acquire();
    EXPECT_TRUE(again);
    out.clear();
    EXPECT_EQ(pool->stats().freeBuffers, 1u) << "recycling again after the next acquire";
}

TEST(PixelBufferPoolTest, BuffersOutliveTheirPool)
{
    WritablePixelBuffer survivor;
    {
        auto pool = PixelBufferPool::create(16, 16, 4);
        survivor = pool->acquire();
    }
    survivor->fill(0xFF00FF00u); // still valid memory; freed when the handle drops
    EXPECT_EQ(survivor->pixel(15, 15), 0xFF00FF00u);
}

TEST(PixelBufferPoolTest, ConcurrentAcquireAndReleaseKeepsBuffersExclusive)
{
    auto pool = PixelBufferPool::create(32, 32, 8);
    std::vector<std::thread> threads;
    std::atomic<bool> clash{false};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                auto buffer = pool->acquire();
                const std::uint32_t mark = 0xFF000000u | static_cast<std::uint32_t>(t << 16 | i);
                buffer->fill(mark);
                if (buffer->pixel(31, 31) != mark)
                    clash = true;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(clash);
    EXPECT_LE(pool->stats().allocations, 12u);
}

} // namespace
} // namespace kb
