/*
 * Makes test movies by driving FFmpeg's libraries directly: it paints moving pictures, computes a
 * 440 Hz tone, encodes both and hands the packets to the mov muxer. writeMovie() uses a new Muxer
 * for each file, whose run() opens the streams, writes the header and then alternates one picture
 * with the sound due before that picture ends. It writes with av_write_frame(), which doesn't
 * interleave, so the order of these calls is the order the muxer sees. With frag_custom, run()
 * also decides where fragments end.
 */
#include "MovieFixture.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <memory>

namespace kb::test {
namespace {

// FFmpeg's free functions take the address of a pointer and set it to null. Here that is the
// deleter's own copy.
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

QString averror(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Good for one run() only, since the context, the streams and the time shift are set up once and
// never reset.
class Muxer {
public:
    // Also cleans up after a run() that failed half-way. The output file has to be closed first,
    // because the context holds the only pointer to it. No trailer is written here.
    ~Muxer()
    {
        if (context_) {
            if (context_->pb)
                avio_closep(&context_->pb);
            avformat_free_context(context_);
        }
    }

    bool run(const QString& path, const MovieSpec& spec, QString& error)
    {
        spec_ = spec;
        av_log_set_level(AV_LOG_ERROR);
        const QByteArray file = QFile::encodeName(path);
        int rc = avformat_alloc_output_context2(&context_, nullptr, "mov", file.constData());
        if (rc < 0)
            return fail(error, "output", rc);
        // Video goes first and so becomes stream 0. Both streams have to exist before the header
        // is written.
        if ((spec.video && !openVideo(error)) || (spec.audio && !openAudio(error)))
            return false;
        if ((rc = avio_open(&context_->pb, file.constData(), AVIO_FLAG_WRITE)) < 0)
            return fail(error, "open", rc);
        AVDictionary* options = nullptr;
        if (!spec.movflags.empty())
            av_dict_set(&options, "movflags", spec.movflags.c_str(), 0);
        rc = avformat_write_header(context_, &options);
        // Writing the header leaves the options it did not recognise in the dictionary, which
        // still has to be freed.
        av_dict_free(&options);
        if (rc < 0)
            return fail(error, "header", rc);

        // Only this flag leaves the cutting to the caller; with frag_keyframe, for one, the muxer
        // cuts by itself.
        const bool custom = spec.movflags.find("frag_custom") != std::string::npos;
        const double fps = double(spec.fpsNum) / spec.fpsDen;
        const std::int64_t frames = spec.video ? std::llround(spec.seconds * fps) : 0;
        const std::int64_t samples = std::llround(spec.seconds * spec.sampleRate);
        double nextFlush = spec.fragmentSeconds;
        std::int64_t audioPosition = 0;
        // Without video each step is one sound block, rounded up: 1500 samples in blocks of 700
        // give (1500 + 699) / 700 = 3 steps, the last one short.
        const std::int64_t steps = spec.video ? frames : (samples + spec.audioFramesPerPacket - 1) / spec.audioFramesPerPacket;
        for (std::int64_t i = 0; i < steps; ++i) {
            const double now = spec.video ? double(i) / fps : double(i * spec.audioFramesPerPacket) / spec.sampleRate;
            // Comes before picture i is written, so that this picture opens the new fragment. The
            // small tolerance keeps a rounding error from delaying the cut by a whole picture.
            if (custom && now >= nextFlush - 1e-9) {
                // A null packet asks the muxer to write out what it has gathered, here as one
                // fragment.
                if ((rc = av_write_frame(context_, nullptr)) < 0)
                    return fail(error, "flush", rc);
                nextFlush += spec.fragmentSeconds;
            }
            if (spec.video && !writeVideoFrame(i, error))
                return false;
            // Sound is written as long as its block starts before this picture ends. Without video
            // the tiny margin lets through just the block that starts now.
            const double until = spec.video ? double(i + 1) / fps : now + 1e-9;
            // The delay counts in samples: 0.5 s at 48000 Hz is 24000, so the first block waits
            // for the picture that is on screen at 0.5 s.
            const std::int64_t delay = std::llround(spec.audioDelaySeconds * spec.sampleRate);
            while (spec.audio && audioPosition < samples
                   && double(audioPosition + delay) / spec.sampleRate < until) {
                const int n = int(std::min<std::int64_t>(spec.audioFramesPerPacket, samples - audioPosition));
                if (!writeAudio(audioPosition, delay, n, error))
                    return false;
                audioPosition += n;
            }
        }
        // The encoder may still hold pictures, and they have to reach the muxer before the trailer
        // ends the movie.
        if (spec.video && !drainVideo(error))
            return false;
        if (!spec.finish) {
            avio_flush(context_->pb);
            return true; // the destructor closes the file without a trailer
        }
        if ((rc = av_write_trailer(context_)) < 0)
            return fail(error, "trailer", rc);
        return true;
    }

private:
    static bool fail(QString& error, const char* step, int code)
    {
        error = QStringLiteral("%1: %2").arg(QLatin1String(step), averror(code));
        return false;
    }

    bool openVideo(QString& error)
    {
        const bool prores = spec_.codec == MovieSpec::Codec::ProRes;
        const AVCodec* codec = avcodec_find_encoder_by_name(prores ? "prores" : "libx264");
        if (!codec) {
            error = QStringLiteral("no encoder");
            return false;
        }
        video_.reset(avcodec_alloc_context3(codec));
        video_->width = spec_.width;
        video_->height = spec_.height;
        // One tick is one picture, so a picture's index serves as its timestamp.
        video_->time_base = {spec_.fpsDen, spec_.fpsNum};
        video_->framerate = {spec_.fpsNum, spec_.fpsDen};
        video_->pix_fmt = prores ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV420P;
        if (!prores) {
            // One key frame a second: 30000/1001 rounds to 30.
            video_->gop_size = int(std::lround(double(spec_.fpsNum) / spec_.fpsDen));
            av_opt_set(video_->priv_data, "preset", "ultrafast", 0);
            // B-frames make decode order differ from display order, which gives the movie
            // composition offsets to carry over.
            av_opt_set(video_->priv_data, "x264-params", "bframes=2:threads=1", 0);
        }
        // The mov format keeps the codec's parameters in the sample description and not in the
        // packets. The flag has to be set before the encoder opens.
        if (context_->oformat->flags & AVFMT_GLOBALHEADER)
            video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int rc = avcodec_open2(video_.get(), codec, nullptr);
        if (rc < 0)
            return fail(error, "video encoder", rc);
        videoStream_ = avformat_new_stream(context_, nullptr);
        avcodec_parameters_from_context(videoStream_->codecpar, video_.get());
        // Only a wish: writing the header may change the stream's time base, so packets are
        // rescaled to the stream's value at the time of writing.
        videoStream_->time_base = video_->time_base;
        picture_.reset(av_frame_alloc());
        picture_->format = video_->pix_fmt;
        picture_->width = spec_.width;
        picture_->height = spec_.height;
        if ((rc = av_frame_get_buffer(picture_.get(), 0)) < 0)
            return fail(error, "picture", rc);
        packet_.reset(av_packet_alloc());
        return true;
    }

    bool openAudio(QString& error)
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S24LE);
        audio_.reset(avcodec_alloc_context3(codec));
        audio_->sample_rate = spec_.sampleRate;
        // The 24-bit encoder takes 32-bit samples and keeps the upper 24 bits.
        audio_->sample_fmt = AV_SAMPLE_FMT_S32;
        av_channel_layout_default(&audio_->ch_layout, 2);
        audio_->time_base = {1, spec_.sampleRate};
        int rc = avcodec_open2(audio_.get(), codec, nullptr);
        if (rc < 0)
            return fail(error, "audio encoder", rc);
        audioStream_ = avformat_new_stream(context_, nullptr);
        avcodec_parameters_from_context(audioStream_->codecpar, audio_.get());
        audioStream_->time_base = audio_->time_base;
        // Shared with the video, which has made it already if there is any.
        if (!packet_)
            packet_.reset(av_packet_alloc());
        return true;
    }

