/*
 * Builds a support package in a private temporary folder: reports, session files and crash reports
 * go into a staging folder, which is packed into a ZIP beside it and then removed. collect() runs
 * these steps in order and stops at the first error, while a single session or crash report that
 * cannot be copied is left out. newest() picks which of them go in, by modification time. File
 * contents and listed names pass through the snapshot's redaction before they are written to
 * staging.
 */
#include "diagnostics/SupportCollector.h"

#include "diagnostics/SupportArchive.h"
#include "diagnostics/SupportLogExcerpt.h"
#include "diagnostics/SupportReports.h"
#include "log/CrashReporter.h"
#include "log/Log.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb::SupportCollector {
namespace {

Error fileError(const QString& what, const QString& path, int code)
{
    return Error{QStringLiteral("POSIX"), code,
                 QStringLiteral("%1 %2 (%3)").arg(what, path, QString::fromLocal8Bit(std::strerror(code)))};
}

std::optional<Error> makeFolder(const QString& path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        return fileError(QStringLiteral("Cannot create the folder"), path, errno);
    return std::nullopt;
}

// A new file of our own (never over anything already there, never through a link).
std::optional<Error> writeFile(const QString& path, const QByteArray& bytes)
{
    // O_EXCL refuses an existing path, so each name in the staging folder can be written only
    // once.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fileError(QStringLiteral("Cannot write"), path, errno);
    qsizetype done = 0;
    // write() may take fewer bytes than offered: if 6 of 10 are taken, the next round offers the
    // last 4 from offset 6. An interrupted call is simply repeated.
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // A return of 0 sets no errno, so it is reported as EIO; otherwise errno is saved
            // before close() can change it.
            const int code = count < 0 ? errno : EIO;
            ::close(fd);
            return fileError(QStringLiteral("Cannot write"), path, code);
        }
        done += count;
    }
    // Some file systems report a failed write only at close, so this result counts as well.
    if (::close(fd) != 0)
        return fileError(QStringLiteral("Cannot write"), path, errno);
    return std::nullopt;
}

// The bytes of the regular file `name` in the folder `folderFd`, when it is one and not
// larger than kMaxCopyBytes.
std::optional<QByteArray> readRegularFile(int folderFd, const QByteArray& name)
{
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer; the type is checked only
    // once the file is open.
    const int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> bytes;
    struct stat info {};
    // Checked on the open descriptor, not the path, so the file that is checked is the one that is
    // read.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxCopyBytes) {
        QFile file;
        // DontCloseHandle leaves the descriptor to the close() below, so it is closed exactly
        // once. The read is capped again because the file may have grown since its size was taken.
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            bytes = file.read(kMaxCopyBytes);
    }
    ::close(fd);
    return bytes;
}

// A descriptor for the folder itself, or -1 when it is missing, not a folder or a link. Files
// opened relative to it stay in that folder even if the path is renamed meanwhile. The caller
// closes it.
int openFolder(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A name from a listing as it may stand in the archive: control characters and
// backslashes (a path separator to some unpackers) become "_".
QString safeName(const QString& name)
{
    QString safe = name;
    // For example, "a\b" becomes "a_b"; the name keeps its length.
    for (QChar& c : safe)
        if (c.category() == QChar::Other_Control || c == QLatin1Char('\\'))
            c = QLatin1Char('_');
    return safe;
}

struct Listed {
    QByteArray name;
    timespec modified{};
};

// The folder's entries of one type (without following links) that `keep` accepts, most
// recently modified first, at most `count`. Nothing when it cannot be listed.
std::vector<Listed> newest(const QString& folder, mode_t type, const std::function<bool(const QByteArray&)>& keep,
                           int count)
{
    std::vector<Listed> listed;
    const int fd = openFolder(folder);
    if (fd < 0)
        return listed;
    // On success the stream owns the descriptor and closedir() closes it; only the failure branch
    // may close it by hand. Until then fstatat() can go on using it.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return listed;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        // An entry that vanished since it was listed fails here and is skipped. `keep` is asked
        // last, only for entries of the wanted type.
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || (info.st_mode & S_IFMT) != type
            || !keep(name))
            continue;
        listed.push_back({name, info.st_mtim});
    }
    ::closedir(dir);
    // Seconds decide first and nanoseconds break ties: 100 s + 7 ns comes before 100 s + 3 ns, and
    // both before 99 s + 900 ns.
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        return a.modified.tv_sec != b.modified.tv_sec ? a.modified.tv_sec > b.modified.tv_sec
                                                      : a.modified.tv_nsec > b.modified.tv_nsec;
    });
    if (listed.size() > std::size_t(count))
        listed.resize(std::size_t(count));
    return listed;
}

// Copies `name` from the folder `fromFd` into `toFolder`, secrets replaced; a missing or
// unsuitable file is left out.
void copyInto(int fromFd, const QByteArray& name, const QString& toFolder, const QString& toName,
              const SupportRedaction& redaction)
{
    // A failed write is only logged, so one file cannot cost the user the whole package.
    if (const auto bytes = readRegularFile(fromFd, name))
        if (auto failure = writeFile(QDir(toFolder).filePath(toName), redaction.apply(*bytes)))
            qCWarning(Log::app, "Supportpakke: %s", qUtf8Printable(failure->description()));
}

