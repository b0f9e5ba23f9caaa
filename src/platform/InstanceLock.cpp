#include "platform/InstanceLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb {
namespace {

// The settings file's full path with every folder that exists resolved through its
// links, so two spellings of one file (a linked ~/.config, "a/../b") share one lock, also
// before the file and its folder are first made.
QString identityOf(const QString& settingsPath)
{
    QString existing = QFileInfo(settingsPath).absoluteFilePath();
    QStringList rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        rest.prepend(info.fileName());
        const QString parent = info.absolutePath();
        if (parent == existing)
            break;
        existing = parent;
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = existing;
    for (const QString& part : rest)
        resolved += QLatin1Char('/') + part;
    return QDir::cleanPath(resolved);
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Whether `folder` is a real folder (not a link) that only this user can enter.
bool isPrivateFolder(const QByteArray& folder)
{
    struct stat info {};
    return ::lstat(folder.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
           && (info.st_mode & 077) == 0;
}

// $XDG_RUNTIME_DIR when it is usable, else "<temp>/runtime-<uid>", made private to the
// user. A folder someone else owns or can enter is refused, as the lock's place would
// then be theirs to take.
QString runtimeFolder()
{
    const QByteArray session = qgetenv("XDG_RUNTIME_DIR");
    if (!session.isEmpty() && isPrivateFolder(session))
        return QFile::decodeName(session);
    const QString fallback = QDir::tempPath() + QStringLiteral("/runtime-") + QString::number(::geteuid());
    const QByteArray native = QFile::encodeName(fallback);
    ::mkdir(native.constData(), 0700);
    return isPrivateFolder(native) ? fallback : QString();
}

} // namespace

QString InstanceLock::pathForSettings(const QString& settingsPath)
{
    const QString folder = runtimeFolder();
    if (folder.isEmpty())
        return {};
    const QByteArray hash =
        QCryptographicHash::hash(identityOf(settingsPath).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return folder + QStringLiteral("/kestrelbloom-") + QString::fromLatin1(hash) + QStringLiteral(".lock");
}

QString InstanceLock::pathBesideSettings(const QString& settingsPath)
{
    const QString settings = identityOf(settingsPath);
    if (!QDir().mkpath(QFileInfo(settings).absolutePath()))
        return {};
    return settings + QStringLiteral(".lock");
}

InstanceLock::InstanceLock(QString lockPath)
    : path_(std::move(lockPath))
{
}

InstanceLock::~InstanceLock()
{
    // Removed while still locked: a process that opened the file before the removal and
    // gets the lock after it finds the path gone or new, and tries again (acquire).
    if (fd_ >= 0) {
        ::unlink(QFile::encodeName(path_).constData());
        ::close(fd_);
    }
}

InstanceLock::State InstanceLock::acquire()
{
    if (fd_ >= 0)
        return State::held;
    if (path_.isEmpty()) {
        error_ = QStringLiteral("ingen runtime-mappe");
        return State::unavailable;
    }
    const QByteArray native = QFile::encodeName(path_);
    // A few rounds: each one that loses is a holder that ended between our open and lock.
    for (int round = 0; round < 8; ++round) {
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            error_ = systemError();
            return State::unavailable;
        }
        int locked = -1;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const bool taken = errno == EWOULDBLOCK;
            error_ = systemError();
            ::close(fd);
            return taken ? State::heldByOther : State::unavailable;
        }
        struct stat opened {};
        struct stat atPath {};
        if (::fstat(fd, &opened) == 0 && ::stat(native.constData(), &atPath) == 0 && opened.st_dev == atPath.st_dev
            && opened.st_ino == atPath.st_ino) {
            fd_ = fd;
            break;
        }
        ::close(fd); // the file was removed by the holder that just ended
    }
    if (fd_ < 0) {
        error_ = QStringLiteral("låsefilen skiftede hele tiden");
        return State::unavailable;
    }
    const QByteArray pid = QByteArray::number(static_cast<qlonglong>(::getpid())) + '\n';
    if (::ftruncate(fd_, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd_, pid.constData(), static_cast<size_t>(pid.size()), 0);
    }
    return State::held;
}

std::optional<long> InstanceLock::holderProcessID() const
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const long pid = file.read(32).trimmed().toLong(&ok);
    if (!ok || pid <= 0)
        return std::nullopt;
    return pid;
}

} // namespace kb
