/*
 * Checks that the store holds at most one frame, that readers share its picture, and that a
 * picture already read survives being overwritten or cleared. The last test runs one writer
 * against three readers to check the order in which frames are seen.
 */
#include "capture/video/FrameStore.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kb {
namespace {

VideoFrame frameAt(double seconds, std::uint32_t colour = 0xFF000000u)
{
    return VideoFrame{test::solidBuffer(4, 4, colour), seconds};
}

TEST(FrameStoreTest, StartsEmptyAndCanBeEmptied)
{
    FrameStore store;
    EXPECT_FALSE(store.latest());
    store.setLatest(frameAt(1.0));
    EXPECT_TRUE(store.latest());
    store.clear();
    EXPECT_FALSE(store.latest());
}

TEST(FrameStoreTest, KeepsOnlyTheNewestFrame)
{
    FrameStore store;
    const VideoFrame first = frameAt(1.0);
    const VideoFrame second = frameAt(2.0);
    store.setLatest(first);
    store.setLatest(second);
    const auto latest = store.latest();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->pixelBuffer, second.pixelBuffer);
    EXPECT_DOUBLE_EQ(latest->hostSeconds, 2.0);
}

TEST(FrameStoreTest, ReadersShareOnePictureThatOutlivesOverwrites)
{
    FrameStore store;
    store.setLatest(frameAt(1.0, 0xFF112233u));
    const auto readerA = store.latest();
    const auto readerB = store.latest();
    ASSERT_TRUE(readerA && readerB);
    EXPECT_EQ(readerA->pixelBuffer, readerB->pixelBuffer);

    // Both ways of dropping a frame run while the readers hold the first picture. The count of 2
    // is readerA and readerB; a reference left in the store would make it 3.
    store.setLatest(frameAt(2.0));
    store.clear();
    // The store let go of the old picture; both readers still hold it intact.
    EXPECT_EQ(readerA->pixelBuffer->useCount(), 2);
    EXPECT_EQ(readerA->pixelBuffer->pixel(3, 3), 0xFF112233u);
}

TEST(FrameStoreTest, AReaderNeverSeesAnOlderFrameThanBefore)
{
    FrameStore store;
    std::atomic<bool> done{false};
    std::atomic<bool> wentBack{false};
    std::thread writer([&] {
        // The times rise from 1 to 20000, so a smaller value than the last one seen means an older
        // frame.
        for (int i = 1; i <= 20000; ++i)
            store.setLatest(frameAt(i));
        done = true;
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            double last = 0;
            while (!done) {
                // A reader can run before the first setLatest(), so an empty result is passed
                // over.
                if (const auto frame = store.latest()) {
                    if (frame->hostSeconds < last)
                        wentBack = true;
                    last = frame->hostSeconds;
                }
            }
        });
    }
    // The writer goes first: once it has ended, done is set and the readers' loops can finish.
    writer.join();
    for (auto& reader : readers)
        reader.join();
    EXPECT_FALSE(wentBack);
    EXPECT_DOUBLE_EQ(store.latest()->hostSeconds, 20000.0);
}

} // namespace
} // namespace kb
