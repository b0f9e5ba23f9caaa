// The built program, run the way scripts and service managers run it: offscreen, with the
// virtual audio device and a settings file and storage folder of the test's own. Checks
// the exit status and log on SIGTERM and SIGINT, and the session folder that the
// unattended recording check leaves, also when a quit signal (SIGTERM, SIGINT, SIGHUP,
// SIGQUIT) cuts the check short.

#include "ProgramRun.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sys/resource.h>

namespace kb {
namespace {

namespace fs = std::filesystem;

constexpr const char* kShutdownLine = "Capture stoppet \u2013 appen afslutter";

using test::expectCompleteSession;
using test::haveTool;
using test::ProgramRun;

TEST(KestrelbloomProcessTest, SigtermWithoutARecordingExitsZeroWithTheShutdownLine)
{
    if (!haveTool(QStringLiteral("timeout")))
        GTEST_SKIP() << "timeout missing";
    ProgramRun run;
    // timeout itself answers 124 when the time runs out; --preserve-status passes on the
    // program's own status instead.
    run.start(QStringLiteral("timeout"), {QStringLiteral("--preserve-status"), QStringLiteral("-s"),
                                          QStringLiteral("TERM"), QStringLiteral("5"),
                                          QStringLiteral(KESTRELBLOOM_BINARY)});
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0) << run.log().toStdString();
    EXPECT_TRUE(run.log().contains(QString::fromUtf8(kShutdownLine))) << run.log().toStdString();
    EXPECT_TRUE(run.output.isEmpty());
}

TEST(KestrelbloomProcessTest, SigintExitsZeroWithTheShutdownLine)
{
    ProgramRun run;
    run.start({});
    ASSERT_TRUE(run.waitForLog(QStringLiteral("Lydengine startet"))) << run.log().toStdString();
    run.signal(SIGINT);
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0) << run.log().toStdString();
    EXPECT_TRUE(run.log().contains(QString::fromUtf8(kShutdownLine))) << run.log().toStdString();
}

TEST(KestrelbloomProcessTest, RecordingCheckLeavesACompleteSessionAndPrintsNothing)
{
    ProgramRun run;
    run.start({QStringLiteral("--qc-optag"), QStringLiteral("2")});
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0) << run.log().toStdString();
    EXPECT_TRUE(run.output.isEmpty()) << run.output.toStdString();
    EXPECT_TRUE(run.log().contains(QString::fromUtf8(kShutdownLine)));
    const QStringList sessions = run.sessionFolders();
    ASSERT_EQ(sessions.size(), 1) << run.log().toStdString();
    expectCompleteSession(fs::path(run.storagePath().toStdString()) / sessions.front().toStdString(), 1);
}

// Every way the process is told to end, a closed terminal (SIGHUP) included, stops the
// recording gracefully first; SIGQUIT dumps no core.
class QuitSignalDuringTheRecordingCheck : public ::testing::TestWithParam<int> {};

TEST_P(QuitSignalDuringTheRecordingCheck, StillLeavesACompleteSession)
{
    ProgramRun run;
    run.start({QStringLiteral("--qc-optag"), QStringLiteral("60")});
    ASSERT_TRUE(run.waitForLog(QStringLiteral("Program-writer startet"))) << run.log().toStdString();
    QTest::qWait(1500);
    run.signal(GetParam());
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit) << "signal " << GetParam();
    EXPECT_EQ(run.process.exitCode(), 0) << run.log().toStdString();
    const QString log = run.log();
    EXPECT_TRUE(log.contains(QStringLiteral("Signal %1 modtaget").arg(GetParam()))) << log.toStdString();
    const auto closed = log.indexOf(QStringLiteral("Optagelse stoppet og filer lukket"));
    const auto shutdown = log.indexOf(QString::fromUtf8(kShutdownLine));
    ASSERT_GE(closed, 0) << log.toStdString();
    EXPECT_GT(shutdown, closed) << "shut down only after every file is closed";
    const QStringList sessions = run.sessionFolders();
    ASSERT_EQ(sessions.size(), 1);
    // Stopped before the halfway sync point.
    expectCompleteSession(fs::path(run.storagePath().toStdString()) / sessions.front().toStdString(), 0);
}

INSTANTIATE_TEST_SUITE_P(KestrelbloomProcessTest, QuitSignalDuringTheRecordingCheck,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& row) {
                             switch (row.param) {
                             case SIGTERM:
                                 return std::string("SIGTERM");
                             case SIGINT:
                                 return std::string("SIGINT");
                             case SIGHUP:
                                 return std::string("SIGHUP");
                             default:
                                 return std::string("SIGQUIT");
                             }
                         });

// Started through "nohup" (SIGHUP ignored), the program keeps that: a hang-up leaves it
// running, and SIGTERM still ends it.
TEST(KestrelbloomProcessTest, AnIgnoredHangUpStaysIgnored)
{
    ProgramRun run;
    run.process.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    run.start({});
    ASSERT_TRUE(run.waitForLog(QStringLiteral("Lydengine startet"))) << run.log().toStdString();
    run.signal(SIGHUP);
    EXPECT_FALSE(run.process.waitForFinished(2000)) << run.log().toStdString();
    run.signal(SIGTERM);
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0);
    EXPECT_FALSE(run.log().contains(QStringLiteral("Signal %1 modtaget").arg(SIGHUP))) << run.log().toStdString();
}

// Started with a low soft limit on open files under a higher hard one (as desktop sessions
// start programs), the studio runs with the hard limit: a show with many sources and
// network clients must not end for want of descriptors.
TEST(KestrelbloomProcessTest, RunsWithTheHardLimitOnOpenFiles)
{
    rlimit own {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max != RLIM_INFINITY && own.rlim_max <= 256)
        GTEST_SKIP() << "the hard limit leaves nothing to raise";

    ProgramRun run;
    run.process.setChildProcessModifier([] {
        rlimit low {};
        ::getrlimit(RLIMIT_NOFILE, &low);
        low.rlim_cur = 256;
        ::setrlimit(RLIMIT_NOFILE, &low);
    });
    run.start({});
    ASSERT_TRUE(run.waitForLog(QStringLiteral("Lydengine startet"))) << run.log().toStdString();

    QFile limits(QStringLiteral("/proc/%1/limits").arg(run.process.processId()));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    const QString line = QString::fromLatin1(limits.readAll())
                             .split(QLatin1Char('\n'))
                             .filter(QStringLiteral("Max open files"))
                             .value(0);
    const QStringList fields = line.mid(int(qstrlen("Max open files"))).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_GE(fields.size(), 2) << line.toStdString();
    EXPECT_EQ(fields[0], fields[1]) << "soft and hard limit: " << line.toStdString();
    EXPECT_NE(fields[0], QStringLiteral("256"));
    EXPECT_TRUE(run.log().contains(QStringLiteral("Grænse for åbne filer hævet fra 256"))) << run.log().toStdString();

    run.signal(SIGTERM);
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.process.exitCode(), 0);
}

} // namespace
} // namespace kb
