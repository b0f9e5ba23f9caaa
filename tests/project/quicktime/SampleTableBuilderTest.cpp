/*
 * Feeds chunks and runs of samples to the table builder and compares the boxes it makes, word by
 * word, with tables worked out by hand. A chunk is started first, and the samples added after it
 * belong to that chunk until the next one starts; makeBoxes then turns the whole list into boxes.
 * The other direction is covered too: finished boxes are imported into a new builder, which must
 * give the same bytes again or refuse tables that contradict each other.
 */
#include "project/quicktime/SampleTableBuilder.h"

#include "project/quicktime/ByteReader.h"

#include <gtest/gtest.h>

namespace kb::QuickTime {
namespace {

// The entries of a table box: every 32-bit word after version, flags and count.
std::vector<std::uint32_t> words(const Box& box, std::size_t skip = 8)
{
    ByteReader r(box.payload);
    r.skip(skip);
    std::vector<std::uint32_t> out;
    while (r.remaining() >= 4)
        out.push_back(r.u32());
    return out;
}

// The array of five takes a four-letter literal with its terminator. The result points into
// `boxes`, so it is valid only as long as that vector is unchanged; null means the box was not
// made.
const Box* find(const std::vector<Box>& boxes, const char (&type)[5])
{
    for (const auto& b : boxes)
        if (b.type == fourCC(type))
            return &b;
    return nullptr;
}

TEST(SampleTableBuilderTest, RunsBecomeCompactTables)
{
    SampleTableBuilder tables;
    tables.startChunk(1000, 1);
    // The arguments are sample count, duration, size in bytes, composition offset and whether the
    // samples are sync samples.
    ASSERT_TRUE(tables.addSamples(1, 512, 10, 0, true));
    ASSERT_TRUE(tables.addSamples(1, 512, 20, 1024, false));
    ASSERT_TRUE(tables.addSamples(1, 512, 30, 512, false));
    tables.startChunk(5000, 1);
    ASSERT_TRUE(tables.addSamples(2, 512, 40, 0, true));
    EXPECT_EQ(tables.sampleCount(), 5u);
    EXPECT_EQ(tables.mediaDuration(), 2560u);

    QString error;
    const auto boxes = tables.makeBoxes(error);
    ASSERT_TRUE(boxes);
    EXPECT_EQ(words(*find(*boxes, "stts")), (std::vector<std::uint32_t>{5, 512}));
    // Pairs of count and offset: only neighbours with equal offsets share a run, so the last two
    // samples form one and the first three stay apart.
    EXPECT_EQ(words(*find(*boxes, "ctts")), (std::vector<std::uint32_t>{1, 0, 1, 1024, 1, 512, 2, 0}));
    // Sample numbers start at 1; samples 4 and 5 come from the second chunk.
    EXPECT_EQ(words(*find(*boxes, "stss")), (std::vector<std::uint32_t>{1, 4, 5}));
    // Triples of first chunk, samples per chunk and description: three samples from chunk 1, two
    // from chunk 2.
    EXPECT_EQ(words(*find(*boxes, "stsc")), (std::vector<std::uint32_t>{1, 3, 1, 2, 2, 1}));
    // A common size of 0 says that the sizes differ, so all five are listed after the count.
    EXPECT_EQ(words(*find(*boxes, "stsz"), 4), (std::vector<std::uint32_t>{0, 5, 10, 20, 30, 40, 40}));
    EXPECT_EQ(words(*find(*boxes, "stco")), (std::vector<std::uint32_t>{1000, 5000}));

    // Read back, the tables give the same boxes.
    Box stbl = Box::container(fourCC("stbl"), *boxes);
    SampleTableBuilder again;
    ASSERT_TRUE(again.importTables(stbl, 1, [](std::uint64_t, std::uint64_t) { return true; }, error))
        << qPrintable(error);
    const auto rebuilt = again.makeBoxes(error);
    ASSERT_TRUE(rebuilt);
    // Fatal, because the loop below indexes both vectors with the same counter.
    ASSERT_EQ(rebuilt->size(), boxes->size());
    for (std::size_t i = 0; i < boxes->size(); ++i)
        EXPECT_EQ((*rebuilt)[i].payload, (*boxes)[i].payload) << fourCCText((*boxes)[i].type).toStdString();

    // Every chunk's bytes are checked: 10+20+30 at 1000, 80 at 5000.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> checked;
    SampleTableBuilder third;
    ASSERT_TRUE(third.importTables(stbl, 1, [&](std::uint64_t o, std::uint64_t n) { checked.emplace_back(o, n); return true; }, error));
    EXPECT_EQ(checked, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1000, 60}, {5000, 80}}));
    SampleTableBuilder refused;
    // One refused chunk is enough to fail the import, here the second.
    EXPECT_FALSE(refused.importTables(stbl, 1, [](std::uint64_t o, std::uint64_t) { return o != 5000; }, error));
    SampleTableBuilder noDescription;
    // The chunks name description 1, which cannot exist when there are 0 descriptions.
    EXPECT_FALSE(noDescription.importTables(stbl, 0, [](std::uint64_t, std::uint64_t) { return true; }, error));
}

