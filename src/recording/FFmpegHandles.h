#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <QString>

#include <memory>

// Owning handles for the FFmpeg objects the movie sink and the session player's movie
// reading use, so that every exit path frees them exactly once. For the FFmpeg code of
// the recording and playback areas only.
namespace kb::ffmpeg {

struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SwsContextDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
// Frees an output context whose I/O the caller owns (AVFMT_FLAG_CUSTOM_IO).
struct OutputContextDeleter {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};

// Closes an input context opened with avformat_open_input().
struct InputContextDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;
using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;

// FFmpeg's text for an AVERROR code.
inline QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0)
        return QStringLiteral("FFmpeg error %1").arg(code);
    return QString::fromUtf8(text);
}

// A four-character code as FFmpeg stores it (first character in the low byte).
constexpr unsigned int fourCC(const char (&code)[5])
{
    return static_cast<unsigned char>(code[0]) | static_cast<unsigned int>(static_cast<unsigned char>(code[1])) << 8
           | static_cast<unsigned int>(static_cast<unsigned char>(code[2])) << 16
           | static_cast<unsigned int>(static_cast<unsigned char>(code[3])) << 24;
}

} // namespace kb::ffmpeg
