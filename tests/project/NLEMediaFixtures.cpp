/*
 * Makes small movie and WAV files whose headers state real lengths while their contents are
 * filler. Movies go through libavformat: the streams are described, the header is written, sound
 * and picture packets follow in time order, and the trailer ends the file. WAV headers are put
 * together byte by byte in a string, and the file is then stretched to its full length without
 * writing the samples. Both report failure through their return value, and a failed call can leave
 * a partial file behind.
 */
#include "NLEMediaFixtures.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>
#include <fstream>

#include <unistd.h>

namespace kb::test {

// A whole frame rate becomes a frame duration of 1/fps, and the zero at the end means no sound
// track.
bool writePlaceholderMovie(const std::filesystem::path& path, std::int64_t frames, int fps, int width, int height,
                           std::string* error, bool fragmented)
{
    return writePlaceholderMovie(path, PlaceholderMovie{frames, 1, fps, width, height, fragmented, 0}, error);
}

bool writePlaceholderMovie(const std::filesystem::path& path, const PlaceholderMovie& movie, std::string* error)
{
    // Returns false itself, so that a caller can store the reason and leave in one statement.
    const auto fail = [&](const char* what) {
        if (error)
            *error = what;
        return false;
    };
    constexpr int kSampleRate = 48000;
    constexpr int kSamplesPerPacket = 1024;
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, nullptr, "mov", path.c_str()) < 0 || !context)
        return fail("no mov muxer");
    const AVRational frame{movie.frameNum, movie.frameDen};
    AVStream* video = avformat_new_stream(context, nullptr);
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    video->codecpar->width = movie.width;
    video->codecpar->height = movie.height;
    // This is only a request: the muxer may choose another time base when the header is written.
    // Timestamps are therefore rescaled to the stream's value later instead of being used as frame
    // numbers.
    video->time_base = frame;
    AVStream* audio = nullptr;
    if (movie.audioSeconds > 0) {
        audio = avformat_new_stream(context, nullptr);
        audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        audio->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
        audio->codecpar->sample_rate = kSampleRate;
        av_channel_layout_default(&audio->codecpar->ch_layout, 2);
        // Two channels of two bytes each. The packet buffer below uses the same 4 bytes per sample
        // frame, so the two must change together.
        audio->codecpar->block_align = 4;
        audio->codecpar->bits_per_coded_sample = 16;
        audio->time_base = AVRational{1, kSampleRate};
    }
    // From here on a failure only clears the flag, and later steps are skipped, so that the
    // cleanup at the end is reached on every path.
    bool ok = avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    AVDictionary* options = nullptr;
    // With these flags the muxer starts with a header that lists no samples and cuts a fragment
    // only when told to, which the picture loop does.
    if (movie.fragmented)
        av_dict_set(&options, "movflags", "+frag_custom+empty_moov", 0);
    if (ok)
        ok = avformat_write_header(context, &options) >= 0;
    // The muxer leaves options it did not use in the dictionary, and after a failed open none were
    // used, so it is freed either way.
    av_dict_free(&options);

    std::array<std::uint8_t, 8> picture = {0xFF, 0xD8, 0xFF, 0xD9, 0, 0, 0, 0};
    std::vector<std::uint8_t> sound(kSamplesPerPacket * 4);
    // Rounds up to whole packets: 7.5 s is 360000 samples, or 351.6 packets, so 352 are written
    // and the track runs slightly over. Without sound the count is 0.
    const auto audioPackets = static_cast<std::int64_t>(std::ceil(movie.audioSeconds * kSampleRate / kSamplesPerPacket));
    // Whole frames per second for spacing the fragments: 30000/1001 gives 29. The minimum of 1
    // keeps the remainder below from dividing by zero when a frame lasts longer than a second.
    const std::int64_t framesPerSecond = std::max<std::int64_t>(1, movie.frameDen / movie.frameNum);
    AVPacket* packet = av_packet_alloc();
    std::int64_t a = 0; // the next sound packet
    // Sends packet number a and moves on to the next. The packet is shared with the pictures, so
    // every field is set anew. Callers check first that there is a sound stream.
    const auto writeSound = [&] {
        packet->data = sound.data();
        packet->size = static_cast<int>(sound.size());
        packet->pts = packet->dts = av_rescale_q(a * kSamplesPerPacket, AVRational{1, kSampleRate}, audio->time_base);
        packet->duration = av_rescale_q(kSamplesPerPacket, AVRational{1, kSampleRate}, audio->time_base);
        packet->flags = AV_PKT_FLAG_KEY;
        packet->stream_index = audio->index;
        ++a;
        return av_write_frame(context, packet) >= 0;
    };
    for (std::int64_t i = 0; ok && i < movie.frames; ++i) {
        // The sound up to this picture first, so that the packets come in time order.
        while (ok && audio && a < audioPackets && av_compare_ts(a * kSamplesPerPacket, AVRational{1, kSampleRate}, i, frame) <= 0)
            ok = writeSound();
        packet->data = picture.data();
        packet->size = static_cast<int>(picture.size());
        packet->pts = packet->dts = av_rescale_q(i, frame, video->time_base);
        packet->duration = av_rescale_q(1, frame, video->time_base);
        packet->flags = AV_PKT_FLAG_KEY;
        packet->stream_index = video->index;
        // The sound loop above may have failed, and its result must not be overwritten by a
        // picture that succeeds.
        ok = ok && av_write_frame(context, packet) >= 0;
        // At 25 fps this flushes after frames 25, 50 and so on; a shorter rest is left for the
        // trailer.
        if (ok && movie.fragmented && (i + 1) % framesPerSecond == 0)
            ok = av_write_frame(context, nullptr) >= 0; // flush one fragment per second
    }
    // Sound outlasting the picture: with 173 frames at 25 fps and 7.5 s of sound, 323 packets went
    // out with the pictures and 29 follow here.
    while (ok && audio && a < audioPackets)
        ok = writeSound();
    av_packet_free(&packet);
    // A trailer may only follow a header that was written successfully, which the flag guarantees.
    if (ok)
        ok = av_write_trailer(context) >= 0;
    // Freeing the context does not close the output file, so it is closed first.
    avio_closep(&context->pb);
    avformat_free_context(context);
    return ok || fail("the movie could not be written");
}

