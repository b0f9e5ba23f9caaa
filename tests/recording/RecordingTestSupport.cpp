/*
 * Loads a whole WAV file into memory, walks its chunks and turns 24-bit PCM into one float vector
 * per channel, which firstAbove can then search for the start of a tone. Chunk order matters,
 * because the format and the 64-bit length must be known when the samples are reached. Input that
 * can't be used gives none or -1.
 */
#include "RecordingTestSupport.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kb::test {
namespace {

// Uses the host's byte order, so it suits WAV fields on a little-endian machine; memcpy, because a
// field need not be aligned. The caller checks that the bytes are there.
std::uint32_t u32(const std::vector<char>& b, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

std::uint16_t u16(const std::vector<char>& b, std::size_t at)
{
    std::uint16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

} // namespace

std::optional<WavContent> readWav(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || (std::memcmp(b.data(), "RIFF", 4) != 0 && std::memcmp(b.data(), "RF64", 4) != 0)
        || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    WavContent wav;
    int bits = 0;
    std::uint64_t ds64Data = 0;
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string id(b.data() + at, 4);
        std::uint64_t size = u32(b, at + 4);
        const std::size_t body = at + 8;
        if (id == "ds64" && body + 16 <= b.size()) {
            std::memcpy(&ds64Data, b.data() + body + 8, 8);
        } else if (id == "fmt " && body + 16 <= b.size()) {
            wav.channels = u16(b, body + 2);
            wav.sampleRate = static_cast<int>(u32(b, body + 4));
            bits = u16(b, body + 14);
        } else if (id == "bext" && body + 346 <= b.size()) {
            // The time reference is stored as two 32-bit halves, low half first.
            std::uint64_t ref = u32(b, body + 338);
            ref |= static_cast<std::uint64_t>(u32(b, body + 342)) << 32;
            wav.timeReference = ref;
        } else if (id == "data") {
            // RF64 puts this marker in the 32-bit field and the real length in ds64, which
            // therefore has to come earlier.
            if (size == 0xFFFFFFFFu)
                size = ds64Data;
            if (bits != 24 || wav.channels <= 0)
                return std::nullopt;
            // A file cut short holds fewer bytes than its chunk claims, so the smaller count wins;
            // the division drops a partial last frame.
            const std::size_t frames = std::min<std::size_t>(size, b.size() - body) / (3 * wav.channels);
            wav.samples.assign(static_cast<std::size_t>(wav.channels), std::vector<float>(frames));
            for (std::size_t f = 0; f < frames; ++f)
                for (int c = 0; c < wav.channels; ++c) {
                    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + body + (f * wav.channels + c) * 3);
                    std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
                    // Sign extension from 24 bits: 0x800000 is 8388608, less 16777216 gives
                    // -8388608, which scales to -1.0.
                    if (v & 0x800000)
                        v -= 0x1000000;
                    wav.samples[static_cast<std::size_t>(c)][f] = static_cast<float>(v) / 8388608.0f;
                }
        }
        // Chunks are padded to an even length: a size of 3 moves on by 4.
        at = body + static_cast<std::size_t>(size) + (size & 1);
    }
    if (wav.channels == 0)
        return std::nullopt;
    return wav;
}

std::int64_t firstAbove(const std::vector<float>& samples, float threshold, std::int64_t from)
{
    for (std::size_t i = static_cast<std::size_t>(std::max<std::int64_t>(from, 0)); i < samples.size(); ++i)
        if (std::fabs(samples[i]) > threshold)
            return static_cast<std::int64_t>(i);
    return -1;
}

std::optional<SessionManifest> readRecord(const std::filesystem::path& folder)
{
    return SessionManifest::read(folder);
}

} // namespace kb::test
