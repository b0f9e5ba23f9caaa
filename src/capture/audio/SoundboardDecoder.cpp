// SoundboardClip::decode: one sound file to planar float at the engine's rate, through
// libavformat, libavcodec and libswresample.

#include "capture/audio/SoundboardClip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

namespace kb {
namespace {

using Result = AudioResult<std::shared_ptr<const SoundboardClip>>;

// Containers a sound may come in. Playlist-like formats (concat lists, HLS, SDP and the
// like) are left out: they would open further files or addresses named inside the file.
constexpr const char* kAudioFormats =
    "wav,w64,mp3,aiff,flac,ogg,mov,matroska,aac,caf,au,wv,ape,asf,amr,mpc,mpc8,tta,dsf,tak,voc,rm";

// Output beyond the converted length: the resampler's delay is far below this.
constexpr int kResamplerHeadroom = 4096;

// These deleters let std::unique_ptr own FFmpeg objects. The FFmpeg functions take the address of
// a pointer and set it to null, so each deleter passes its own by-value copy.
struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ResamplerFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

// For errors whose text carries a detail; SoundboardError::make() supplies the fixed texts.
Error failure(SoundboardError::Code code, const QString& text)
{
    return Error{QString::fromLatin1(SoundboardError::kDomain), code, text};
}

QString avText(int code)
{
    // Zeroed, so the text is terminated even if nothing is written to it.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Only an absolute path to an existing regular file is opened: a pipe would block the
// shared decode queue, and anything else is not a sound file on this machine.
std::optional<Error> checkPath(const QString& filePath)
{
    // Qt counts resource paths such as ":/name" as absolute, so the leading slash is required as
    // well.
    if (filePath.isEmpty() || !QDir::isAbsolutePath(filePath) || !filePath.startsWith(QLatin1Char('/')))
        return failure(SoundboardError::notFound, QStringLiteral("The sound is not a file on this computer."));
    std::error_code error;
    // status() follows symbolic links, so a link is judged by its target: one to a regular file
    // passes, one to a pipe does not.
    const auto status = std::filesystem::status(filePath.toStdString(), error);
    // Tested ahead of the error code, so that a missing file is reported as notFound whatever that
    // code holds.
    if (status.type() == std::filesystem::file_type::not_found)
        return SoundboardError::make(SoundboardError::notFound);
    if (error)
        return failure(SoundboardError::unreadable,
                       QStringLiteral("The file cannot be read: %1").arg(QString::fromStdString(error.message())));
    if (status.type() != std::filesystem::file_type::regular)
        return failure(SoundboardError::unreadable, QStringLiteral("The path is not a regular file."));
    return std::nullopt;
}

// The decode in steps; every FFmpeg object is owned here and freed on every path.
class Decoder {
public:
    Decoder(const QUuid& soundID, double targetRate) : soundID_(soundID), targetRate_(targetRate) {}

    // Runs the steps in order and stops at the first error. An object serves for one run only,
    // since the sample arrays are moved out of it at the end.
    Result run(const QString& filePath)
    {
        if (auto error = checkPath(filePath))
            return *error;
        // The negated comparison catches NaN and the second test infinity. The rate is a divisor
        // later, in makeResampler().
        if (!(targetRate_ > 0) || !std::isfinite(targetRate_))
            return SoundboardError::make(SoundboardError::unsupportedFormat);
        if (auto error = open(filePath))
            return *error;
        if (auto error = decodeAll())
            return *error;
        // Reached without an error when the stream gave no samples at all, for example when no
        // frame came out of the codec.
        if (left_.empty())
            return SoundboardError::make(SoundboardError::emptyFile);
        auto left = std::make_shared<const std::vector<float>>(std::move(left_));
        // For mono both sides share one array, which is what SoundboardClip::isMono() compares.
        // left is copied here before it is moved into the clip below.
        auto right = stereo_ ? std::make_shared<const std::vector<float>>(std::move(right_)) : left;
        return std::shared_ptr<const SoundboardClip>(
            std::make_shared<SoundboardClip>(soundID_, std::move(left), std::move(right), targetRate_));
    }

private:
    // Opens the container, picks one audio stream and readies its codec. On success format_,
    // codec_, streamIndex_, sourceRate_ and stereo_ are set, and decodeAll() relies on all of
    // them.
    std::optional<Error> open(const QString& filePath)
    {
        AVFormatContext* raw = avformat_alloc_context();
        if (!raw)
            return SoundboardError::make(SoundboardError::unreadable);
        AVDictionary* options = nullptr;
        // Both lists have to be set before the open, which applies them. A container outside
        // kAudioFormats makes the open fail and ends as unsupportedFormat below.
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        av_dict_set(&options, "format_whitelist", kAudioFormats, 0);
        // The "file:" prefix keeps a colon in the name from naming another protocol.
        const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(filePath);
        const int opened = avformat_open_input(&raw, url.constData(), nullptr, &options);
        // The open leaves the options it did not use in the dictionary, so it is freed on success
        // and failure alike.
        av_dict_free(&options);
        // avformat_open_input() frees the context itself when it fails, so raw goes to format_
        // only after this block; owning it earlier would free it twice.
        if (opened < 0) {
            // Still possible after checkPath() has passed, when the file disappears between the
            // check and the open.
            if (opened == AVERROR(ENOENT))
                return SoundboardError::make(SoundboardError::notFound);
            if (opened == AVERROR(EACCES) || opened == AVERROR(EIO) || opened == AVERROR(EISDIR))
                return failure(SoundboardError::unreadable,
                               QStringLiteral("The file cannot be read: ") + avText(opened));
            return SoundboardError::make(SoundboardError::unsupportedFormat);
        }
        format_.reset(raw);
        // Reads some packets ahead, since certain containers do not state all stream parameters in
        // their header.
        if (avformat_find_stream_info(format_.get(), nullptr) < 0)
            return SoundboardError::make(SoundboardError::unsupportedFormat);
        const AVCodec* codec = nullptr;
        streamIndex_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        // No audio stream at all means an empty file; an audio stream without a matching decoder
        // gives another negative code and falls to unsupportedFormat.
        if (streamIndex_ == AVERROR_STREAM_NOT_FOUND)
            return SoundboardError::make(SoundboardError::emptyFile);
        if (streamIndex_ < 0 || !codec)
            return SoundboardError::make(SoundboardError::unsupportedFormat);
        // Lets the demuxer drop packets of other streams, such as cover art. decodeAll() checks
        // the stream index all the same.
        for (unsigned i = 0; i < format_->nb_streams; ++i)
            format_->streams[i]->discard = int(i) == streamIndex_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

        const AVStream* stream = format_->streams[streamIndex_];
        sourceRate_ = stream->codecpar->sample_rate;
        // sourceRate_ is a divisor in checkLength() and decodeAll(), so it has to be above 0 from
        // here on.
        if (sourceRate_ <= 0 || stream->codecpar->ch_layout.nb_channels < 1)
            return SoundboardError::make(SoundboardError::emptyFile);
        codec_.reset(avcodec_alloc_context3(codec));
        if (!codec_ || avcodec_parameters_to_context(codec_.get(), stream->codecpar) < 0
            || avcodec_open2(codec_.get(), codec, nullptr) < 0)
            return SoundboardError::make(SoundboardError::unsupportedFormat);
        // Any count other than 1 is stereo: the resampler mixes more channels down to two. Set
        // before checkLength(), which reserves right_ only for stereo.
        stereo_ = stream->codecpar->ch_layout.nb_channels != 1;
        return checkLength(*stream);
    }

    // The length the container states, checked before anything is decoded; the decode
    // checks the frames that really come as well. The encoder's priming (a start time
    // after 0, skipped when decoding) does not count. Compressed files may state up to one
    // codec frame of end padding more than the sound they hold, so that much is allowed
    // over the limit: a ten-minute MP3 is accepted like a ten-minute WAV.
    std::optional<Error> checkLength(const AVStream& stream)
    {
        // Stays negative when neither the stream nor the container states a length. Then nothing
        // is reserved, and take() alone enforces the limit.
        double seconds = -1;
        if (stream.duration != AV_NOPTS_VALUE && stream.duration >= 0) {
            // Stream times count in time_base units, while the container's duration in the other
            // branch counts in AV_TIME_BASE units.
            seconds = double(stream.duration) * av_q2d(stream.time_base);
            if (stream.start_time != AV_NOPTS_VALUE && stream.start_time > 0)
                seconds -= double(stream.start_time) * av_q2d(stream.time_base);
        } else if (format_->duration != AV_NOPTS_VALUE && format_->duration >= 0) {
            seconds = double(format_->duration) / AV_TIME_BASE;
        }
        if (seconds < 0 || !std::isfinite(seconds))
            return std::nullopt;
        const double frames = std::round(seconds * sourceRate_);
        if (frames < 1)
            return SoundboardError::make(SoundboardError::emptyFile);
        const int padding = std::max(0, stream.codecpar->frame_size);
        // At 44100 Hz the limit is 26460000 frames. With a frame_size of 1152, a stated 26461152
        // still passes and one frame more is refused.
        if (frames - padding > SoundboardClip::kMaxSeconds * sourceRate_)
            return SoundboardError::tooLongError(frames / sourceRate_);
        statedLength_ = true;
        // 441000 frames at 44100 Hz become 480000 at 48000 Hz, so 484096 are reserved. This comes
        // after the limit check, so an overlong stated length reserves nothing.
        const double expected = std::floor(targetRate_ * frames / sourceRate_) + SoundboardClip::kReserveSlackFrames;
        left_.reserve(static_cast<std::size_t>(std::max(0.0, expected)));
        if (stereo_)
            right_.reserve(left_.capacity());
        return std::nullopt;
    }

    // Called by take() for the first decoded frame, because the sample format and layout are taken
    // from what the codec really delivers. One context does the channel mix, the conversion to
    // planar float and the rate change.
    std::optional<Error> makeResampler(const AVFrame& frame)
    {
        AVChannelLayout in{};
        // A layout that is unspecified or invalid cannot be mixed by channel position, so the
        // usual layout for that number of channels stands in.
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&frame.ch_layout) == 0)
            av_channel_layout_default(&in, frame.ch_layout.nb_channels);
        else
            av_channel_layout_copy(&in, &frame.ch_layout);
        AVChannelLayout out{};
        av_channel_layout_default(&out, stereo_ ? 2 : 1);
        SwrContext* raw = nullptr;
        const int rate = static_cast<int>(std::lround(targetRate_));
        int made = swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_FLTP, rate, &in, AVSampleFormat(frame.format),
                                       frame.sample_rate, 0, nullptr);
        // The context has copied both layouts by now, so the local ones can be released before the
        // result is checked.
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        // Owned before the check, so the early returns below free the context.
        resampler_.reset(raw);
        if (made < 0 || !raw)
            return SoundboardError::make(SoundboardError::unsupportedFormat);
        // The best conversion there is: SoX's resampler at very high precision, else
        // FFmpeg's own with a long filter.
        av_opt_set(raw, "resampler", "soxr", 0);
        av_opt_set_int(raw, "precision", 28, 0);
        // Fails when libswresample was built without soxr. The options are then changed on the
        // same context and it is initialised again.
        if (swr_init(raw) < 0) {
            av_opt_set(raw, "resampler", "swr", 0);
            av_opt_set_int(raw, "filter_size", 64, 0);
            av_opt_set_int(raw, "phase_shift", 10, 0);
            if (swr_init(raw) < 0)
                return SoundboardError::make(SoundboardError::unsupportedFormat);
        }
        // Kept so that take() can refuse a later frame of another format, rate or channel count,
        // which this context would misread.
        inputFormat_ = frame.format;
        inputRate_ = frame.sample_rate;
        inputChannels_ = frame.ch_layout.nb_channels;
        // Input per conversion step, so that its output always fits one chunk.
        inputStep_ = std::max<std::int64_t>(
            1, std::int64_t(double(SoundboardClip::kChunkFrames - kResamplerHeadroom) * inputRate_ / targetRate_) / 2);
        return std::nullopt;
    }

