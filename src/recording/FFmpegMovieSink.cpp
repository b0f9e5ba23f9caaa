#include "recording/FFmpegMovieSink.h"

#include "recording/WavFileWriter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace kb {
namespace {

const QString kMovieSinkDomain = QStringLiteral("MovieSink");

Error ffmpegError(const QString& what, int code)
{
    return Error{kMovieSinkDomain, code, QStringLiteral("%1: %2").arg(what, ffmpeg::errorText(code))};
}

// Encoders report their settings and statistics at FFmpeg's info level; the studio log
// wants only their warnings and errors. Done once, and only when nobody chose a level.
void quietenFFmpegLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (av_log_get_level() == AV_LOG_INFO)
            av_log_set_level(AV_LOG_WARNING);
    });
}

struct Dictionary {
    AVDictionary* entries = nullptr;
    ~Dictionary() { av_dict_free(&entries); }
    void set(const char* key, const QByteArray& value) { av_dict_set(&entries, key, value.constData(), 0); }
};

} // namespace

FFmpegMovieSink::FFmpegMovieSink() = default;

FFmpegMovieSink::~FFmpegMovieSink()
{
    finish();
}

const char* FFmpegMovieSink::livePreset(const QString& encoderName)
{
    if (encoderName == QLatin1String("libx264"))
        return "superfast";
    if (encoderName == QLatin1String("libx265"))
        return "ultrafast";
    return nullptr;
}

std::optional<MovieSink::StartFailure> FFmpegMovieSink::openVideoEncoder(const MovieSinkSettings& settings)
{
    using Stage = StartFailure::Stage;
    const VideoEncoderConfiguration& video = settings.video;
    const QByteArray encoderName = video.encoderName.toUtf8();
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName.constData());
    if (!codec)
        return StartFailure{Stage::addInput, Error{kMovieSinkDomain, 1, QStringLiteral("FFmpeg has no encoder named %1").arg(video.encoderName)}};
    const AVPixelFormat format = av_get_pix_fmt(video.pixelFormat.toUtf8().constData());
    if (!PictureConverter::supports(format) || video.width <= 0 || video.height <= 0 || settings.frameDuration.value <= 0
        || settings.frameDuration.timescale <= 0 || settings.canvasWidth <= 0 || settings.canvasHeight <= 0)
        return StartFailure{Stage::addInput, Error{kMovieSinkDomain, 2, QStringLiteral("Unusable video settings (%1x%2, %3)")
                                                                .arg(video.width).arg(video.height).arg(video.pixelFormat)}};

    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_)
        return StartFailure{Stage::addInput, Error{kMovieSinkDomain, AVERROR(ENOMEM), QStringLiteral("Out of memory for the encoder")}};
    AVCodecContext& enc = *encoder_;
    enc.width = video.width;
    enc.height = video.height;
    enc.pix_fmt = format;
    enc.sample_aspect_ratio = AVRational{1, 1};
    enc.time_base = AVRational{static_cast<int>(settings.frameDuration.value), settings.frameDuration.timescale};
    enc.framerate = AVRational{settings.frameDuration.timescale, static_cast<int>(settings.frameDuration.value)};
    enc.color_primaries = AVCOL_PRI_BT709;
    enc.color_trc = AVCOL_TRC_BT709;
    enc.colorspace = AVCOL_SPC_BT709;
    enc.color_range = AVCOL_RANGE_MPEG;
    enc.thread_count = std::max(0, settings.encoderThreads);
    enc.flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // QuickTime keeps parameter sets in the sample description
    if (video.proResProfile >= 0)
        enc.profile = video.proResProfile;
    if (video.averageBitRate)
        enc.bit_rate = *video.averageBitRate;
    if (video.maxKeyFrameInterval)
        enc.gop_size = *video.maxKeyFrameInterval;

    Dictionary options;
    if (const char* preset = livePreset(video.encoderName)) {
        enc.max_b_frames = 0;
        options.set("preset", preset);
        options.set("forced-idr", "1"); // a picture marked I after priming starts a closed group
    }
    // The live preset looks no frame ahead, so a lookahead thread with a frame buffered for
    // it buys nothing and holds a picture's memory. Frame threads stay: sliced threads
    // would save more memory but cost a quarter to a third of an encoder's speed.
    if (video.encoderName == QLatin1String("libx264"))
        options.set("x264-params", "sync-lookahead=0");
    if (video.encoderName == QLatin1String("libx265")) {
        QByteArray params = "log-level=error";
        if (settings.encoderThreads > 0)
            params += ":pools=" + QByteArray::number(settings.encoderThreads);
        options.set("x265-params", params);
    }
    if (const int code = avcodec_open2(&enc, codec, &options.entries); code < 0)
        return StartFailure{Stage::addInput, ffmpegError(QStringLiteral("Could not open the %1 encoder").arg(video.encoderName), code)};
    return std::nullopt;
}

