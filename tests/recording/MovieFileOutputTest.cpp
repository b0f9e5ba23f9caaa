#include "recording/MovieFileOutput.h"

#include "support/TestSupport.h"

extern "C" {
#include <libavformat/avio.h>
}

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kb {
namespace {

// The bytes a file should hold, written the way the muxer writes through the output.
class ModelFile {
public:
    explicit ModelFile(AVIOContext* context)
        : context_(context)
    {
    }
    void write(const std::vector<std::uint8_t>& bytes)
    {
        avio_write(context_, bytes.data(), static_cast<int>(bytes.size()));
        put(bytes);
    }
    void writeBigEndian32(std::uint32_t value)
    {
        avio_wb32(context_, value);
        put({std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)});
    }
    void seek(std::int64_t offset)
    {
        avio_seek(context_, offset, SEEK_SET);
        position_ = offset;
    }
    std::int64_t position() const { return position_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    void put(const std::vector<std::uint8_t>& bytes)
    {
        if (bytes_.size() < static_cast<std::size_t>(position_) + bytes.size())
            bytes_.resize(static_cast<std::size_t>(position_) + bytes.size());
        std::memcpy(bytes_.data() + position_, bytes.data(), bytes.size());
        position_ += static_cast<std::int64_t>(bytes.size());
    }

    AVIOContext* context_;
    std::int64_t position_ = 0;
    std::vector<std::uint8_t> bytes_;
};

std::vector<std::uint8_t> patternBytes(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 31 + (i >> 12));
    return bytes;
}

// A fragment as the muxer writes it: boxes whose sizes are patched after a seek back
// (each patch reaches the output as a write of its own), then the media in one write
// larger than a piece of the disk queue. Every byte must land at its place, and the
// copies waiting for the disk must cost only the bytes they hold and go once written:
// copies of whole pieces for patches of four bytes, or copies kept for later, would hold
// far more than a fragment.
TEST(MovieFileOutputTest, PatchesAndMediaLandInPlaceAndNoCopyOutlivesItsWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("movie.mov"));
    MovieFileOutput output;
    ASSERT_FALSE(output.open(path));
    ModelFile model(output.context());

    constexpr int kFragments = 3;
    constexpr int kBoxesPerFragment = 200;
    const std::size_t mediaBytes = MovieFileOutput::kChunkBytes * 2 + 12345;
    for (int fragment = 0; fragment < kFragments; ++fragment) {
        for (int box = 0; box < kBoxesPerFragment; ++box) {
            const std::int64_t start = model.position();
            model.writeBigEndian32(0); // the size, not known yet
            model.write(patternBytes(24 + std::size_t(box % 7), std::uint8_t(box)));
            const std::int64_t end = model.position();
            model.seek(start);
            model.writeBigEndian32(static_cast<std::uint32_t>(end - start));
            model.seek(end);
        }
        model.write(patternBytes(mediaBytes, std::uint8_t(fragment)));
        output.mark(fragment + 1);
    }
    const std::size_t handedOver = model.bytes().size() + std::size_t(kFragments * kBoxesPerFragment) * 4;

    ASSERT_TRUE(test::waitUntil([&] { return output.lastHeldMark() == kFragments; }));
    EXPECT_EQ(output.queuedBytes(), 0u);
    EXPECT_LE(output.peakQueuedBytes(), handedOver);
    EXPECT_GE(output.peakQueuedBytes(), MovieFileOutput::kChunkBytes); // the media went as whole pieces
    ASSERT_FALSE(output.close());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    ASSERT_EQ(static_cast<std::size_t>(written.size()), model.bytes().size());
    EXPECT_EQ(std::memcmp(written.constData(), model.bytes().data(), model.bytes().size()), 0);
}

} // namespace
} // namespace kb
