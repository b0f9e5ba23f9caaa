/*
 * Opens a QuickTime movie with libavformat and hands out the packets of at most one video and one
 * audio stream, with times counted from the container's start. open() picks the streams and marks
 * the others to be discarded; read() then filters by the same two pointers, which dropAudio() can
 * reduce to one. seconds() turns stream ticks into movie time and seekToKeyFrame() goes the
 * opposite way, both through the start time that open() stored.
 */
#include "playback/MovieDemuxer.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

#include <cmath>
#include <limits>

namespace kb {

MovieDemuxer::MovieDemuxer(ffmpeg::InputContextPtr context)
    : context_(std::move(context))
{
}

std::unique_ptr<MovieDemuxer> MovieDemuxer::open(const std::filesystem::path& file, QString* error)
{
    const auto fail = [&](const QString& reason) -> std::unique_ptr<MovieDemuxer> {
        if (error)
            *error = reason;
        return nullptr;
    };
    // With an error code the check reports a missing or unreachable file as false instead of
    // throwing.
    std::error_code code;
    if (!std::filesystem::is_regular_file(file, code))
        return fail(QStringLiteral("The movie is not a regular file."));
    const AVInputFormat* quickTime = av_find_input_format("mov");
    if (!quickTime)
        return fail(QStringLiteral("This build of FFmpeg cannot read QuickTime movies."));

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    // The "file:" prefix keeps a colon in the path from naming another protocol.
    const std::string url = "file:" + file.native();
    const int opened = avformat_open_input(&raw, url.c_str(), quickTime, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed whether or not
    // opening succeeded. A failed open has already freed the context.
    av_dict_free(&options);
    if (opened < 0)
        return fail(QStringLiteral("The movie could not be opened: ") + ffmpeg::errorText(opened));
    // Owned from here on, so the later failure return closes the movie too.
    std::unique_ptr<MovieDemuxer> demuxer(new MovieDemuxer(ffmpeg::InputContextPtr(raw)));

    AVFormatContext* context = demuxer->context_.get();
    const int video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, video >= 0 ? video : -1, nullptr, 0);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream* stream = context->streams[i];
        const bool wanted = int(i) == video || int(i) == audio;
        stream->discard = wanted ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        // An attached picture, such as cover art, is a still image and does not count as video.
        // Its packets are passed over in read().
        if (int(i) == video && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            demuxer->video_ = stream;
        else if (int(i) == audio)
            demuxer->audio_ = stream;
    }
    if (!demuxer->video_ && !demuxer->audio_)
        return fail(QStringLiteral("The movie holds neither picture nor sound."));
    // The container's start is in microseconds: 500000 gives 0.5 s.
    if (context->start_time != AV_NOPTS_VALUE)
        demuxer->startSeconds_ = double(context->start_time) / AV_TIME_BASE;
    return demuxer;
}

void MovieDemuxer::dropAudio()
{
    if (!audio_)
        return;
    // The stream is reached through the context because audio_ points to a const stream.
    context_->streams[audio_->index]->discard = AVDISCARD_ALL;
    audio_ = nullptr;
}

std::optional<double> MovieDemuxer::durationSeconds() const
{
    const std::int64_t duration = context_->duration;
    if (duration == AV_NOPTS_VALUE || duration <= 0)
        return std::nullopt;
    const double seconds = double(duration) / AV_TIME_BASE;
    return std::isfinite(seconds) ? std::optional(seconds) : std::nullopt;
}

std::optional<double> MovieDemuxer::seconds(const AVStream& stream, std::int64_t timestamp) const
{
    if (timestamp == AV_NOPTS_VALUE)
        return std::nullopt;
    return double(timestamp) * av_q2d(stream.time_base) - startSeconds_;
}

MovieDemuxer::Read MovieDemuxer::read(AVPacket& packet, QString* error)
{
    for (;;) {
        // Also releases a packet of another stream that the previous round read and skipped.
        av_packet_unref(&packet);
        const int result = av_read_frame(context_.get(), &packet);
        if (result == AVERROR_EOF)
            return Read::end;
        if (result < 0) {
            if (error)
                *error = ffmpeg::errorText(result);
            return Read::error;
        }
        if ((video_ && packet.stream_index == video_->index) || (audio_ && packet.stream_index == audio_->index))
            return Read::packet;
    }
}

bool MovieDemuxer::seekToKeyFrame(double seconds)
{
    const AVStream* stream = video_ ? video_ : audio_;
    // The inverse of seconds(): 10 s with a start of 0.5 s and a time base of 1/600 is tick 6300.
    // Negative targets count as 0.
    const double ticks = (std::max(seconds, 0.0) + startSeconds_) / av_q2d(stream->time_base);
    // Capped well inside the 64-bit range, since converting a larger double to an integer is
    // undefined.
    const auto timestamp = std::int64_t(std::min(ticks, double(std::numeric_limits<std::int64_t>::max() / 2)));
    if (av_seek_frame(context_.get(), stream->index, timestamp, AVSEEK_FLAG_BACKWARD) >= 0)
        return true;
    // Before the first key frame: from the start.
    return av_seek_frame(context_.get(), stream->index, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0;
}

} // namespace kb