namespace {

// Low byte first, as WAV requires, whatever the machine's own order; bits above the sixteenth are
// dropped. The wider versions build on this one, so 48000 (0xBB80) as 32 bits becomes 80 BB 00 00.
void put16(std::string& out, std::uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void put64(std::string& out, std::uint64_t v)
{
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

} // namespace

bool writeSilentWav(const std::filesystem::path& path, std::int64_t frames, int sampleRate, int channels,
                    WavLayout layout)
{
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(3 * channels);
    // Computed in 64 bits, because long recordings exceed 4 GiB. Such lengths need the rf64
    // layout, as the plain header has only 32-bit size fields.
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(frames) * blockAlign;
    std::string header;
    const bool rf64 = layout == WavLayout::rf64;
    header += rf64 ? "RF64" : "RIFF";
    // Counts everything after the size field: 4 for the form type, 36 for the ds64 chunk if
    // present, 24 for the format chunk and 8 for the data chunk's header. An empty plain file
    // gives 36, in a file of 44 bytes.
    const std::uint64_t riffSize = 4 + (rf64 ? 36 : 0) + 24 + 8 + dataBytes;
    // In RF64 this filler value sends readers to the ds64 chunk for the real size; the data chunk
    // does the same.
    put32(header, rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(riffSize));
    header += "WAVE";
    if (rf64) {
        header += "ds64";
        // Three 64-bit values and one 32-bit count: 8 + 8 + 8 + 4.
        put32(header, 28);
        put64(header, riffSize);
        put64(header, dataBytes);
        put64(header, static_cast<std::uint64_t>(frames));
        put32(header, 0);
    }
    header += "fmt ";
    put32(header, 16);
    put16(header, 1);
    put16(header, static_cast<std::uint32_t>(channels));
    put32(header, static_cast<std::uint32_t>(sampleRate));
    put32(header, static_cast<std::uint32_t>(sampleRate) * blockAlign);
    put16(header, blockAlign);
    put16(header, 24);
    header += "data";
    put32(header, rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(dataBytes));
    {
        // The inner block closes the stream, so the header has reached the file before its length
        // is changed by path.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        if (!file.write(header.data(), static_cast<std::streamsize>(header.size())))
            return false;
    }
    // Growing a file this way fills it with zeros, which are silence in signed PCM. With zero
    // frames the length stays that of the header.
    return ::truncate(path.c_str(), static_cast<off_t>(header.size() + dataBytes)) == 0;
}

} // namespace kb::test