    void paint(std::int64_t index)
    {
        // The encoder may still refer to the last picture's buffer; painting over it would change
        // a picture that is waiting to be encoded.
        av_frame_make_writable(picture_.get());
        const bool tenBit = picture_->format == AV_PIX_FMT_YUV422P10LE;
        for (int plane = 0; plane < 3; ++plane) {
            // Colour planes have half the width in both formats, but half the height only in the
            // 8-bit 4:2:0 one.
            const int w = plane == 0 ? spec_.width : spec_.width / 2;
            const int h = plane == 0 || tenBit ? spec_.height : spec_.height / 2;
            for (int y = 0; y < h; ++y) {
                std::uint8_t* row = picture_->data[plane] + std::ptrdiff_t(y) * picture_->linesize[plane];
                for (int x = 0; x < w; ++x) {
                    // The index shifts the pattern, so pictures differ from one another.
                    // Brightness wraps at 255 and colour stays between 128 and 143.
                    int v = plane == 0 ? (x * 3 + y * 2 + int(index) * 5) & 0xFF : 128 + ((x + int(index)) & 15);
                    if (spec_.flatPicture)
                        v = 128;
                    // Ten-bit samples take two bytes each, and the shift scales the 8-bit value:
                    // 128 becomes 512, the middle of the range.
                    if (tenBit)
                        reinterpret_cast<std::uint16_t*>(row)[x] = std::uint16_t(v << 2);
                    else
                        row[x] = std::uint8_t(v);
                }
            }
        }
    }