// PCM as one frame per sample: millions of samples in a few bytes of tables.
TEST(SampleTableBuilderTest, UniformSamplesCostNoMemoryPerSample)
{
    SampleTableBuilder tables;
    for (int chunk = 0; chunk < 3; ++chunk) {
        tables.startChunk(std::uint64_t(chunk) * 6'000'000, 1);
        ASSERT_TRUE(tables.addSamples(1'000'000, 1, 6, 0, true));
    }
    // Six bytes are one frame of 24-bit stereo: 2 channels of 3 bytes.
    EXPECT_TRUE(tables.isOneFramePerSample(6));
    EXPECT_FALSE(tables.isOneFramePerSample(4));
    QString error;
    const auto boxes = tables.makeBoxes(error);
    ASSERT_TRUE(boxes);
    EXPECT_EQ(words(*find(*boxes, "stsz"), 4), (std::vector<std::uint32_t>{6, 3'000'000}));
    EXPECT_EQ(words(*find(*boxes, "stts")), (std::vector<std::uint32_t>{3'000'000, 1}));
    // All three chunks hold the same number of samples, so one entry starting at chunk 1 covers
    // them.
    EXPECT_EQ(words(*find(*boxes, "stsc")), (std::vector<std::uint32_t>{1, 1'000'000, 1}));
    // With every sample a sync sample and every composition offset zero, both tables are left out.
    EXPECT_FALSE(find(*boxes, "stss"));
    EXPECT_FALSE(find(*boxes, "ctts"));
}

TEST(SampleTableBuilderTest, OffsetsBeyondFourGigabytesUseSixtyFourBits)
{
    SampleTableBuilder tables;
    tables.startChunk(100, 1);
    ASSERT_TRUE(tables.addSamples(1, 1, 4, 0, true));
    tables.startChunk(0x100000010ull, 1);
    ASSERT_TRUE(tables.addSamples(1, 1, 4, 0, true));
    QString error;
    const auto boxes = tables.makeBoxes(error);
    ASSERT_TRUE(boxes);
    EXPECT_FALSE(find(*boxes, "stco"));
    ASSERT_TRUE(find(*boxes, "co64"));
    // One offset past 32 bits moves all of them to co64, each as a high and a low word: 100
    // becomes 0, 100 and 0x100000010 becomes 1, 0x10.
    EXPECT_EQ(words(*find(*boxes, "co64")), (std::vector<std::uint32_t>{0, 100, 1, 0x10}));
}

TEST(SampleTableBuilderTest, LastDurationStretchesToCloseAGap)
{
    SampleTableBuilder tables;
    tables.startChunk(0, 1);
    ASSERT_TRUE(tables.addSamples(3, 100, 1, 0, true));
    // Only the last sample changes, from 100 to 140, so the total goes from 300 to 340 and the run
    // of three splits in two.
    ASSERT_TRUE(tables.adjustLastDuration(40));
    EXPECT_EQ(tables.mediaDuration(), 340u);
    // 140 - 200 is below zero; the refused call leaves the 140 in place, as the table below shows.
    EXPECT_FALSE(tables.adjustLastDuration(-200)); // would be negative
    QString error;
    const auto boxes = tables.makeBoxes(error);
    EXPECT_EQ(words(*find(*boxes, "stts")), (std::vector<std::uint32_t>{2, 100, 1, 140}));
}

TEST(SampleTableBuilderTest, TablesThatDisagreeAreRefused)
{
    // Writes each value as four bytes, most significant first. The values start with the version
    // and flags word, so the tables can be given wrong on purpose.
    auto table = [](const char (&type)[5], std::vector<std::uint32_t> values) {
        std::vector<std::uint8_t> payload;
        for (std::uint32_t v : values)
            for (int shift = 24; shift >= 0; shift -= 8)
                payload.push_back(std::uint8_t(v >> shift));
        return Box::leaf(fourCC(type), payload);
    };
    struct Case {
        const char* name;
        std::vector<Box> boxes;
    };
    // Accepts every chunk, so a refusal below can only come from the tables themselves.
    const auto accept = [](std::uint64_t, std::uint64_t) { return true; };
    // The first case times 5 samples but sizes 4. The next two have chunks for 2 and for 2 x 3 = 6
    // of the 4 samples. In the fourth the totals agree, 2 x 2 = 4, and only the order of the chunk
    // runs is wrong. The fifth claims 0x10000000 entries in a box that holds one.
    const Case cases[] = {
        {"more timed than sized samples",
         {table("stts", {0, 1, 5, 1}), table("stsz", {0, 6, 4}), table("stsc", {0, 1, 1, 4, 1}), table("stco", {0, 1, 0})}},
        {"chunks hold fewer samples",
         {table("stts", {0, 1, 4, 1}), table("stsz", {0, 6, 4}), table("stsc", {0, 1, 1, 2, 1}), table("stco", {0, 1, 0})}},
        {"chunks hold more samples",
         {table("stts", {0, 1, 4, 1}), table("stsz", {0, 6, 4}), table("stsc", {0, 1, 1, 3, 1}), table("stco", {0, 2, 0, 9})}},
        {"chunk runs out of order",
         {table("stts", {0, 1, 4, 1}), table("stsz", {0, 6, 4}), table("stsc", {0, 2, 2, 2, 1, 1, 2, 1}),
          table("stco", {0, 2, 0, 9})}},
        {"count beyond the box", {table("stts", {0, 0x10000000, 1, 1})}},
        {"samples without chunks", {table("stts", {0, 1, 4, 1}), table("stsz", {0, 6, 4})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Box stbl = Box::container(fourCC("stbl"), c.boxes);
        SampleTableBuilder tables;
        QString error;
        EXPECT_FALSE(tables.importTables(stbl, 1, accept, error));
        // A refusal must also give its reason, not just return false.
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
} // namespace kb::QuickTime
