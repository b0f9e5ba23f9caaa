/*
 * Both entry points get their file from openTemporary, which draws a random dot-file name in the
 * target's folder and relies on O_EXCL to refuse one already in use. write then fills it through
 * the open descriptor, flushes it, closes it, renames it over the target and flushes the folder;
 * the flush must come before the rename, or a crash could leave the target's name on missing data.
 * createTemporaryBeside stops after creation and leaves the empty file to its caller. The random
 * names come from one atomic counter shared by all threads.
 */
#include "project/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace kb::AtomicFile {

namespace {

std::string errnoText(int error)
{
    return std::strerror(error);
}

std::uint64_t nextRandom()
{
    // Seeded once, on first use, from two draws of the random device, so separate runs start at
    // different points; the language keeps this initialization single even when threads race to
    // it.
    static std::atomic<std::uint64_t> counter{[] {
        std::random_device device;
        return (std::uint64_t(device()) << 32) ^ device();
    }()};
    // A 64-bit mix of a counter, so names differ across threads and calls.
    std::uint64_t x = counter.fetch_add(0x9E3779B97F4A7C15ull);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    return x;
}

// ".<name>.<tag><suffix>", with <name> cut short (at a UTF-8 character boundary) when
// the whole would pass the 255 bytes a file name may take: a target whose own name is
// near that limit can still be written.
std::string temporaryName(const std::string& name, std::string_view tag, std::string_view suffix)
{
    constexpr std::size_t kMaxNameBytes = 255;
    // The 2 counts the two dots. With the tag "tmp" and a nine-byte suffix, fixed is 14, so a
    // 250-byte name is cut to at most 241 bytes.
    const std::size_t fixed = 2 + tag.size() + suffix.size();
    std::size_t keep = name.size();
    if (fixed + keep > kMaxNameBytes) {
        keep = fixed < kMaxNameBytes ? kMaxNameBytes - fixed : 0;
        // name[keep] is the first byte dropped. While it is a continuation byte (10xxxxxx) the cut
        // would fall inside a character, so it moves back.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            --keep;
    }
    return "." + name.substr(0, keep) + "." + std::string(tag) + std::string(suffix);
}

int openTemporary(const std::filesystem::path& target, std::string_view tag, std::filesystem::path& chosen,
                  std::string* error)
{
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    int lastError = 0;
    for (int attempt = 0; attempt < 64; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "-%08llx", static_cast<unsigned long long>(nextRandom() & 0xffffffffu));
        chosen = folder / temporaryName(target.filename().string(), tag, suffix);
        const int fd = ::open(chosen.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        lastError = errno;
        // Only a taken name is worth another draw; a missing folder, say, would fail the same way
        // under another name.
        if (lastError != EEXIST)
            break;
    }
    if (error)
        *error = "could not create a temporary file in " + folder.string() + ": " + errnoText(lastError);
    return -1;
}

void syncFolder(const std::filesystem::path& target)
{
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // the rename reaches the disk too; a failure here loses nothing written
        ::close(fd);
    }
}

} // namespace

std::optional<std::filesystem::path> createTemporaryBeside(const std::filesystem::path& target, std::string_view tag,
                                                           std::string* error)
{
    std::filesystem::path chosen;
    const int fd = openTemporary(target, tag, chosen, error);
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    return chosen;
}

std::optional<std::string> write(const std::filesystem::path& target, std::string_view bytes)
{
    std::filesystem::path temporary;
    std::string error;
    const int fd = openTemporary(target, "tmp", temporary, &error);
    if (fd < 0)
        return error;

    // The error code is passed by value, so close and unlink cannot overwrite the errno being
    // reported.
    const auto fail = [&](const std::string& what, int code) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return what + ": " + errnoText(code);
    };

    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("could not write " + target.filename().string(), errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        return fail("could not write " + target.filename().string(), errno);
    // The descriptor has been given up from here on, so later failures unlink by hand; fail would
    // close it a second time.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return "could not write " + target.filename().string() + ": " + errnoText(code);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return "could not replace " + target.string() + ": " + errnoText(code);
    }
    syncFolder(target);
    return std::nullopt;
}

} // namespace kb::AtomicFile
