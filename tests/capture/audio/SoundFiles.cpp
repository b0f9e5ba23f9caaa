/*
 * Writes small audio test files whose samples come from a callback given a frame and a channel.
 * The WAV writer builds its header by hand and then writes the PCM data in blocks; the compressed
 * writer pushes planar float frames through an FFmpeg encoder and muxer. The first asks for
 * samples frame by frame, the second channel by channel within each encoder frame, so a callback
 * should depend on its arguments alone and not on the order of calls. A failing step returns false
 * and may leave a partial file behind.
 */
#include "SoundFiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <QFile>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace kb::test {
namespace {

// Lowest byte first, as WAV fields need whatever the host's byte order: 48000 (0xBB80) in two
// bytes becomes 80 BB. Bits above the requested width are dropped.
void putLittleEndian(QByteArray& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

} // namespace

SampleFunction sine(double hz, double sampleRate, float amplitude)
{
    // Captures by value, as the function outlives this call. The phase comes from the absolute
    // frame number, so the wave runs on without a seam across block borders.
    return [=](std::int64_t frame, int) {
        return amplitude * float(std::sin(2 * std::numbers::pi * hz * double(frame) / sampleRate));
    };
}

bool writeWav(const QString& path, int sampleRate, int channels, std::int64_t frames, const SampleFunction& sample,
              int bitsPerSample)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const int bytes = bitsPerSample / 8;
    // The size fields in the header are 32 bits wide, so frames × channels × bytes has to fit in
    // them.
    const auto dataBytes = std::uint32_t(frames * channels * bytes);
    QByteArray header;
    header.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: the header's 44 bytes minus 8 gives 36.
    putLittleEndian(header, 36 + dataBytes, 4);
    header.append("WAVEfmt ");
    putLittleEndian(header, 16, 4);
    putLittleEndian(header, 1, 2); // PCM
    putLittleEndian(header, std::uint32_t(channels), 2);
    putLittleEndian(header, std::uint32_t(sampleRate), 4);
    putLittleEndian(header, std::uint32_t(sampleRate * channels * bytes), 4);
    putLittleEndian(header, std::uint32_t(channels * bytes), 2);
    putLittleEndian(header, std::uint32_t(bitsPerSample), 2);
    header.append("data");
    putLittleEndian(header, dataBytes, 4);
    if (file.write(header) != header.size())
        return false;
    QByteArray block;
    // Bounds the memory used for long files: 1,800,000 frames go out in 28 blocks.
    constexpr std::int64_t kBlockFrames = 65536;
    for (std::int64_t start = 0; start < frames; start += kBlockFrames) {
        block.clear();
        for (std::int64_t f = start; f < std::min(frames, start + kBlockFrames); ++f) {
            for (int c = 0; c < channels; ++c) {
                // Without the clamp a sample beyond full scale would wrap round to the opposite
                // sign in the integer conversion.
                const float v = std::clamp(sample(f, c), -1.0f, 1.0f);
                // 8-bit WAV samples are unsigned around 128, so −1, 0 and 1 become 1, 128 and 255.
                // 16-bit samples are signed, and the cast through uint16_t keeps their bit
                // pattern.
                if (bytes == 1)
                    block.append(char(std::lround(v * 127.0f) + 128));
                else
                    putLittleEndian(block, std::uint32_t(std::uint16_t(std::int16_t(std::lround(v * 32767.0f)))), 2);
            }
        }
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

bool writeCompressed(const QString& path, const char* format, int sampleRate, int channels, std::int64_t frames,
                     const SampleFunction& sample)
{
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext* rawOutput = nullptr;
    if (avformat_alloc_output_context2(&rawOutput, nullptr, format, name.constData()) < 0)
        return false;
    // Freeing the context does not close its file, so that comes first; `pb` is still null when an
    // earlier step failed.
    const auto closeOutput = [](AVFormatContext* c) {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    };
    std::unique_ptr<AVFormatContext, decltype(closeOutput)> output(rawOutput, closeOutput);
    const AVCodec* codec = avcodec_find_encoder(output->oformat->audio_codec);
    if (!codec)
        return false;
    const auto freeCodec = [](AVCodecContext* c) { avcodec_free_context(&c); };
    std::unique_ptr<AVCodecContext, decltype(freeCodec)> encoder(avcodec_alloc_context3(codec), freeCodec);
    encoder->sample_rate = sampleRate;
    av_channel_layout_default(&encoder->ch_layout, channels);
    // One plane per channel, which the fill loop below relies on when it writes through `data[c]`.
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->bit_rate = 128000 * channels;
    encoder->time_base = AVRational{1, sampleRate};
    AVStream* stream = avformat_new_stream(output.get(), nullptr);
    if (!stream || avcodec_open2(encoder.get(), codec, nullptr) < 0
        || avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0)
        return false;
    stream->time_base = encoder->time_base;
    if (avio_open(&output->pb, name.constData(), AVIO_FLAG_WRITE) < 0
        || avformat_write_header(output.get(), nullptr) < 0)
        return false;

    const auto freeFrame = [](AVFrame* f) { av_frame_free(&f); };
    const auto freePacket = [](AVPacket* p) { av_packet_free(&p); };
    std::unique_ptr<AVFrame, decltype(freeFrame)> frame(av_frame_alloc(), freeFrame);
    std::unique_ptr<AVPacket, decltype(freePacket)> packet(av_packet_alloc(), freePacket);
    // Stops when the encoder wants more input or has been flushed empty. The muxer may have
    // changed the stream's time base when writing the header, hence the rescaling.
    const auto drain = [&] {
        while (avcodec_receive_packet(encoder.get(), packet.get()) == 0) {
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(output.get(), packet.get());
        }
    };
    // A frame size of 0 means the encoder takes any length. With 1152, a 44100-frame file takes 39
    // rounds, the last with 324 frames.
    const int step = encoder->frame_size > 0 ? encoder->frame_size : 1024;
    for (std::int64_t start = 0; start < frames; start += step) {
        // Length, format and layout must be set before the buffer is allocated, and again in each
        // round, because the unref below clears them.
        frame->nb_samples = int(std::min<std::int64_t>(step, frames - start));
        frame->format = encoder->sample_fmt;
        frame->sample_rate = sampleRate;
        av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            return false;
        for (int c = 0; c < channels; ++c) {
            auto* data = reinterpret_cast<float*>(frame->data[c]);
            for (int i = 0; i < frame->nb_samples; ++i)
                data[i] = sample(start + i, c);
        }
        frame->pts = start;
        if (avcodec_send_frame(encoder.get(), frame.get()) < 0)
            return false;
        av_frame_unref(frame.get());
        drain();
    }
    // A null frame flushes the encoder; without it the samples it still holds back would be
    // missing from the end.
    avcodec_send_frame(encoder.get(), nullptr);
    drain();
    return av_write_trailer(output.get()) == 0;
}

} // namespace kb::test
