#include "diagnostics/SupportLogExcerpt.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb::SupportLogExcerpt {
namespace {

// "2025-03-01T10:15:30.123", the stamp Log writes at the start of each line.
constexpr qsizetype kStampLength = 23;

// The end of a regular file (at most kMaxBytesPerFile), starting at a line; empty when it
// cannot be read. Never through a link.
QByteArray tailOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    QByteArray bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const qint64 start = std::max<qint64>(0, qint64(info.st_size) - kMaxBytesPerFile);
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) && file.seek(start)) {
            bytes = file.read(kMaxBytesPerFile);
            if (start > 0) {
                const qsizetype newline = bytes.indexOf('\n');
                bytes = newline < 0 ? QByteArray() : bytes.mid(newline + 1);
            }
        }
    }
    ::close(fd);
    return bytes;
}

} // namespace

QString linesSince(const QByteArray& text, const QDateTime& since)
{
    QString out;
    bool keep = false;
    for (const QByteArray& raw : text.split('\n')) {
        if (raw.isEmpty())
            continue;
        const QDateTime stamp = QDateTime::fromString(QString::fromLatin1(raw.left(kStampLength)), Qt::ISODateWithMs);
        if (stamp.isValid())
            keep = stamp >= since;
        if (keep) {
            out += QString::fromUtf8(raw);
            out += QLatin1Char('\n');
        }
    }
    return out;
}

QString excerpt(const QString& logFilePath, const QDateTime& since)
{
    QString text = linesSince(tailOf(logFilePath + QStringLiteral(".1")), since);
    text += linesSince(tailOf(logFilePath), since);
    if (text.size() > kMaxCharacters)
        text = text.right(kMaxCharacters);
    if (text.isEmpty())
        return QString::fromUtf8(kEmptyNotice);
    return text;
}

} // namespace kb::SupportLogExcerpt
