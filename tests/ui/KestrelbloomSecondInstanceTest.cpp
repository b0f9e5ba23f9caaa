// One Kestrelbloom per settings file: a second start over the same settings says so and
// ends while the first goes on recording (at once when it has launch options, also with a
// screen); one over other settings runs beside it; and a crashed instance leaves nothing
// that blocks the next start.

#include "ProgramRun.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <csignal>

namespace kb {
namespace {

namespace fs = std::filesystem;
using test::ProgramRun;

constexpr const char* kAlreadyRunning = "Kestrelbloom is already running.";

TEST(KestrelbloomProcessTest, ASecondInstanceExitsWithTheMessageWhileTheFirstKeepsRecording)
{
    ProgramRun first;
    first.start({QStringLiteral("--qc-optag"), QStringLiteral("10")});
    ASSERT_TRUE(first.waitForLog(QStringLiteral("Program-writer startet"))) << first.log().toStdString();

    ProgramRun second;
    second.shareSettingsWith(first);
    second.start({QStringLiteral("--qc-optag"), QStringLiteral("2")});
    ASSERT_TRUE(second.finish(std::chrono::seconds(30))) << "the second instance must not wait for anyone";
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.process.exitCode(), 0);
    EXPECT_TRUE(second.log().contains(QString::fromUtf8(kAlreadyRunning))) << second.log().toStdString();
    EXPECT_FALSE(second.log().contains(QStringLiteral("Kestrelbloom startet"))) << "ends before the studio starts";
    EXPECT_TRUE(second.sessionFolders().isEmpty());

    // Other settings, another instance: it runs beside the first.
    ProgramRun other;
    other.start({});
    ASSERT_TRUE(other.waitForLog(QStringLiteral("Lydengine startet"))) << other.log().toStdString();
    other.signal(SIGTERM);
    ASSERT_TRUE(other.finish());
    EXPECT_EQ(other.process.exitCode(), 0);
    EXPECT_FALSE(other.log().contains(QString::fromUtf8(kAlreadyRunning)));

    ASSERT_TRUE(first.finish());
    EXPECT_EQ(first.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.process.exitCode(), 0) << first.log().toStdString();
    const QStringList sessions = first.sessionFolders();
    ASSERT_EQ(sessions.size(), 1) << first.log().toStdString();
    test::expectCompleteSession(fs::path(first.storagePath().toStdString()) / sessions.front().toStdString(), 1);
}

// A screen is where the plain start shows its notice: a scripted start must not wait for
// it. Qt's VNC platform is a screen that needs no display server.
TEST(KestrelbloomProcessTest, ASecondStartWithALaunchOptionNeverWaitsAlsoWithAScreen)
{
    ProgramRun first;
    first.start({});
    ASSERT_TRUE(first.waitForLog(QStringLiteral("Lydengine startet"))) << first.log().toStdString();

    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    for (const QStringList& options : {QStringList{QStringLiteral("--qc-optag"), QStringLiteral("2")},
                                       QStringList{QStringLiteral("--tilfoej-testmoenster")}}) {
        SCOPED_TRACE(options.join(QLatin1Char(' ')).toStdString());
        ProgramRun second;
        second.shareSettingsWith(first);
        second.environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                                  QStringLiteral("vnc:size=640x480:port=%1").arg(port));
        second.start(options);
        ASSERT_TRUE(second.finish(std::chrono::seconds(30))) << "a scripted start must not wait for a person";
        EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(second.process.exitCode(), 0);
        EXPECT_TRUE(second.log().contains(QString::fromUtf8(kAlreadyRunning))) << second.log().toStdString();
    }

    first.signal(SIGTERM);
    ASSERT_TRUE(first.finish());
    EXPECT_EQ(first.process.exitCode(), 0);
}

TEST(KestrelbloomProcessTest, AnInstanceKilledOutrightDoesNotBlockTheNextStart)
{
    ProgramRun crashed;
    crashed.start({});
    ASSERT_TRUE(crashed.waitForLog(QStringLiteral("Lydengine startet"))) << crashed.log().toStdString();
    crashed.signal(SIGKILL);
    ASSERT_TRUE(crashed.finish());

    ProgramRun next;
    next.shareSettingsWith(crashed);
    next.start({});
    ASSERT_TRUE(next.waitForLog(QStringLiteral("Lydengine startet"))) << next.log().toStdString();
    next.signal(SIGTERM);
    ASSERT_TRUE(next.finish());
    EXPECT_EQ(next.process.exitCode(), 0);
    EXPECT_FALSE(next.log().contains(QString::fromUtf8(kAlreadyRunning)));
}

} // namespace
} // namespace kb
