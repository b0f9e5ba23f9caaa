/*
 * Converts decoded frames through a libswresample context that is built on demand and kept while
 * the input format stays the same. convert asks configure for a matching context, grows the two
 * channel buffers if needed and records how many frames came out. reset frees the context, so the
 * next convert builds a new one.
 */
#include "playback/AudioResampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>

namespace kb {

AudioResampler::AudioResampler(double outputRate)
    : outputRate_(outputRate)
{
}

AudioResampler::~AudioResampler()
{
    swr_free(&context_);
    av_channel_layout_uninit(&inputLayout_);
}

bool AudioResampler::configure(const AVFrame& frame)
{
    AVChannelLayout layout{};
    // Without a usable layout, the default one for the channel count is assumed, with at least one
    // channel.
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame.ch_layout.nb_channels <= 0)
        av_channel_layout_default(&layout, std::max(frame.ch_layout.nb_channels, 1));
    else if (av_channel_layout_copy(&layout, &frame.ch_layout) < 0)
        return false;
    if (context_ && frame.format == inputFormat_ && frame.sample_rate == inputRate_
        && av_channel_layout_compare(&layout, &inputLayout_) == 0) {
        av_channel_layout_uninit(&layout);
        return true;
    }
    swr_free(&context_);
    av_channel_layout_uninit(&inputLayout_);
    // Ownership passes to the member, so the local layout is not released here.
    inputLayout_ = layout;
    inputFormat_ = frame.format;
    inputRate_ = frame.sample_rate;

    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const int rate = int(std::lround(outputRate_));
    if (swr_alloc_set_opts2(&context_, &stereo, AV_SAMPLE_FMT_FLTP, rate, &inputLayout_,
                            static_cast<AVSampleFormat>(inputFormat_), inputRate_, 0, nullptr)
            < 0
        || swr_init(context_) < 0) {
        // With no context left, the next frame tries the setup again.
        swr_free(&context_);
        return false;
    }
    return true;
}

bool AudioResampler::convert(const AVFrame& frame)
{
    frames_ = 0;
    if (frame.nb_samples <= 0 || frame.sample_rate <= 0 || outputRate_ <= 0 || !configure(frame))
        return false;
    // An upper bound that includes samples held back earlier; the real count comes from
    // swr_convert.
    const int capacity = swr_get_out_samples(context_, frame.nb_samples);
    if (capacity <= 0)
        return true;
    // The buffers never shrink, so frames_, not their size, tells how much is valid.
    if (left_.size() < std::size_t(capacity)) {
        left_.resize(std::size_t(capacity));
        right_.resize(std::size_t(capacity));
    }
    std::uint8_t* out[2] = {reinterpret_cast<std::uint8_t*>(left_.data()), reinterpret_cast<std::uint8_t*>(right_.data())};
    const int converted = swr_convert(context_, out, capacity, const_cast<const std::uint8_t**>(frame.extended_data),
                                      frame.nb_samples);
    if (converted < 0)
        return false;
    frames_ = converted;
    return true;
}

void AudioResampler::reset()
{
    // A fresh context on the next frame drops whatever the old one held back.
    swr_free(&context_);
}

} // namespace kb