    // Converts `count` frames (null: the resampler's tail) and appends them.
    void convert(const std::uint8_t** input, int count)
    {
        // Planar output needs one pointer per channel. For mono the resampler is set to one
        // channel and uses only the first.
        std::array<std::uint8_t*, 2> out{reinterpret_cast<std::uint8_t*>(chunkLeft_.data()),
                                         reinterpret_cast<std::uint8_t*>(chunkRight_.data())};
        const int made = swr_convert(resampler_.get(), out.data(), SoundboardClip::kChunkFrames, input, count);
        // No output is normal while the resampler is still filling its delay; the held samples
        // come with later input or with the flush.
        if (made <= 0)
            return;
        // The chunk buffers keep their full size, so only the first `made` frames of them are
        // valid.
        left_.insert(left_.end(), chunkLeft_.begin(), chunkLeft_.begin() + made);
        if (stereo_)
            right_.insert(right_.end(), chunkRight_.begin(), chunkRight_.begin() + made);
    }

    // Counts one decoded frame against the length limit and passes it to the resampler in steps.
    // The first frame also creates the resampler.
    std::optional<Error> take(const AVFrame& frame)
    {
        sourceFrames_ += frame.nb_samples;
        // A stated length may be a little short (encoder padding); one second of grace.
        const double limit = (SoundboardClip::kMaxSeconds + (statedLength_ ? 1.0 : 0.0)) * sourceRate_;
        // At 44100 Hz the limit is 26460000 samples, or 26504100 when a length was stated. The
        // count only grows, so once it is passed no later frame is converted and the arrays stop
        // growing.
        if (double(sourceFrames_) > limit) {
            tooLong_ = true;
            return std::nullopt; // counted on, to tell the length
        }
        if (!resampler_) {
            if (auto error = makeResampler(frame))
                return error;
        } else if (frame.format != inputFormat_ || frame.sample_rate != inputRate_
                   || frame.ch_layout.nb_channels != inputChannels_) {
            return SoundboardError::make(SoundboardError::unsupportedFormat);
        }
        const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame.format)) != 0;
        const int bytes = av_get_bytes_per_sample(AVSampleFormat(frame.format));
        // Planar audio has one pointer per channel, interleaved audio a single one for all
        // channels. For interleaved 16-bit stereo the stride is 2 × 2 = 4 bytes per frame.
        const int planes = planar ? inputChannels_ : 1;
        const int stride = bytes * (planar ? 1 : inputChannels_);
        std::vector<const std::uint8_t*> input(static_cast<std::size_t>(planes));
        // From 44100 to 48000 Hz inputStep_ is 28224, so a frame of 50000 samples goes in as 28224
        // and 21776. A full step gives about 30720 output frames, well inside a chunk of 65536.
        for (std::int64_t done = 0; done < frame.nb_samples; done += inputStep_) {
            const auto count = static_cast<int>(std::min<std::int64_t>(inputStep_, frame.nb_samples - done));
            // extended_data rather than data, which has room for only a fixed number of planes.
            for (int p = 0; p < planes; ++p)
                input[std::size_t(p)] = frame.extended_data[p] + done * stride;
            convert(input.data(), count);
        }
        return std::nullopt;
    }

    // Takes every frame the codec has ready. One packet may give none, one or several frames, so
    // the loop runs until the codec asks for more input or reports its end; neither is an error.
    std::optional<Error> receiveFrames(AVFrame& frame)
    {
        while (true) {
            const int received = avcodec_receive_frame(codec_.get(), &frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return std::nullopt;
            if (received < 0)
                return failure(SoundboardError::unreadable,
                               QStringLiteral("The file cannot be decoded: ") + avText(received));
            auto error = take(frame);
            // Released before the error is looked at, so the reused frame holds no buffers on
            // either path.
            av_frame_unref(&frame);
            if (error)
                return error;
        }
    }

    // Reads packets to the end of the file, then empties the two stages that hold samples back,
    // first the codec and then the resampler. That order matters: the codec's last frames still
    // have to pass through the resampler.
    std::optional<Error> decodeAll()
    {
        std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
        std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
        if (!packet || !frame)
            return SoundboardError::make(SoundboardError::unreadable);
        // Sized once here; convert() tells the resampler that each buffer has room for
        // kChunkFrames frames.
        chunkLeft_.resize(SoundboardClip::kChunkFrames);
        chunkRight_.resize(SoundboardClip::kChunkFrames);
        while (true) {
            const int read = av_read_frame(format_.get(), packet.get());
            if (read == AVERROR_EOF)
                break;
            if (read < 0)
                return failure(SoundboardError::unreadable, QStringLiteral("The file cannot be read: ") + avText(read));
            if (packet->stream_index == streamIndex_) {
                const int sent = avcodec_send_packet(codec_.get(), packet.get());
                // A damaged packet is skipped, as players do; the rest still plays.
                if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN))
                    return failure(SoundboardError::unreadable,
                                   QStringLiteral("The file cannot be decoded: ") + avText(sent));
            }
            // Packets of other streams come here too. Each packet has to be released before the
            // next read fills it again.
            av_packet_unref(packet.get());
            // Drained after each packet, so that the codec has room for the next one.
            if (auto error = receiveFrames(*frame))
                return error;
        }
        // A null packet tells the codec that no more input comes, and it then gives out the frames
        // it had kept back.
        avcodec_send_packet(codec_.get(), nullptr);
        if (auto error = receiveFrames(*frame))
            return error;
        // Reported only now, when all frames have been counted: 29106000 at 44100 Hz are 660
        // seconds, shown as 11 minutes. It comes before the flush, as the samples are no longer
        // needed.
        if (tooLong_)
            return SoundboardError::tooLongError(double(sourceFrames_) / sourceRate_);
        // The resampler's tail: each flush gives what it still holds, until nothing comes.
        while (resampler_) {
            // An unchanged size is the sign that the flush gave nothing, which ends the loop. If
            // no frame was ever decoded there is no resampler, and run() reports the file as
            // empty.
            const std::size_t size = left_.size();
            convert(nullptr, 0);
            if (left_.size() == size)
                break;
        }
        return std::nullopt;
    }

    const QUuid soundID_;
    const double targetRate_;
    // Members are destroyed in reverse order, so the resampler and the codec go before the
    // container they were set up from.
    std::unique_ptr<AVFormatContext, InputCloser> format_;
    std::unique_ptr<AVCodecContext, CodecFreer> codec_;
    std::unique_ptr<SwrContext, ResamplerFreer> resampler_;
    int streamIndex_ = -1;
    // The rate stated by the container, used for all length limits. The resampler goes by the rate
    // of the first decoded frame, kept in inputRate_.
    double sourceRate_ = 0;
    bool stereo_ = false;
    // Set once a stated length has passed checkLength(); it gives take() its second of grace.
    bool statedLength_ = false;
    bool tooLong_ = false;
    // Counted at the source rate before conversion, and including frames beyond the limit.
    std::int64_t sourceFrames_ = 0;
    int inputFormat_ = -1;
    int inputRate_ = 0;
    int inputChannels_ = 0;
    // Input frames per conversion; at least 1, since take() advances by it and would not end with
    // 0.
    std::int64_t inputStep_ = 1;
    // Scratch space for one conversion, copied from there into left_ and right_.
    std::vector<float> chunkLeft_;
    std::vector<float> chunkRight_;
    // The whole sound at the target rate. right_ stays empty for mono.
    std::vector<float> left_;
    std::vector<float> right_;
};

} // namespace

// Each call has its own Decoder, so concurrent decodes share none of its state.
AudioResult<std::shared_ptr<const SoundboardClip>> SoundboardClip::decode(const QString& filePath, const QUuid& soundID,
                                                                          double targetRate)
{
    return Decoder(soundID, targetRate).run(filePath);
}

} // namespace kb
