// Crash reports: a process that crashes in each way leaves one report in its crash
// folder and still ends by its signal; the support package takes those reports and
// nothing else of the folder.

#include "diagnostics/SupportCollector.h"
#include "diagnostics/SupportSnapshot.h"
#include "log/CrashReporter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a separate program that crashes on purpose, since the crash ends the process it happens
// in, and then examines what is left on disk. crashChild() spawns it, waits for its end and hands
// back the process id and wait status; the small helpers below it read names, modes and text from
// the crash folder. One test checks the status and the report for each kind of crash. The other
// fills one folder with two reports and two foreign files, packs it with the support collector and
// reads the archive back through unzip. The child gets this process's environment through the
// variable declared here.
extern char** environ;

namespace kb::crash_report_test {
namespace {

// The pid stays -1 when nothing was started, so callers check it before the status. The status is
// the raw value from waitpid() and has to be read with the WIF... macros.
struct ChildRun {
    pid_t pid = -1;
    int status = 0;
};

// Runs the crashing child over `folder` with its standard error into `errorsFile`.
ChildRun crashChild(const QString& folder, const char* how, const QString& errorsFile)
{
    // The encoded strings are kept in named variables because the argument array below holds bare
    // pointers into them until the spawn call has returned.
    const QByteArray program = KB_CRASHING_CHILD;
    const QByteArray folderArgument = QFile::encodeName(folder);
    const QByteArray errors = QFile::encodeName(errorsFile);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file is opened in the child before the program runs. It is truncated each time, so after
    // several runs over one file only the last child's output is left.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The list must end with a null pointer. The casts are needed because the parameter takes
    // non-const strings, though the call does not change them.
    char* arguments[] = {const_cast<char*>(program.constData()), const_cast<char*>(folderArgument.constData()),
                         const_cast<char*>(how), nullptr};
    ChildRun run;
    const int spawned = ::posix_spawn(&run.pid, program.constData(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn() returns its error number directly. The pid cannot be relied on after a
    // failure, so a fresh ChildRun with -1 goes back instead of `run`.
    if (spawned != 0)
        return {};
    // A signal arriving here can interrupt the wait; without the retry the status would stay 0,
    // which reads as a normal exit, and the child would not be reaped.
    while (::waitpid(run.pid, &run.status, 0) < 0 && errno == EINTR) {
    }
    return run;
}

QStringList reportsIn(const QString& folder)
{
    // Hidden files are listed too, so a temporary file left beside the report would break the
    // expected count.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

unsigned modeOf(const QString& path)
{
    struct stat info {};
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    // A path that cannot be read gives 0, which matches neither of the expected modes.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(CrashReporterTest, EachCrashLeavesOneReportAndStillEndsTheProcessByItsSignal)
{
    struct Case {
        const char* how;
        int signal;
        const char* name;
        bool fault; // a fault names its address; a sent signal its sender
    };
    // "segv" and "stack" are real memory faults. The others are raised by the child itself, so the
    // sender named in the report is the child's own pid. In the "stack" case the thread's stack is
    // used up, so a handler can run only on an alternate one.
    const Case cases[] = {
        {"segv", SIGSEGV, "SIGSEGV", true},   {"stack", SIGSEGV, "SIGSEGV", true}, {"abort", SIGABRT, "SIGABRT", false},
        {"fpe", SIGFPE, "SIGFPE", false},     {"bus", SIGBUS, "SIGBUS", false},    {"ill", SIGILL, "SIGILL", false},
    };
    // The stamp has no colons in its time part. The pattern does not allow a process id, which is
    // fine here because each case has a new folder and so no name is taken yet.
    const QRegularExpression reportName(QStringLiteral("^Kestrelbloom-(\\d{4}-\\d\\d-\\d\\dT\\d{6}Z)\\.crash$"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        QTemporaryDir dir;
        // The folder and its parents are made at start-up.
        const QString folder = dir.filePath(QStringLiteral("data/Kestrelbloom/Crashes"));
        const QString errors = dir.filePath(QStringLiteral("stderr.txt"));
        const ChildRun run = crashChild(folder, c.how, errors);
        ASSERT_GT(run.pid, 0);
        // A child that ends with an exit code fails here, and the printed status helps tell why:
        // code 3 means the reporter was not installed, and 4 that no crash happened.
        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == c.signal) << "wait status " << run.status;

        const QStringList reports = reportsIn(folder);
        ASSERT_EQ(reports.size(), 1) << reports.join(QLatin1Char(' ')).toStdString();
        const auto named = reportName.match(reports.front());
        ASSERT_TRUE(named.hasMatch()) << reports.front().toStdString();
        const QString path = QDir(folder).filePath(reports.front());
        // Report and folder are for their owner alone, with no access for group or others.
        EXPECT_EQ(modeOf(path), 0600u);
        EXPECT_EQ(modeOf(folder), 0700u);

        const QString report = readText(path);
        EXPECT_TRUE(report.startsWith(QStringLiteral("Kestrelbloom crash report\nVersion: 9.9.9 (build test)\nTime: ")))
            << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("\nProcess: %1\n").arg(run.pid))) << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("\nSignal: %1 (%2), code ").arg(c.signal).arg(QLatin1String(c.name))))
            << report.toStdString();
        if (c.fault) {
            EXPECT_TRUE(report.contains(QStringLiteral("\nAddress: 0x"))) << report.toStdString();
        } else {
            EXPECT_TRUE(report.contains(QStringLiteral("\nSender: process %1\n").arg(run.pid))) << report.toStdString();
        }
        if (std::string_view(c.how) == "segv") {
            // The child writes to address zero, and the report pads the address to the full
            // pointer width: sixteen zeros where a pointer has eight bytes.
            EXPECT_TRUE(report.contains(QStringLiteral("\nAddress: 0x%1\n").arg(0, 2 * int(sizeof(void*)), 16, QLatin1Char('0'))))
                << "the null pointer written through";
        }

        // The time is UTC, the same in the text and the name.
        const QString time = QRegularExpression(QStringLiteral("\nTime: (\\S+)\n")).match(report).captured(1);
        const QDateTime when = QDateTime::fromString(time, Qt::ISODate);
        ASSERT_TRUE(when.isValid()) << time.toStdString();
        // The difference can have either sign, and two minutes leave room for a slow machine. A
        // local time labelled as UTC would be off by far more in most zones.
        EXPECT_LE(std::abs(when.secsTo(QDateTime::currentDateTimeUtc())), 120) << time.toStdString();
        EXPECT_EQ(QString(time).remove(QLatin1Char(':')), named.captured(1));

        // A backtrace of the crashed thread: the child's own frames among them.
        const QStringList frames = report.section(QStringLiteral("\nBacktrace:\n"), 1).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // If the heading is missing, section() gives an empty text and thus no frames, so this
        // check covers the heading as well.
        EXPECT_GE(frames.size(), 3) << report.toStdString();
        EXPECT_TRUE(frames.filter(QStringLiteral("crashing_child")).size() >= 1) << report.toStdString();

        EXPECT_TRUE(readText(errors).contains(QStringLiteral("rapport skrevet i ") + path)) << readText(errors).toStdString();
    }
}

TEST(CrashReporterTest, TheSupportPackageTakesTheReportsAndNoOtherFile)
{
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        GTEST_SKIP() << "unzip missing";
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Crashes"));
    const QString errors = dir.filePath(QStringLiteral("stderr.txt"));
    // Two crashes, likely within one second: the second report's name takes its process id.
    ASSERT_GT(crashChild(folder, "segv", errors).pid, 0);
    ASSERT_GT(crashChild(folder, "abort", errors).pid, 0);
    // The list is taken before the foreign files are added, so it holds just the names the archive
    // should contain.
    const QStringList reports = reportsIn(folder);
    ASSERT_EQ(reports.size(), 2) << reports.join(QLatin1Char(' ')).toStdString();
    // Another program's report, newer than ours, and a core dump.
    for (const char* foreign : {"other-app.crash", "core"}) {
        // These lie in the same folder, and one has the same extension, so neither place nor
        // extension is enough to choose by; the name has to be looked at.
        QFile file(QDir(folder).filePath(QString::fromLatin1(foreign)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not ours");
    }

    QDir().mkpath(dir.filePath(QStringLiteral("tmp")));
    SupportSnapshot snapshot;
    snapshot.takenAt = QDateTime::currentDateTimeUtc();
    // Neither this folder nor the log file passed below exists. Collecting has to succeed all the
    // same, with whatever there is.
    snapshot.storageFolder = dir.filePath(QStringLiteral("no recordings"));
    const auto outcome = SupportCollector::collect(
        snapshot, {dir.filePath(QStringLiteral("tmp")), dir.filePath(QStringLiteral("no.log")), folder});
    ASSERT_FALSE(outcome.error) << outcome.error->description().toStdString();

    QProcess unzip;
    // -Z1 prints the bare entry names, one on each line. The dot in the filter below asks for a
    // character after the slash, so an entry for the folder itself is not counted.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), outcome.archivePath});
    ASSERT_TRUE(unzip.waitForFinished(60'000));
    const QStringList crashes = QString::fromUtf8(unzip.readAllStandardOutput())
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                    .filter(QRegularExpression(QStringLiteral("^crashes/.")));
    QStringList expected;
    for (const QString& report : reports)
        expected << QStringLiteral("crashes/") + report;
    QStringList taken = crashes;
    // The order of entries in the archive is not part of what is tested, so both lists are sorted
    // before they are compared.
    taken.sort();
    expected.sort();
    EXPECT_EQ(taken, expected);

    // The same process object can be started again because the first run has finished. -p writes
    // only the entry's content, so it can be compared directly with the file on disk.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), outcome.archivePath, expected.front()});
    ASSERT_TRUE(unzip.waitForFinished(60'000));
    EXPECT_EQ(QString::fromUtf8(unzip.readAllStandardOutput()), readText(QDir(folder).filePath(reports.front())));
}

} // namespace
} // namespace kb::crash_report_test