std::optional<Error> copySessions(const SupportSnapshot& snapshot, const QString& staging)
{
    const QString sessions = QDir(staging).filePath(QStringLiteral("sessions"));
    if (auto failure = makeFolder(sessions))
        return failure;
    const auto folders = newest(snapshot.storageFolder, S_IFDIR, [](const QByteArray&) { return true; }, kSessionCount);
    for (const Listed& folder : folders) {
        const QString name = QFile::decodeName(folder.name);
        // Only the target name is redacted and cleaned; the source below is opened under its real
        // name.
        const QString target = QDir(sessions).filePath(safeName(snapshot.redaction.apply(name)));
        // Two names can become equal once cleaned, as "a\b" and "a_b" do. The second then fails
        // here and is skipped, so the files of two sessions never mix.
        if (makeFolder(target))
            continue;
        const int fd = openFolder(QDir(snapshot.storageFolder).filePath(name));
        if (fd < 0)
            continue;
        // Just these two files are taken from a session. If neither can be read, its folder stays
        // in the package empty.
        for (const char* file : {"session.json", "SESSION-INFO.txt"})
            copyInto(fd, file, target, QString::fromLatin1(file), snapshot.redaction);
        ::close(fd);
    }
    return std::nullopt;
}

// The application's own reports: never another program's, never a core dump.
bool isCrashReport(const QByteArray& name)
{
    return name.startsWith(CrashReporter::kFilePrefix) && !name.endsWith(".core");
}

std::optional<Error> copyCrashReports(const SupportSnapshot& snapshot, const QString& crashFolder, const QString& staging)
{
    const QString crashes = QDir(staging).filePath(QStringLiteral("crashes"));
    if (auto failure = makeFolder(crashes))
        return failure;
    const auto reports = newest(crashFolder, S_IFREG, isCrashReport, kCrashReportCount);
    // Without reports there is nothing to open. The crashes folder has been made by now, so the
    // package contains it even when empty.
    const int fd = reports.empty() ? -1 : openFolder(crashFolder);
    if (fd < 0)
        return std::nullopt;
    for (const Listed& report : reports)
        copyInto(fd, report.name, crashes, safeName(snapshot.redaction.apply(QFile::decodeName(report.name))),
                 snapshot.redaction);
    ::close(fd);
    return std::nullopt;
}

std::optional<Error> writeReports(const SupportSnapshot& snapshot, const Options& options, const QString& staging)
{
    const QString logFile = options.logFilePath.isEmpty() ? Log::defaultLogFilePath() : options.logFilePath;
    const QDateTime since = snapshot.takenAt.addSecs(-24 * 3600);
    // All four texts are built before the first is written. Each is redacted as text and then
    // encoded as UTF-8.
    const std::pair<const char*, QString> files[] = {
        {"system.txt", SupportReports::systemText(snapshot, SystemFacts::read())},
        {"hardware.txt", SupportReports::hardwareText(snapshot)},
        {"settings.txt", SupportReports::settingsText(snapshot)},
        {"app-log-24h.txt", SupportLogExcerpt::excerpt(logFile, since)},
    };
    for (const auto& [name, text] : files)
        if (auto failure = writeFile(QDir(staging).filePath(QString::fromLatin1(name)),
                                     snapshot.redaction.apply(text).toUtf8()))
            return failure;
    return std::nullopt;
}

} // namespace

QString stamp(const QDateTime& time)
{
    // The time part has no colons, which some file systems refuse in names: 14:03:09 at UTC+2 ends
    // as "T120309Z".
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHHmmss")) + QLatin1Char('Z');
}

Outcome collect(const SupportSnapshot& snapshot, const Options& options)
{
    Outcome outcome;
    const QString temporary = options.temporaryFolder.isEmpty() ? QDir::tempPath() : options.temporaryFolder;
    QByteArray pattern = QFile::encodeName(QDir(temporary).filePath(QStringLiteral("kestrelbloom-support-XXXXXX")));
    // mkdtemp() replaces the six X's in the buffer itself and makes the folder with mode 0700, so
    // `pattern` holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) {
        outcome.error = fileError(QStringLiteral("Cannot create a folder in"), temporary, errno);
        return outcome;
    }
    // Set before any further step, so the caller learns which folder was made even when a later
    // step fails.
    outcome.privateFolder = QFile::decodeName(pattern);
    const QString name = QString::fromLatin1(kNamePrefix) + stamp(snapshot.takenAt);
    const QString staging = QDir(outcome.privateFolder).filePath(name);
    if ((outcome.error = makeFolder(staging)))
        return outcome;

    const QString crashFolder = options.crashFolder.isEmpty() ? CrashReporter::defaultFolder() : options.crashFolder;
    outcome.error = writeReports(snapshot, options, staging);
    if (!outcome.error)
        outcome.error = copySessions(snapshot, staging);
    if (!outcome.error)
        outcome.error = copyCrashReports(snapshot, crashFolder, staging);
    if (outcome.error)
        return outcome;

    // Beside the staging folder, not in it, so the archive survives the removal below.
    const QString archive = staging + QStringLiteral(".zip");
    outcome.error = SupportArchive::pack(staging, archive);
    // The unpacked copies go whether or not packing worked; archivePath is set only when it did.
    QDir(staging).removeRecursively();
    if (!outcome.error)
        outcome.archivePath = archive;
    return outcome;
}

} // namespace kb::SupportCollector