std::optional<MovieSink::StartFailure> FFmpegMovieSink::start(const MovieSinkSettings& settings)
{
    using Stage = StartFailure::Stage;
    if (status() != Status::unknown)
        return StartFailure{Stage::startWriting, Error{kMovieSinkDomain, 3, QStringLiteral("The movie was started already")}};
    quietenFFmpegLog();
    settings_ = settings;
    const auto abandon = [this](StartFailure failure) {
        releaseEncoders();
        output_.close();
        status_.store(Status::failed, std::memory_order_release);
        error_ = failure.error;
        return failure;
    };
    if (auto failure = openVideoEncoder(settings))
        return abandon(*failure);

    AVFormatContext* context = nullptr;
    if (const int code = avformat_alloc_output_context2(&context, nullptr, "mov", nullptr); code < 0 || !context)
        return abandon({Stage::addInput, ffmpegError(QStringLiteral("Could not make the QuickTime muxer"), code)});
    muxer_.reset(context);
    muxer_->flags |= AVFMT_FLAG_CUSTOM_IO;

    videoStream_ = avformat_new_stream(context, nullptr);
    if (!videoStream_ || avcodec_parameters_from_context(videoStream_->codecpar, encoder_.get()) < 0)
        return abandon({Stage::addInput, Error{kMovieSinkDomain, 4, QStringLiteral("Could not add the video track")}});
    videoStream_->time_base = encoder_->time_base;
    videoStream_->avg_frame_rate = encoder_->framerate;
    if (!settings.video.codecTag.isEmpty()) {
        const QByteArray tag = settings.video.codecTag.toLatin1().leftJustified(4, ' ', true);
        const char code[5] = {tag[0], tag[1], tag[2], tag[3], 0};
        videoStream_->codecpar->codec_tag = ffmpeg::fourCC(code);
    }

    if (settings.audioSampleRate) {
        const int rate = static_cast<int>(std::lround(*settings.audioSampleRate));
        audioStream_ = rate > 0 ? avformat_new_stream(context, nullptr) : nullptr;
        if (!audioStream_)
            return abandon({Stage::addInput, Error{kMovieSinkDomain, 5, QStringLiteral("Could not add the sound track")}});
        AVCodecParameters& par = *audioStream_->codecpar;
        par.codec_type = AVMEDIA_TYPE_AUDIO;
        par.codec_id = AV_CODEC_ID_PCM_S24LE;
        par.sample_rate = rate;
        av_channel_layout_default(&par.ch_layout, 2);
        par.bits_per_coded_sample = 24;
        par.bits_per_raw_sample = 24;
        par.block_align = 2 * 3;
        par.bit_rate = static_cast<std::int64_t>(rate) * 2 * 24;
        audioStream_->time_base = AVRational{1, rate};
    }

    fragmentSlots_ = std::max<std::int64_t>(
        1, std::llround(std::max(0.5, settings.fragmentSeconds) * settings.frameDuration.timescale / settings.frameDuration.value));
    nextFragmentPts_ = fragmentSlots_;
    packet_.reset(av_packet_alloc());
    if (!packet_)
        return abandon({Stage::startWriting, Error{kMovieSinkDomain, AVERROR(ENOMEM), QStringLiteral("Out of memory")}});
    status_.store(Status::writing, std::memory_order_release);
    return std::nullopt;
}

