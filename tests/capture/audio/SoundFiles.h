#pragma once

// Small sound files the soundboard tests and benchmark make for themselves.

#include <QString>

#include <cstdint>
#include <functional>

namespace kb::test {

// The sample of one channel at one frame, in −1…1.
using SampleFunction = std::function<float(std::int64_t frame, int channel)>;

// A sine of `hz` at `amplitude` on every channel.
SampleFunction sine(double hz, double sampleRate, float amplitude = 0.5f);

// A PCM WAV file (8 or 16 bits per sample). Gives false when it cannot be written.
bool writeWav(const QString& path, int sampleRate, int channels, std::int64_t frames, const SampleFunction& sample,
              int bitsPerSample = 16);

// A file in a compressed format through FFmpeg's encoders ("mp3" through LAME), at
// 128 kbit/s per channel. Gives false when the encoder is missing or a step fails.
bool writeCompressed(const QString& path, const char* format, int sampleRate, int channels, std::int64_t frames,
                     const SampleFunction& sample);

} // namespace kb::test
