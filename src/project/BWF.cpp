#include "project/BWF.h"

#include "log/Log.h"
#include "project/Timecode.h"

#include <QUuid>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb::BWF {

namespace {

__extension__ typedef __int128 Wide; // 64 × 10 × 32 bits never overflow it

using Chunk = std::array<unsigned char, kChunkSize>;

void putLE(unsigned char* at, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t getLE(const unsigned char* at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

void putText(Chunk& chunk, std::size_t offset, std::string_view text, std::size_t length)
{
    const std::string field = paddedString(text, length);
    std::memcpy(chunk.data() + offset, field.data(), length);
}

Chunk buildChunk(std::uint64_t timeReference, std::chrono::system_clock::time_point date)
{
    Chunk chunk{};
    std::memcpy(chunk.data(), "bext", 4);
    putLE(chunk.data() + 4, kChunkSize - 8, 4);
    putText(chunk, 8, "Kestrelbloom optagelse", 256);
    putText(chunk, 264, "Kestrelbloom", 32);
    const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    putText(chunk, 296, uuid.substr(0, 32), 32);

    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    localtime_r(&t, &local);
    char day[32];
    char time[32];
    std::snprintf(day, sizeof day, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    putText(chunk, 328, day, 10);
    putText(chunk, 338, time, 8);

    putLE(chunk.data() + 346, timeReference & 0xffffffffu, 4);
    putLE(chunk.data() + 350, timeReference >> 32, 4);
    putLE(chunk.data() + 354, 1, 2); // version; UMID and reserved stay zero
    return chunk;
}

bool readExactly(int fd, unsigned char* buffer, std::size_t size, off_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes all of `bytes` at `offset`; on failure errno holds the reason.
bool writeExactly(int fd, const unsigned char* bytes, std::size_t size, off_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

enum class Layout { notWave, riff, rf64 };

// The file's container: "RIFF"…"WAVE", or "RF64"…"WAVE" followed by its ds64 chunk
// (whose first 8 data bytes hold the 64-bit RIFF size).
Layout layoutOf(int fd)
{
    unsigned char header[20];
    if (!readExactly(fd, header, 12, 0) || std::memcmp(header + 8, "WAVE", 4) != 0)
        return Layout::notWave;
    if (std::memcmp(header, "RIFF", 4) == 0)
        return Layout::riff;
    if (std::memcmp(header, "RF64", 4) == 0 && readExactly(fd, header + 12, 8, 12)
        && std::memcmp(header + 12, "ds64", 4) == 0 && getLE(header + 16, 4) >= 24)
        return Layout::rf64;
    return Layout::notWave;
}

// A non-negative sample count from a truncated float; beyond 64 bits saturates.
std::uint64_t saturatedSamples(double samples)
{
    if (!(samples > 0))
        return 0;
    if (samples >= 18446744073709551616.0)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(samples);
}

} // namespace

std::string paddedString(std::string_view text, std::size_t length)
{
    std::string field(text.substr(0, std::min(text.size(), length)));
    field.resize(length, '\0');
    return field;
}

std::uint64_t timeReferenceSamples(double sampleRate, std::optional<double> firstSampleOffsetSeconds, double fps,
                                   std::chrono::system_clock::time_point startDate)
{
    return timeReferenceSamples(sampleRate, firstSampleOffsetSeconds, Timecode::timeOfDayFrames(startDate, fps), fps);
}

std::uint64_t timeReferenceSamples(double sampleRate, std::optional<double> firstSampleOffsetSeconds,
                                   std::int64_t zeroFrames, double fps)
{
    const double offset = firstSampleOffsetSeconds && std::isfinite(*firstSampleOffsetSeconds) ? *firstSampleOffsetSeconds
                                                                                               : 0.0;
    const Timecode::FrameRational frame = Timecode::rational(fps);
    if (!(sampleRate >= 1 && sampleRate < 4294967296.0 && sampleRate == std::floor(sampleRate))) {
        // No device delivers such a rate; keep a defined result without the exact path.
        const double seconds = static_cast<double>(zeroFrames) * static_cast<double>(frame.value) / frame.timescale;
        return saturatedSamples(std::trunc(sampleRate * std::max(0.0, offset + seconds)));
    }
    // The frames' share, zeroFrames × value × rate / timescale, split into its whole
    // samples (floored) and the fraction left, to which the offset's samples are added.
    const auto rate = static_cast<std::int64_t>(sampleRate);
    const Wide product = static_cast<Wide>(zeroFrames) * frame.value * rate;
    Wide whole = product / frame.timescale;
    Wide rest = product % frame.timescale;
    if (rest < 0) {
        whole -= 1;
        rest += frame.timescale;
    }
    double fraction = static_cast<double>(rest) / frame.timescale + sampleRate * offset;
    // An offset is a measured float: a product within a millionth of a whole sample is
    // that sample, not the one before it.
    if (std::fabs(fraction - std::round(fraction)) < 1e-6)
        fraction = std::round(fraction);
    const double floored = std::floor(fraction);
    if (!(std::fabs(floored) < 9.0e18))
        return floored > 0 ? UINT64_MAX : 0;
    const Wide samples = whole + static_cast<Wide>(floored);
    if (samples <= 0)
        return 0;
    return samples > static_cast<Wide>(UINT64_MAX) ? UINT64_MAX : static_cast<std::uint64_t>(samples);
}

void patchTimeReference(const std::filesystem::path& url, std::uint64_t timeReferenceSamples,
                        std::chrono::system_clock::time_point date)
{
    const std::string name = url.filename().string();
    const int fd = ::open(url.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        qCWarning(Log::recording, "BWF-patch: kunne ikke åbne %s", name.c_str());
        return;
    }
    const auto failed = [&](int code) {
        qCWarning(Log::recording, "BWF-patch fejlede for %s: %s", name.c_str(), std::strerror(code));
    };

    struct stat info {};
    const Layout layout = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? layoutOf(fd) : Layout::notWave;
    if (layout == Layout::notWave) {
        qCWarning(Log::recording, "BWF-patch: %s er ikke en RIFF/WAVE-fil", name.c_str());
        ::close(fd);
        return;
    }

    const auto originalLength = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t padded = originalLength + (originalLength % 2);
    const std::uint64_t newLength = padded + kChunkSize;
    if (layout == Layout::riff && newLength - 8 > 0xffffffffu) {
        qCWarning(Log::recording, "BWF-patch: %s er for stor til en RIFF-størrelse; bext-chunk ikke tilføjet",
                  name.c_str());
        ::close(fd);
        return;
    }

    // The pad byte and the chunk in one write; the size field only once both are there,
    // so a failure leaves a file whose declared size still ends at the old data.
    std::array<unsigned char, kChunkSize + 1> tail{};
    const Chunk chunk = buildChunk(timeReferenceSamples, date);
    const std::size_t padBytes = padded - originalLength;
    std::memcpy(tail.data() + padBytes, chunk.data(), chunk.size());
    if (!writeExactly(fd, tail.data(), padBytes + chunk.size(), static_cast<off_t>(originalLength))) {
        const int code = errno;
        if (::ftruncate(fd, static_cast<off_t>(originalLength)) != 0) {
            // The chunk's leftover bytes lie past the declared size, where readers ignore them.
        }
        failed(code);
        ::close(fd);
        return;
    }

    unsigned char size[8];
    bool sized = false;
    if (layout == Layout::riff) {
        putLE(size, newLength - 8, 4);
        sized = writeExactly(fd, size, 4, 4);
    } else {
        putLE(size, newLength - 8, 8);
        sized = writeExactly(fd, size, 8, 20);
    }
    if (!sized) {
        const int code = errno;
        if (::ftruncate(fd, static_cast<off_t>(originalLength)) != 0) {
            // As above: bytes past the declared size are ignored by readers.
        }
        failed(code);
    }
    ::close(fd);
}

} // namespace kb::BWF
