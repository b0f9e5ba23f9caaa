#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <vector>

namespace kb {

// Turns decoded sound of any layout, format and rate into planar 32-bit float stereo at
// the output's rate: mono plays on both sides, more channels are mixed down.
//
// Used on one thread at a time.
class AudioResampler {
public:
    explicit AudioResampler(double outputRate);
    ~AudioResampler();
    AudioResampler(const AudioResampler&) = delete;
    AudioResampler& operator=(const AudioResampler&) = delete;

    // Converts `frame`; the result stays valid until the next call. False when the frame's
    // format cannot be converted (nothing is produced then).
    bool convert(const AVFrame& frame);
    // Forgets sound held back from earlier frames (after a seek).
    void reset();

    const float* left() const { return left_.data(); }
    const float* right() const { return right_.data(); }
    // Frames the last convert() produced.
    int frames() const { return frames_; }
    double outputRate() const { return outputRate_; }

private:
    bool configure(const AVFrame& frame);

    const double outputRate_;
    SwrContext* context_ = nullptr;
    // What the context was made for.
    AVChannelLayout inputLayout_{};
    int inputFormat_ = -1;
    int inputRate_ = 0;
    std::vector<float> left_;
    std::vector<float> right_;
    int frames_ = 0;
};

} // namespace kb
