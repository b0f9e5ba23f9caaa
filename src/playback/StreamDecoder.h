#pragma once

#include "recording/FFmpegHandles.h"

#include <QString>

#include <memory>

namespace kb {

// The decoder of one stream of a movie: packets in, frames out, in FFmpeg's send and
// receive rhythm. Pictures are decoded with `threads` frame threads (1: on the calling
// thread alone), which keeps a movie playing at its rate on a machine whose single core
// would not keep up, at the price of that many frames of delay.
//
// Used on one thread at a time.
class StreamDecoder {
public:
    // Gives the reason (English) when no decoder for the stream can be opened.
    static std::unique_ptr<StreamDecoder> open(const AVStream& stream, int threads, QString* error);

    // A packet to decode; null: the end of the stream (then receive() drains the decoder).
    // 0, AVERROR(EAGAIN) when frames must be received first, or an error.
    int send(const AVPacket* packet);
    // The next frame into `frame`: 0, AVERROR(EAGAIN) when it needs packets, AVERROR_EOF
    // once drained, or an error.
    int receive(AVFrame& frame);
    // Forgets everything sent (after a seek, or after the end to decode again).
    void flush();

    const AVCodecContext& context() const { return *context_; }

private:
    explicit StreamDecoder(ffmpeg::CodecContextPtr context);

    ffmpeg::CodecContextPtr context_;
};

} // namespace kb
