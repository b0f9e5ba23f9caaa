#include "project/MediaDurations.h"

#include "project/quicktime/Box.h"
#include "project/quicktime/HeaderFields.h"
#include "project/quicktime/MovieFile.h"
#include "project/quicktime/TopLevelLayout.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb::MediaDurations {

namespace {

class ReadOnlyFile {
public:
    // Non-blocking, so that a FIFO in the file's place cannot stall the open.
    explicit ReadOnlyFile(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
    {
    }
    ~ReadOnlyFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    std::optional<std::uint64_t> size() const
    {
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
            return std::nullopt;
        return static_cast<std::uint64_t>(info.st_size);
    }

    // Reads exactly `count` bytes at `offset`.
    bool read(std::uint64_t offset, void* bytes, std::size_t count) const
    {
        auto* out = static_cast<unsigned char*>(bytes);
        while (count > 0) {
            const ssize_t n = ::pread(fd_, out, count, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            out += n;
            offset += static_cast<std::uint64_t>(n);
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint64_t le64(const unsigned char* p)
{
    return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32;
}

std::uint16_t le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

} // namespace

namespace {

// A positive length, else none.
std::optional<MovieLength> positive(std::int64_t ticks, std::int64_t timescale)
{
    if (ticks > 0 && timescale > 0)
        return MovieLength{ticks, timescale};
    return std::nullopt;
}

// One box inside a header, found by its 16-byte head: its type and its body's extent.
struct InnerBox {
    QuickTime::FourCC type = 0;
    std::uint64_t body = 0;
    std::uint64_t end = 0;
};

// Boxes inside headers that are this large are not what this reader looks for.
constexpr std::uint64_t kMaxSmallBoxBytes = 4096;

// Calls `visit` with each box in [begin, end) until it returns true; false on a read or
// size error. Reads 16 bytes per box.
template <typename Visit>
bool forEachBox(const QuickTime::MovieFile& file, std::uint64_t begin, std::uint64_t end, Visit visit)
{
    using namespace QuickTime;
    QString error;
    for (std::uint64_t position = begin; position + 8 <= end;) {
        const std::uint64_t left = end - position;
        std::array<std::uint8_t, 16> head{};
        const auto headLength = static_cast<std::size_t>(std::min<std::uint64_t>(left, head.size()));
        if (!file.read(position, std::span(head).first(headLength), error))
            return false;
        const auto box = readBoxHeader(std::span(head).first(headLength), left, error);
        if (!box)
            return false;
        if (visit(InnerBox{box->type, position + box->headerSize, position + box->size}))
            return true;
        position += box->size;
    }
    return true;
}

// The body of a small box, or none.
std::optional<QuickTime::Box> smallLeaf(const QuickTime::MovieFile& file, const InnerBox& box)
{
    if (box.end - box.body > kMaxSmallBoxBytes)
        return std::nullopt;
    std::vector<std::uint8_t> body(static_cast<std::size_t>(box.end - box.body));
    QString error;
    if (!file.read(box.body, body, error))
        return std::nullopt;
    return QuickTime::Box::leaf(box.type, std::move(body));
}

// The media duration of one track's 'mdia' when its handler is video; none otherwise.
std::optional<MovieLength> videoMediaLength(const QuickTime::MovieFile& file, const InnerBox& mdia)
{
    using namespace QuickTime;
    std::optional<MediaHeader> header;
    std::optional<FourCC> handler;
    forEachBox(file, mdia.body, mdia.end, [&](const InnerBox& box) {
        if (box.type == fourCC("mdhd"))
            if (const auto leaf = smallLeaf(file, box))
                header = readMediaHeader(*leaf);
        if (box.type == fourCC("hdlr"))
            if (const auto leaf = smallLeaf(file, box))
                handler = readHandlerType(*leaf);
        return header && handler;
    });
    constexpr auto kMaxTicks = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!header || handler != fourCC("vide") || header->duration > kMaxTicks)
        return std::nullopt;
    return MovieLength{static_cast<std::int64_t>(header->duration), static_cast<std::int64_t>(header->timescale)};
}

// The first video track's media length as its header states it: a few small reads,
// whatever the length of the movie (the sample tables are skipped). None for a movie
// whose headers state none (a fragmented movie) or that has no video track.
std::optional<MovieLength> headerLength(const std::filesystem::path& path)
{
    using namespace QuickTime;
    MovieFile file;
    QString error;
    if (!file.open(QString::fromStdString(path.native()), MovieFile::Mode::ReadOnly, error))
        return std::nullopt;
    const auto layout = TopLevelLayout::scan(file, error);
    if (!layout)
        return std::nullopt;
    const auto headers = layout->ofType(fourCC("moov"));
    if (headers.empty())
        return std::nullopt;
    const TopLevelBox& moov = *headers.front();
    std::optional<MovieLength> video;
    forEachBox(file, moov.bodyOffset(), moov.end(), [&](const InnerBox& trak) {
        if (trak.type != fourCC("trak"))
            return false;
        forEachBox(file, trak.body, trak.end, [&](const InnerBox& mdia) {
            if (mdia.type != fourCC("mdia"))
                return false;
            video = videoMediaLength(file, mdia);
            return true;
        });
        return video.has_value();
    });
    if (!video)
        return std::nullopt;
    return positive(video->ticks, video->timescale);
}

// The video stream's duration as libavformat's QuickTime demuxer finds it, which also
// knows fragmented movies. It builds the index of every sample, so it is the slower way.
std::optional<MovieLength> demuxerLength(const std::filesystem::path& path)
{
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* context = nullptr;
    // The "file:" prefix keeps a colon in the path from naming another protocol, and the
    // QuickTime demuxer is the only one tried: the studio writes QuickTime movies, and a
    // file must not pick a demuxer that opens further files (playlists, concat lists).
    const std::string url = "file:" + path.native();
    const AVInputFormat* quickTime = av_find_input_format("mov");
    if (!quickTime)
        return std::nullopt;
    const int opened = avformat_open_input(&context, url.c_str(), quickTime, &options);
    av_dict_free(&options);
    if (opened < 0)
        return std::nullopt;

    std::optional<MovieLength> length;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        const AVRational base = stream->time_base;
        if (stream->duration != AV_NOPTS_VALUE && base.num > 0 && base.den > 0
            && stream->duration <= std::numeric_limits<std::int64_t>::max() / base.num)
            length = positive(stream->duration * base.num, base.den);
        break;
    }
    avformat_close_input(&context);
    return length;
}

} // namespace

std::optional<MovieLength> movieLength(const std::filesystem::path& path)
{
    if (const auto length = headerLength(path))
        return length;
    // Only regular files reach the demuxer, whose open would wait on a FIFO.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    return demuxerLength(path);
}

std::optional<AudioLength> wavLength(const std::filesystem::path& path)
{
    const ReadOnlyFile file(path);
    if (!file.isOpen())
        return std::nullopt;
    const auto fileSize = file.size();
    unsigned char head[12];
    if (!fileSize || !file.read(0, head, sizeof head))
        return std::nullopt;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
    if ((std::memcmp(head, "RIFF", 4) != 0 && !rf64) || std::memcmp(head + 8, "WAVE", 4) != 0)
        return std::nullopt;

    std::optional<std::uint64_t> ds64DataSize;
    std::uint32_t sampleRate = 0;
    std::uint16_t blockAlign = 0;
    bool haveFormat = false;
    std::uint64_t offset = 12;
    // Chunks before the data are few (JUNK/ds64, fmt, perhaps bext or LIST); the bound
    // only stops a damaged file from walking on for long.
    for (int chunk = 0; chunk < 4096 && offset + 8 <= *fileSize; ++chunk) {
        unsigned char header[8];
        if (!file.read(offset, header, sizeof header))
            return std::nullopt;
        const std::uint64_t size = le32(header + 4);
        const std::uint64_t body = offset + 8;
        if (std::memcmp(header, "ds64", 4) == 0 && rf64 && size >= 24) {
            unsigned char ds64[24];
            if (!file.read(body, ds64, sizeof ds64))
                return std::nullopt;
            ds64DataSize = le64(ds64 + 8);
        } else if (std::memcmp(header, "fmt ", 4) == 0 && size >= 16) {
            unsigned char format[16];
            if (!file.read(body, format, sizeof format))
                return std::nullopt;
            sampleRate = le32(format + 4);
            blockAlign = le16(format + 12);
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!haveFormat || sampleRate == 0 || blockAlign == 0)
                return std::nullopt;
            std::uint64_t dataSize = size;
            if (rf64 && size == 0xFFFFFFFFu && ds64DataSize)
                dataSize = *ds64DataSize;
            dataSize = std::min(dataSize, *fileSize - body);
            return AudioLength{static_cast<std::int64_t>(dataSize / blockAlign), static_cast<double>(sampleRate)};
        }
        offset = body + size + (size & 1);
    }
    return std::nullopt;
}

} // namespace kb::MediaDurations
