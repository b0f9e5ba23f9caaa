#pragma once

// Readers for what a recording leaves on disk: WAV samples and the broadcast-wave time
// reference, and the session record.

#include "project/SessionManifest.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace kb::test {

struct WavContent {
    int channels = 0;
    int sampleRate = 0;
    std::vector<std::vector<float>> samples; // per channel, from 24-bit PCM
    std::optional<std::uint64_t> timeReference; // from the 'bext' chunk
};

// Reads a 24-bit PCM RIFF or RF64 WAVE file; none when it cannot be parsed.
std::optional<WavContent> readWav(const std::filesystem::path& file);

// Index of the first sample whose magnitude exceeds `threshold`, or -1.
std::int64_t firstAbove(const std::vector<float>& samples, float threshold, std::int64_t from = 0);

// The record in a session folder, or none.
std::optional<SessionManifest> readRecord(const std::filesystem::path& folder);

} // namespace kb::test