    bool writeVideoPackets(QString& error)
    {
        int rc;
        while ((rc = avcodec_receive_packet(video_.get(), packet_.get())) == 0) {
            // Cloned before the times are shifted and rescaled, while the packet is as the encoder
            // made it.
            if (spec_.repeatOnePicture && !stored_) {
                stored_.reset(av_packet_clone(packet_.get()));
            }
            // An encoder with B-frames starts its decode times below zero; the movie
            // starts them at zero, as FFmpeg's own tools do.
            if (!shiftKnown_) {
                // Taken from the first packet and used for all later ones. With a first decode
                // time of -2 the shift is 2. Display times move by the same amount, so the
                // distance between the two is kept.
                videoShift_ = packet_->dts < 0 ? -packet_->dts : 0;
                shiftKnown_ = true;
            }
            packet_->pts += videoShift_;
            packet_->dts += videoShift_;
            if (packet_->duration == 0)
                packet_->duration = 1; // one frame, so that the last frame has its length
            av_packet_rescale_ts(packet_.get(), video_->time_base, videoStream_->time_base);
            packet_->stream_index = videoStream_->index;
            if ((rc = av_write_frame(context_, packet_.get())) < 0)
                return fail(error, "video packet", rc);
            av_packet_unref(packet_.get());
        }
        // EAGAIN means that the encoder wants more pictures and EOF that it is drained. Both end
        // the loop normally.
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
            return fail(error, "video encode", rc);
        return true;
    }

    bool writeVideoFrame(std::int64_t index, QString& error)
    {
        // Skips painting and encoding once a packet is stored; until then pictures take the usual
        // way below. Display and decode time are the same, so this suits pictures that are not
        // reordered.
        if (spec_.repeatOnePicture && stored_) {
            Packet copy(av_packet_clone(stored_.get()));
            copy->pts = copy->dts = index;
            copy->duration = 1;
            av_packet_rescale_ts(copy.get(), video_->time_base, videoStream_->time_base);
            copy->stream_index = videoStream_->index;
            const int rc = av_write_frame(context_, copy.get());
            return rc >= 0 || fail(error, "video packet", rc);
        }
        paint(index);
        picture_->pts = index;
        const int rc = avcodec_send_frame(video_.get(), picture_.get());
        if (rc < 0)
            return fail(error, "video frame", rc);
        return writeVideoPackets(error);
    }

    bool drainVideo(QString& error)
    {
        if (spec_.repeatOnePicture && stored_)
            return true;
        // A null picture tells the encoder that no more will come, so it gives up the ones it held
        // back.
        avcodec_send_frame(video_.get(), nullptr);
        return writeVideoPackets(error);
    }

    bool writeAudio(std::int64_t position, std::int64_t delay, int frames, QString& error)
    {
        Frame block(av_frame_alloc());
        block->format = AV_SAMPLE_FMT_S32;
        block->nb_samples = frames;
        block->sample_rate = spec_.sampleRate;
        av_channel_layout_copy(&block->ch_layout, &audio_->ch_layout);
        int rc = av_frame_get_buffer(block.get(), 0);
        if (rc < 0)
            return fail(error, "audio block", rc);
        auto* samples = reinterpret_cast<std::int32_t*>(block->data[0]);
        for (int i = 0; i < frames; ++i) {
            // The time follows from the position in the whole track, so the tone runs on without a
            // jump between blocks.
            const double t = double(position + i) / spec_.sampleRate;
            // A quarter of full scale. The right channel gets the negated value, so the two can be
            // told apart.
            const auto value = std::int32_t(std::sin(2 * M_PI * 440 * t) * 0.25 * 2147483647.0);
            samples[2 * i] = value;
            samples[2 * i + 1] = -value;
        }
        // The delay moves the timestamps but not the wave, which still begins at sample 0.
        block->pts = position + delay;
        if ((rc = avcodec_send_frame(audio_.get(), block.get())) < 0)
            return fail(error, "audio frame", rc);
        while ((rc = avcodec_receive_packet(audio_.get(), packet_.get())) == 0) {
            av_packet_rescale_ts(packet_.get(), audio_->time_base, audioStream_->time_base);
            packet_->stream_index = audioStream_->index;
            if ((rc = av_write_frame(context_, packet_.get())) < 0)
                return fail(error, "audio packet", rc);
            av_packet_unref(packet_.get());
        }
        return true;
    }

    MovieSpec spec_;
    AVFormatContext* context_ = nullptr;
    CodecContext video_;
    CodecContext audio_;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    Frame picture_;
    Packet packet_;
    Packet stored_;
    std::int64_t videoShift_ = 0;
    bool shiftKnown_ = false;
};

} // namespace

// The Muxer is destroyed on return, so the file is closed by the time the caller reads it. On
// success `error` is set to an empty string.
bool writeMovie(const QString& path, const MovieSpec& spec, QString* error)
{
    QString reason;
    Muxer muxer;
    const bool ok = muxer.run(path, spec, reason);
    if (error)
        *error = reason;
    return ok;
}

} // namespace kb::test
