/*
 * Loads a JSON file through the bounded file reader and sorts what happened into absent,
 * unreadable, damaged or read. The bytes pass a size limit, then a scan of the nesting depth, and
 * only then the parser, so a document that is too deep is never built. Failures carry a Danish
 * reason for the log.
 */
#include "platform/BoundedJsonFile.h"

#include "platform/BoundedFileRead.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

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

} // namespace

// The depth is compared at each opening bracket: with maxDepth 2, "[[]][[]]" passes and "[[["
// fails at its third. A backslash makes the next character in a string plain, so an escaped quote
// does not end the string and brackets after it still do not count.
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
    // Never blocks on a pipe put in the file's place; whatever is there is judged by what
    // was actually opened.
    std::string bytes;
    const BoundedFileRead::Result got = BoundedFileRead::read(native.constData(), bytes, static_cast<std::uint64_t>(maxBytes));
    switch (got.status) {
    case BoundedFileRead::Status::read:
        break;
    case BoundedFileRead::Status::failed:
        // A missing file is an ordinary case, not a failure: the default result is absent, with no
        // reason.
        if (got.error == ENOENT)
            return {};
        return unreadable(systemError(got.error));
    case BoundedFileRead::Status::directory:
    case BoundedFileRead::Status::notRegular:
        return unreadable(QStringLiteral("ikke en almindelig fil"));
    case BoundedFileRead::Status::tooLarge:
        // The words say "at least" because the size may be only what was read: with a limit of
        // 1000, a file that grew during the read reports 1001.
        return damaged(QStringLiteral("mindst %1 byte, mere end %2").arg(got.size).arg(maxBytes));
    }
    if (nestsDeeperThan(bytes, maxDepth))
        return damaged(QStringLiteral("indlejret dybere end %1 niveauer").arg(maxDepth));

    BoundedJsonFile result;
    // The last argument turns parse exceptions off; invalid text, an empty file included, gives a
    // discarded value instead.
    result.value = nlohmann::json::parse(bytes, nullptr, false);
    if (result.value.is_discarded())
        return damaged(QStringLiteral("ikke gyldig JSON"));
    result.outcome = Outcome::read;
    return result;
}

} // namespace kb
