/*
 * Checks the reading, editing and writing of QuickTime boxes on small hand-made byte strings. A
 * header is validated first, against the space it lies in; the tree parser then descends only into
 * the box types it is told are containers and keeps other payloads as raw bytes, so writing the
 * tree gives back the input. The duration setters work on such raw payloads and may make them
 * longer. Failures are reported through return values and an error text, or through the reader's
 * sticky state.
 */
#include "project/quicktime/Box.h"
#include "project/quicktime/ByteReader.h"
#include "project/quicktime/HeaderFields.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <array>

namespace kb::QuickTime {
namespace {

// The spaces in the literals only group the fields; QByteArray::fromHex skips them.
std::vector<std::uint8_t> hex(const char* text)
{
    const QByteArray bytes = QByteArray::fromHex(text);
    return {bytes.begin(), bytes.end()};
}

TEST(BoxTest, HeadersAreCheckedAgainstTheSpaceTheyLieIn)
{
    struct Case {
        const char* name;
        const char* bytes;
        // Space the box may occupy, given apart from the bytes, so the 4 GiB case needs only a
        // 16-byte header in memory.
        std::uint64_t available;
        bool valid;
        std::uint64_t size;
        std::uint32_t headerSize;
        // Tells data that ends too early from a size that is wrong in itself: 100 bytes claimed in
        // a space of 50 is cut off, a size of 5 is not, since it cannot even hold the 8-byte
        // header.
        bool cutOff;
    };
    const Case cases[] = {
        {"32-bit size", "00000010 66726565", 100, true, 16, 8, false},
        {"size 0 runs to the end", "00000000 6d646174", 100, true, 100, 8, false},
        {"64-bit size", "00000001 6d646174 0000000000000020", 40, true, 32, 16, false},
        {"64-bit size beyond 4 GiB", "00000001 6d646174 0000000100000000", 0x100000000ull, true, 0x100000000ull, 16, false},
        {"64-bit size below its header", "00000001 6d646174 0000000000000008", 40, false, 0, 0, false},
        {"size below a header", "00000005 66726565", 100, false, 0, 0, false},
        {"size beyond the space", "00000064 6d6f6f66", 50, false, 0, 0, true},
        {"header cut off", "000000", 3, false, 0, 0, true},
        {"64-bit header cut off", "00000001 6d646174 0000", 12, false, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        bool cutOff = false;
        const auto bytes = hex(c.bytes);
        const auto header = readBoxHeader(bytes, c.available, error, &cutOff);
        ASSERT_EQ(header.has_value(), c.valid) << qPrintable(error);
        if (header) {
            EXPECT_EQ(header->size, c.size);
            EXPECT_EQ(header->headerSize, c.headerSize);
        } else {
            EXPECT_FALSE(error.isEmpty());
            EXPECT_EQ(cutOff, c.cutOff);
        }
    }
}

TEST(BoxTest, TreeKeepsEveryByteAndWritesItBack)
{
    // moov { mvhd(4 bytes), trak { tkhd(2 bytes) , 4-byte terminator }, udta(opaque) }
    const auto body = hex("0000000c 6d766864 01020304"
                          "00000016 7472616b 0000000a 746b6864 aabb 00000000"
                          "00000010 75647461 00000008 6d657461");
    QString error;
    // Only 'trak' is listed, so 'udta' must stay a leaf although its payload looks like a child
    // box.
    const std::array containers = {fourCC("trak")};
    const auto moov = parseBox(fourCC("moov"), body, containers, error);
    ASSERT_TRUE(moov) << qPrintable(error);
    ASSERT_EQ(moov->children.size(), 3u);
    EXPECT_EQ(moov->children[0].payload, hex("01020304"));
    const Box* trak = moov->child(fourCC("trak"));
    ASSERT_TRUE(trak && trak->isContainer);
    EXPECT_EQ(trak->child(fourCC("tkhd"))->payload, hex("aabb"));
    // Four bytes are too few for another header, so they are kept as the trailer; without it the
    // written box would be 4 bytes short.
    EXPECT_EQ(trak->trailer, hex("00000000"));
    EXPECT_FALSE(moov->child(fourCC("udta"))->isContainer);

    ByteWriter w;
    moov->writeTo(w);
    ASSERT_TRUE(w.ok());
    // 0x3a = 58: the 8-byte header plus children of 12, 22 and 16 bytes.
    std::vector<std::uint8_t> expected = hex("0000003a 6d6f6f76");
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(w.data(), expected);
    EXPECT_EQ(moov->size(), expected.size());
}

TEST(BoxTest, MalformedTreesFail)
{
    const std::array containers = {fourCC("trak")};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> body;
    };
    std::vector<std::uint8_t> deep;
    // Counts down so that the outermost box comes first: sizes run from 320 to 8, and each box
    // holds exactly the rest of the bytes.
    for (int i = 40; i > 0; --i) {
        // Forty nested 'trak' boxes, each 8 bytes larger than the one inside.
        const std::uint32_t size = std::uint32_t(8 * i);
        std::vector<std::uint8_t> head = {std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8),
                                          std::uint8_t(size), 't', 'r', 'a', 'k'};
        deep.insert(deep.end(), head.begin(), head.end());
    }
    // In the first case 'trak' claims 20 bytes but the body has 17. In the second 'trak' fits its
    // 16 bytes, and its child's size of 4 is below a header's 8.
    const Case cases[] = {
        {"child runs past its parent", hex("00000014 7472616b 00000010 746b6864 00")},
        {"child smaller than a header", hex("00000010 7472616b 00000004 746b6864")},
        {"nesting too deep", deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(parseBox(fourCC("moov"), c.body, containers, error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(BoxTest, ByteReaderNeverReadsPastItsBytes)
{
    const auto bytes = hex("0102030405");
    ByteReader r(bytes);
    EXPECT_EQ(r.u32(), 0x01020304u);
    // A failed read takes nothing and returns 0, and the failure lasts: the u8 below also gives 0,
    // though one byte was never read, and `remaining` reports none. Callers can therefore read
    // several fields and check `ok` once.
    EXPECT_EQ(r.u16(), 0u); // one byte left: fails
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0u);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_TRUE(r.bytes(1).empty());
}

// Durations beyond 32 bits turn version 0 headers into version 1, keeping the rest.
TEST(BoxTest, LongDurationsWidenHeadersToVersionOne)
{
    std::vector<std::uint8_t> mvhd(100, 0);
    // Fields are big-endian, so 0x10 in the last of the four bytes is a timescale of 16.
    mvhd[15] = 0x10;                       // timescale 4096... at bytes 12..15
    mvhd[12] = 0;
    mvhd[19] = 7;                          // duration 7
    for (std::size_t i = 20; i < 96; ++i)  // rate, volume, matrix ... kept
        mvhd[i] = std::uint8_t(i);
    mvhd[99] = 3;                          // next track id
    Box movie = Box::leaf(fourCC("mvhd"), mvhd);
    // 0x123456789 needs 33 bits. Version 1 widens both times and the duration from 4 to 8 bytes,
    // so the payload grows by 12, from 100 to 112.
    ASSERT_TRUE(setMovieDuration(movie, 0x123456789ull));
    EXPECT_EQ(movie.payload[0], 1);
    EXPECT_EQ(movie.payload.size(), 112u);
    const auto header = readMovieHeader(movie);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->timescale, 0x10u);
    EXPECT_EQ(header->duration, 0x123456789ull);
    EXPECT_EQ(header->nextTrackId, 3u);
    // Everything after the duration moves by those 12 bytes, from offset 20 to 32, with its
    // content unchanged.
    EXPECT_TRUE(std::equal(mvhd.begin() + 20, mvhd.begin() + 96, movie.payload.begin() + 32));

    std::vector<std::uint8_t> tkhd(84, 0);
    tkhd[3] = 3;   // flags
    tkhd[15] = 9;  // track id
    tkhd[83] = 42; // height
    Box track = Box::leaf(fourCC("tkhd"), tkhd);
    // The smallest duration that no longer fits in 32 bits.
    ASSERT_TRUE(setTrackDuration(track, 0x100000000ull));
    const auto trackHeader = readTrackHeader(track);
    ASSERT_TRUE(trackHeader);
    EXPECT_EQ(trackHeader->trackId, 9u);
    EXPECT_EQ(trackHeader->flags, 3u);
    EXPECT_EQ(trackHeader->duration, 0x100000000ull);
    EXPECT_EQ(track.payload.size(), 96u);
    // The last byte is still the last, so the tail moved with the 12 added bytes.
    EXPECT_EQ(track.payload.back(), 42);

    std::vector<std::uint8_t> mdhd(24, 0);
    mdhd[14] = 0xBB; // timescale 48000
    mdhd[15] = 0x80;
    mdhd[20] = 0x55; // language
    Box media = Box::leaf(fourCC("mdhd"), mdhd);
    // Widening happens only when needed; the second call then widens the same box, from a header
    // that already holds a duration of 5.
    ASSERT_TRUE(setMediaDuration(media, 5)); // fits: stays version 0
    EXPECT_EQ(media.payload.size(), 24u);
    ASSERT_TRUE(setMediaDuration(media, 1ull << 40));
    const auto mediaHeader = readMediaHeader(media);
    EXPECT_EQ(mediaHeader->timescale, 48000u);
    EXPECT_EQ(mediaHeader->duration, 1ull << 40);
    // The language moved from offset 20 to 32.
    EXPECT_EQ(media.payload[32], 0x55);

    // Too short for a version 0 header: the reader and the setter both refuse it.
    Box truncated = Box::leaf(fourCC("mvhd"), std::vector<std::uint8_t>(50, 0));
    EXPECT_FALSE(readMovieHeader(truncated));
    EXPECT_FALSE(setMovieDuration(truncated, 1));
}

} // namespace
} // namespace kb::QuickTime
