// The built program's support check ("--qc-support"): one line on standard output, the
// failure text without a service, the support id from a local one, and a package that
// holds the run's log but not its control token.

#include "ProgramRun.h"
#include "support/FakeHttpServer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kb {
namespace {

using test::ProgramRun;

TEST(KestrelbloomSupportCheckTest, WithoutAServiceItPrintsTheFailureAndQuits)
{
    ProgramRun run;
    run.environment.insert(QStringLiteral("TMPDIR"), run.dir.path());
    run.start({QStringLiteral("--qc-support")});
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0) << run.log().toStdString();
    EXPECT_EQ(run.output, QByteArray("QC-SUPPORT-FEJL: No support server configured.\n")) << run.log().toStdString();
}

TEST(KestrelbloomSupportCheckTest, AgainstALocalServiceItPrintsTheSupportID)
{
    if (!test::haveTool(QStringLiteral("unzip")))
        GTEST_SKIP() << "unzip missing";
    test::FakeHttpServer server;
    server.setReply({200, "OK", R"({"id":"K-42"})", {}});
    ProgramRun run;
    run.environment.insert(QStringLiteral("TMPDIR"), run.dir.path());
    run.environment.insert(QStringLiteral("KESTRELBLOOM_SUPPORT_URL"), server.baseURL());
    run.start({QStringLiteral("--qc-support")});
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.process.exitCode(), 0) << run.log().toStdString();
    EXPECT_EQ(run.output, QByteArray("QC-SUPPORT-ID: K-42\n")) << run.log().toStdString();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const QString archive = run.dir.filePath(QStringLiteral("received.zip"));
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(requests.front().body);
    file.close();

    QFile settingsFile(run.settingsPath());
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    const QString token = QJsonDocument::fromJson(settingsFile.readAll()).object().value(QStringLiteral("controlAPIToken")).toString();
    ASSERT_FALSE(token.isEmpty());
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive});
    ASSERT_TRUE(unzip.waitForFinished(60'000));
    const QByteArray everything = unzip.readAllStandardOutput();
    EXPECT_TRUE(everything.contains("Startautomatik k\xc3\xb8rer")) << "the run's own log";
    EXPECT_TRUE(everything.contains("VIDEO SOURCES"));
    EXPECT_FALSE(everything.contains(token.toUtf8()));
}

} // namespace
} // namespace kb
