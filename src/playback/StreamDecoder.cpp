/*
 * Sets up an FFmpeg decoder for one stream and passes packets and frames through it. open() is the
 * only way to get an object, so each one holds an opened context; send(), receive() and flush()
 * then hand FFmpeg's behaviour and return codes on unchanged.
 */
#include "playback/StreamDecoder.h"

#include <algorithm>

namespace kb {

StreamDecoder::StreamDecoder(ffmpeg::CodecContextPtr context)
    : context_(std::move(context))
{
}

std::unique_ptr<StreamDecoder> StreamDecoder::open(const AVStream& stream, int threads, QString* error)
{
    const auto fail = [&](const QString& reason) -> std::unique_ptr<StreamDecoder> {
        if (error)
            *error = reason;
        return nullptr;
    };
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec)
        return fail(QStringLiteral("No decoder for the movie's %1 stream (%2).")
                        .arg(QString::fromLatin1(av_get_media_type_string(stream.codecpar->codec_type)),
                             QString::fromLatin1(avcodec_get_name(stream.codecpar->codec_id))));
    ffmpeg::CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
        return fail(QStringLiteral("Out of memory for a decoder."));
    const int copied = avcodec_parameters_to_context(context.get(), stream.codecpar);
    if (copied < 0)
        return fail(ffmpeg::errorText(copied));
    // The time base and the thread settings have to be in place before avcodec_open2(), which
    // reads them.
    context->pkt_timebase = stream.time_base;
    if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        // FFmpeg takes 0 as a request to choose the number of threads itself, so the count is kept
        // at 1 or more.
        context->thread_count = std::max(threads, 1);
        context->thread_type = FF_THREAD_FRAME;
    }
    const int opened = avcodec_open2(context.get(), codec, nullptr);
    if (opened < 0)
        return fail(QStringLiteral("The %1 decoder could not be opened: %2")
                        .arg(QString::fromLatin1(codec->name), ffmpeg::errorText(opened)));
    return std::unique_ptr<StreamDecoder>(new StreamDecoder(std::move(context)));
}

int StreamDecoder::send(const AVPacket* packet)
{
    return avcodec_send_packet(context_.get(), packet);
}

int StreamDecoder::receive(AVFrame& frame)
{
    return avcodec_receive_frame(context_.get(), &frame);
}

void StreamDecoder::flush()
{
    // After a null packet FFmpeg refuses further packets with AVERROR_EOF until this call; the
    // context stays open.
    avcodec_flush_buffers(context_.get());
}

} // namespace kb