std::optional<Error> FFmpegMovieSink::openMovie()
{
    if (auto error = output_.open(settings_.filePath))
        return error;
    muxer_->pb = output_.context();
    Dictionary options;
    // Fragments from the start: the header holds no samples, and every few seconds of
    // picture a self-contained fragment follows (cut by writePacket), so a crash leaves
    // a movie up to the last one.
    options.set("movflags", "+empty_moov+frag_custom");
    if (const int code = avformat_write_header(muxer_.get(), &options.entries); code < 0)
        return writeFailure(QStringLiteral("Could not start the movie"), code);
    output_.mark(0); // a header alone is a movie without pictures
    return std::nullopt;
}

void FFmpegMovieSink::startSession(std::int64_t slot)
{
    if (sessionStarted_ || status() != Status::writing)
        return;
    if (auto error = openMovie()) {
        fail(*error);
        return;
    }
    sessionStarted_ = true;
    sessionSlot_ = slot;
    // The encoder has run on priming pictures: the movie's first picture, whichever slot
    // it lands on, must start a closed group of its own or nothing before the next key
    // frame decodes.
    keyFrameDue_ = primedFrames_ > 0;
    if (settings_.audioSampleRate) {
        const double seconds = static_cast<double>(slot * settings_.frameDuration.value) / settings_.frameDuration.timescale;
        sessionSample_ = std::llround(seconds * *settings_.audioSampleRate);
    }
}

Error FFmpegMovieSink::writeFailure(const QString& what, int code) const
{
    return output_.writeError().value_or(ffmpegError(what, code));
}

void FFmpegMovieSink::fail(Error error)
{
    if (status() == Status::failed)
        return;
    error_ = std::move(error);
    status_.store(Status::failed, std::memory_order_release);
}

bool FFmpegMovieSink::failedOnDisk()
{
    if (!output_.hasFailed())
        return false;
    fail(writeFailure(QStringLiteral("Could not write the movie"), AVERROR(EIO)));
    return true;
}

bool FFmpegMovieSink::flushFragment()
{
    if (const int code = av_write_frame(muxer_.get(), nullptr); code < 0) {
        fail(writeFailure(QStringLiteral("Could not write the movie"), code));
        return false;
    }
    output_.mark(picturesToMuxer_);
    return true;
}

bool FFmpegMovieSink::writePacket(AVPacket* packet)
{
    const bool video = packet->stream_index == videoStream_->index;
    if (video) {
        // The encoder counts slots from its first picture; the movie from the session's.
        const std::int64_t sessionPts = sessionSlot_ - encoderBaseSlot_;
        if (!sessionStarted_ || packet->pts < sessionPts) {
            av_packet_unref(packet); // a priming picture's: never part of the movie
            return true;
        }
        packet->pts -= sessionPts;
        packet->dts -= sessionPts;
    }
    if (video && packet->dts >= nextFragmentPts_) {
        // Cut on the picture grid, so a fragment holds whole seconds of picture whatever
        // the sound does.
        while (nextFragmentPts_ <= packet->dts)
            nextFragmentPts_ += fragmentSlots_;
        if (!flushFragment()) {
            av_packet_unref(packet);
            return false;
        }
    }
    // The muxer may choose its own track time scales when it writes the header.
    if (video)
        av_packet_rescale_ts(packet, encoder_->time_base, videoStream_->time_base);
    else
        av_packet_rescale_ts(packet, AVRational{1, audioStream_->codecpar->sample_rate}, audioStream_->time_base);
    const int code = av_write_frame(muxer_.get(), packet);
    av_packet_unref(packet);
    if (code < 0) {
        fail(writeFailure(QStringLiteral("Could not write the movie"), code));
        return false;
    }
    if (video)
        ++picturesToMuxer_;
    return true;
}

