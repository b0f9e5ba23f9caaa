#include "platform/BoundedJsonFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kb {
namespace {

QString systemError(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

BoundedJsonFile unreadable(QString reason)
{
    BoundedJsonFile result;
    result.outcome = BoundedJsonFile::Outcome::unreadable;
    result.reason = std::move(reason);
    return result;
}

BoundedJsonFile damaged(QString reason)
{
    BoundedJsonFile result;
    result.outcome = BoundedJsonFile::Outcome::damaged;
    result.reason = std::move(reason);
    return result;
}

// Closes the descriptor on every way out.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

bool BoundedJsonFile::nestsDeeperThan(std::string_view text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

BoundedJsonFile BoundedJsonFile::read(const QString& path, qint64 maxBytes, int maxDepth)
{
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so a pipe put in the file's place cannot hold the start; whatever it
    // is, it is judged by what was actually opened.
    Descriptor file{::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        if (errno == ENOENT)
            return {};
        return unreadable(systemError(errno));
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        return unreadable(systemError(errno));
    if (!S_ISREG(info.st_mode))
        return unreadable(QStringLiteral("ikke en almindelig fil"));
    if (info.st_size > maxBytes)
        return damaged(QStringLiteral("%1 byte, mere end %2").arg(info.st_size).arg(maxBytes));

    std::string bytes;
    bytes.resize(static_cast<std::size_t>(maxBytes) + 1);
    std::size_t used = 0;
    while (used < bytes.size()) {
        const ssize_t got = ::read(file.fd, bytes.data() + used, bytes.size() - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return unreadable(systemError(errno));
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
    if (static_cast<qint64>(used) > maxBytes) // it grew while being read
        return damaged(QStringLiteral("mere end %1 byte").arg(maxBytes));
    if (nestsDeeperThan(bytes, maxDepth))
        return damaged(QStringLiteral("indlejret dybere end %1 niveauer").arg(maxDepth));

    BoundedJsonFile result;
    result.value = nlohmann::json::parse(bytes, nullptr, false);
    if (result.value.is_discarded())
        return damaged(QStringLiteral("ikke gyldig JSON"));
    result.outcome = Outcome::read;
    return result;
}

} // namespace kb
