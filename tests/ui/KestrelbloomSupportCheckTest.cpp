// The built program's support check ("--qc-support"): one line on standard output, the
// failure text and exit status 1 without a service or a reachable one, the support id
// from a local one, a package that holds the run's log and record but no secret, and
// the report of the program's last crash.

#include "ProgramRun.h"
#include "support/FakeHttpServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

namespace kb {
namespace {

using test::ProgramRun;

// A check that printed a failure ends the process with status 1: without a service, and
// with one that cannot be reached, whose connection error the line names.
TEST(KestrelbloomSupportCheckTest, AFailureIsPrintedAndEndsTheProcessWithStatus1)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString refusedURL = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    closed.close();
    const struct {
        QString serviceURL;
        QByteArray line;
    } cases[] = {
        {QString(), "QC-SUPPORT-FEJL: No support server configured.\n"},
        {refusedURL,
         "QC-SUPPORT-FEJL: Upload failed (Connection refused). Use \"Save as file\" and attach it to your email "
         "instead.\n"},
    };
    for (const auto& c : cases) {
        ProgramRun run;
        run.environment.insert(QStringLiteral("TMPDIR"), run.dir.path());
        if (!c.serviceURL.isEmpty())
            run.environment.insert(QStringLiteral("KESTRELBLOOM_SUPPORT_URL"), c.serviceURL);
        run.start({QStringLiteral("--qc-support")});
        ASSERT_TRUE(run.finish());
        EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.process.exitCode(), 1) << run.log().toStdString();
        EXPECT_EQ(run.output, c.line) << run.log().toStdString();
    }
}

// After a recording of a session named with secrets, against a local service: the
// support id on standard output, and a package that holds the run's log and the
// session's record but no form of a secret (the control token, a password inside an
// address, a key as the folder's name spells it), in its files or their names.
TEST(KestrelbloomSupportCheckTest, AfterARecordingItSendsAPackageWithoutAnyFormOfASecret)
{
    if (!test::haveTool(QStringLiteral("unzip")))
        GTEST_SKIP() << "unzip missing";
    ProgramRun run;
    QJsonObject settings{
        {QStringLiteral("storagePath"), run.storagePath()},
        {QStringLiteral("onboardingShown"), true},
        {QStringLiteral("controlAPIEnabled"), false},
        {QStringLiteral("callCredentialServerURL"),
         QStringLiteral("https://calluser:UrlPassw0rd@calls.example.com/api")},
        {QStringLiteral("callCredentialAccountKey"), QStringLiteral("acct.CALLKEY.7Z")},
        {QStringLiteral("streamKey"), QStringLiteral("sk_live_STREAMKEY9Q")},
        {QStringLiteral("sessionName"), QStringLiteral("Show sk_live_STREAMKEY9Q UrlPassw0rd acct.CALLKEY.7Z")},
    };
    run.writeSettings(QJsonDocument(settings).toJson());
    run.start({QStringLiteral("--qc-optag"), QStringLiteral("2")});
    ASSERT_TRUE(run.finish());
    ASSERT_EQ(run.process.exitCode(), 0) << run.log().toStdString();
    ASSERT_EQ(run.sessionFolders().size(), 1);

    test::FakeHttpServer server;
    server.setReply({200, "OK", R"({"id":"K-42"})", {}});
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
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
    ASSERT_TRUE(unzip.waitForFinished(60'000));
    const QByteArray names = unzip.readAllStandardOutput();
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive});
    ASSERT_TRUE(unzip.waitForFinished(60'000));
    const QByteArray everything = unzip.readAllStandardOutput();
    EXPECT_TRUE(everything.contains("Startautomatik k\xc3\xb8rer")) << "the run's own log";
    EXPECT_TRUE(everything.contains("VIDEO SOURCES"));
    EXPECT_TRUE(names.contains("sessions/Show-[redacted]-[redacted]-[redacted]_")) << names.toStdString();
    EXPECT_TRUE(everything.contains("\"sessionName\" : \"Show [redacted] [redacted] [redacted]\"")) << "the record";
    for (const QByteArray& secret :
         {token.toUtf8(), QByteArray("UrlPassw0rd"), QByteArray("CALLKEY"), QByteArray("STREAMKEY9Q")}) {
        EXPECT_FALSE(names.contains(secret)) << secret.toStdString();
        EXPECT_FALSE(everything.contains(secret)) << secret.toStdString();
    }
}

// A crash of the program leaves its report, and the next start's support package
// carries it, with the processor's model in "system.txt".
TEST(KestrelbloomSupportCheckTest, AfterACrashThePackageHoldsItsReportAndTheProcessor)
{
    if (!test::haveTool(QStringLiteral("unzip")))
        GTEST_SKIP() << "unzip missing";
    ProgramRun run;
    run.environment.insert(QStringLiteral("TMPDIR"), run.dir.path());
    run.process.setChildProcessModifier([] {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
    });
    run.start({});
    ASSERT_TRUE(run.waitForLog(QStringLiteral("Lydengine startet"))) << run.log().toStdString();
    run.signal(SIGSEGV);
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.process.exitStatus(), QProcess::CrashExit);
    const QStringList reports = QDir(run.dir.filePath(QStringLiteral("data/Kestrelbloom/Crashes")))
                                    .entryList({QStringLiteral("Kestrelbloom-*.crash")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1) << run.log().toStdString();

    test::FakeHttpServer server;
    server.setReply({200, "OK", R"({"id":"K-7"})", {}});
    run.environment.insert(QStringLiteral("KESTRELBLOOM_SUPPORT_URL"), server.baseURL());
    run.start({QStringLiteral("--qc-support")});
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.output, QByteArray("QC-SUPPORT-ID: K-7\n")) << run.log().toStdString();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const QString archive = run.dir.filePath(QStringLiteral("received.zip"));
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(requests.front().body);
    file.close();

    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
    ASSERT_TRUE(unzip.waitForFinished(60'000));
    EXPECT_TRUE(unzip.readAllStandardOutput().contains("crashes/" + reports.front().toUtf8() + "\n"));
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, QStringLiteral("crashes/") + reports.front()});
    ASSERT_TRUE(unzip.waitForFinished(60'000));
    const QByteArray report = unzip.readAllStandardOutput();
    EXPECT_TRUE(report.startsWith("Kestrelbloom crash report\nVersion: " KB_PROJECT_VERSION)) << report.toStdString();
    EXPECT_TRUE(report.contains("\nSignal: 11 (SIGSEGV)")) << report.toStdString();
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, QStringLiteral("system.txt")});
    ASSERT_TRUE(unzip.waitForFinished(60'000));
    const QByteArray system = unzip.readAllStandardOutput();
#if defined(__x86_64__) || defined(__aarch64__)
    EXPECT_FALSE(system.contains("\nCPU: \n")) << system.toStdString();
#endif
    EXPECT_TRUE(system.contains("\nCPU: ")) << system.toStdString();
    // The package sent is not kept.
    EXPECT_TRUE(QDir(run.dir.path()).entryList({QStringLiteral("kestrelbloom-support-*")}, QDir::Dirs | QDir::Hidden).isEmpty());
}

} // namespace
} // namespace kb