bool FFmpegMovieSink::sendToEncoder(const AVFrame* frame)
{
    if (const int code = avcodec_send_frame(encoder_.get(), frame); code < 0) {
        fail(ffmpegError(QStringLiteral("The video encoder refused a picture"), code));
        return false;
    }
    for (;;) {
        const int code = avcodec_receive_packet(encoder_.get(), packet_.get());
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            return true;
        if (code < 0) {
            fail(ffmpegError(QStringLiteral("The video encoder failed"), code));
            return false;
        }
        packet_->stream_index = videoStream_->index;
        if (!writePacket(packet_.get()))
            return false;
    }
}

ffmpeg::FramePtr FFmpegMovieSink::frameOf(const MoviePicture& picture)
{
    ffmpeg::FramePtr frame;
    if (const AVFrame* made = picture.frame.get()) {
        if (made->format != encoder_->pix_fmt || made->width != encoder_->width || made->height != encoder_->height)
            return nullptr;
        frame.reset(av_frame_alloc());
        if (!frame || av_frame_ref(frame.get(), made) < 0)
            return nullptr;
    } else {
        frame = converted(picture.bgra);
        if (!frame)
            return nullptr;
    }
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    return frame;
}

ffmpeg::FramePtr FFmpegMovieSink::converted(const PixelBufferRef& picture)
{
    if (!picture)
        return nullptr;
    ffmpeg::FramePtr frame;
    if (picture == lastPicture_ && lastFrame_) {
        frame.reset(av_frame_alloc());
        if (!frame || av_frame_ref(frame.get(), lastFrame_.get()) < 0)
            return nullptr;
    } else {
        if (!converter_) {
            converter_ = std::make_unique<PictureConverter>(encoder_->pix_fmt, encoder_->width, encoder_->height,
                                                            settings_.canvasWidth, settings_.canvasHeight);
            converter_->prepare(2);
        }
        frame = converter_->convert(*picture);
        if (!frame)
            return nullptr;
        lastPicture_ = picture;
        lastFrame_.reset(av_frame_alloc());
        if (lastFrame_ && av_frame_ref(lastFrame_.get(), frame.get()) < 0)
            lastFrame_.reset();
    }
    return frame;
}

void FFmpegMovieSink::prime(const MoviePicture& picture, std::int64_t slot)
{
    if (status() != Status::writing || !picture || sessionStarted_ || primedFrames_ >= kPrimingFrames
        || slot <= lastEncodedSlot_)
        return;
    ffmpeg::FramePtr frame = frameOf(picture);
    if (!frame)
        return;
    if (lastEncodedSlot_ == std::numeric_limits<std::int64_t>::min())
        encoderBaseSlot_ = slot;
    frame->pts = slot - encoderBaseSlot_;
    if (sendToEncoder(frame.get())) {
        lastEncodedSlot_ = slot;
        ++primedFrames_;
    }
}

bool FFmpegMovieSink::appendVideo(const MoviePicture& picture, std::int64_t slot)
{
    if (status() != Status::writing || !picture || !sessionStarted_ || slot <= lastEncodedSlot_ || failedOnDisk())
        return false;
    ffmpeg::FramePtr frame = frameOf(picture);
    if (!frame)
        return false;
    if (lastEncodedSlot_ == std::numeric_limits<std::int64_t>::min())
        encoderBaseSlot_ = slot;
    frame->pts = slot - encoderBaseSlot_;
    if (keyFrameDue_)
        frame->pict_type = AV_PICTURE_TYPE_I; // the movie begins with a key frame of its own
    if (!sendToEncoder(frame.get()))
        return false;
    keyFrameDue_ = false;
    lastEncodedSlot_ = slot;
    return true;
}

bool FFmpegMovieSink::writeAudioPacket(const float* interleavedStereo, int frames, std::int64_t pts)
{
    if (av_new_packet(packet_.get(), frames * 6) < 0) {
        fail(Error{kMovieSinkDomain, AVERROR(ENOMEM), QStringLiteral("Out of memory for sound")});
        return false;
    }
    if (interleavedStereo) // interleaved stereo converts as one channel of twice the frames
        WavFileWriter::convertToInt24(&interleavedStereo, 1, 0, frames * 2, packet_->data);
    else
        std::fill_n(packet_->data, frames * 6, std::uint8_t{0});
    packet_->pts = pts;
    packet_->dts = pts;
    packet_->duration = frames;
    packet_->flags |= AV_PKT_FLAG_KEY;
    packet_->stream_index = audioStream_->index;
    if (!writePacket(packet_.get()))
        return false;
    nextAudioPts_ = pts + frames;
    return true;
}

bool FFmpegMovieSink::appendAudio(std::span<const float> interleavedStereo, int frames, std::int64_t samplePosition)
{
    if (!isReadyForAudio() || !sessionStarted_ || frames <= 0 || interleavedStereo.size() < static_cast<std::size_t>(frames) * 2
        || failedOnDisk())
        return false;
    std::int64_t pts = samplePosition - sessionSample_;
    // Sound before the movie's start or over sound already stored is cut off.
    const std::int64_t skip = std::clamp<std::int64_t>(std::max(-pts, nextAudioPts_ - pts), 0, frames);
    pts += skip;
    const int count = frames - static_cast<int>(skip);
    if (count <= 0)
        return true;
    // Time without sound before the block becomes silence: the track runs unbroken from
    // the movie's start. A QuickTime PCM track cannot leave time out, and the muxer moves
    // every track by the first packet's time, so sound that began after the first
    // picture would pull the pictures that much early (below zero, squashed).
    while (nextAudioPts_ < pts) {
        const int silent = static_cast<int>(std::min<std::int64_t>(pts - nextAudioPts_, kSilencePacketFrames));
        if (!writeAudioPacket(nullptr, silent, nextAudioPts_))
            return false;
    }
    return writeAudioPacket(interleavedStereo.data() + skip * 2, count, pts);
}

MovieSink::Status FFmpegMovieSink::finish()
{
    if (status() == Status::writing && !sessionStarted_) {
        // No picture of the movie came: there is no file, and the priming pictures still
        // in the encoder are let go with it.
        status_.store(Status::completed, std::memory_order_release);
    } else if (status() == Status::writing && !failedOnDisk()) {
        // The last pictures become a fragment of their own, marked like the others, so
        // that a trailer the disk refuses costs only the trailer.
        if (sendToEncoder(nullptr) && flushFragment()) {
            if (const int code = av_write_trailer(muxer_.get()); code < 0)
                fail(writeFailure(QStringLiteral("Could not finish the movie"), code));
        }
        if (auto error = output_.close(status() != Status::writing))
            fail(*error);
        if (status() == Status::writing) {
            status_.store(Status::completed, std::memory_order_release);
            picturesInFile_ = picturesToMuxer_;
        }
    }
    releaseEncoders();
    if (status() == Status::failed) {
        output_.close(true); // cuts a torn tail off (harmless when closed already)
        picturesInFile_ = output_.lastHeldMark().value_or(0);
    }
    return status();
}

void FFmpegMovieSink::releaseEncoders()
{
    lastFrame_.reset();
    lastPicture_.reset();
    converter_.reset();
    packet_.reset();
    encoder_.reset();
    muxer_.reset(); // its I/O belongs to output_
    videoStream_ = nullptr;
    audioStream_ = nullptr;
}

} // namespace kb
