// The built program's call check ("--call-qc") as an unattended run meets it: without a
// call-service account it says why in one line and goes on without a call; with one, for
// a service on the loopback address whose room cannot be joined, its first line waits for
// the start to fail, and ending the program closes that room at the service.

#include "ProgramRun.h"

#include "call/fake/FakeCallService.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace kb {
namespace {

using test::ProgramRun;

// Reads standard output while events run (the fake service answers on this thread)
// until it holds `text` or the program has ended.
bool waitForOutput(ProgramRun& run, const QString& text, int milliseconds = 60000)
{
    return QTest::qWaitFor(
        [&] {
            run.output += run.process.readAllStandardOutput();
            return run.output.contains(text.toUtf8()) || run.process.state() == QProcess::NotRunning;
        },
        milliseconds)
           && run.output.contains(text.toUtf8());
}

QStringList callLines(const ProgramRun& run)
{
    QStringList lines;
    for (const QString& line : QString::fromUtf8(run.output).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("CALL-QC")))
            lines << line;
    return lines;
}

TEST(KestrelbloomCallCheckTest, WithoutAnAccountOneLineSaysWhyAndNoCallIsMade)
{
    ProgramRun run;
    run.start({QStringLiteral("--call-qc")});
    ASSERT_TRUE(waitForOutput(run, QStringLiteral("CALL-QC: klienten blev ikke oprettet")))
        << run.output.toStdString() << run.log().toStdString();
    // Longer than a report cycle: the check has ended, the program runs on.
    QTest::qWait(4000);
    run.output += run.process.readAllStandardOutput();
    EXPECT_EQ(callLines(run), QStringList{QStringLiteral("CALL-QC: klienten blev ikke oprettet (auth?) msg=No call "
                                                         "service account is set up on this computer, so no call "
                                                         "can be made.")});
    EXPECT_EQ(run.process.state(), QProcess::Running);
    run.signal(SIGTERM);
    ASSERT_TRUE(run.finish()) << run.log().toStdString();
    EXPECT_EQ(run.process.exitCode(), 0);
}

TEST(KestrelbloomCallCheckTest, AFailedCallIsReportedOnceSettledAndItsRoomClosedAtTheEnd)
{
    FakeCallService service;
    service.script(QStringLiteral("/call/rooms"),
                   {200, R"({"room":"r1","code":"C-1","joinUrl":"https://x/j/C-1","balanceMinutes":42})"});
    service.script(QStringLiteral("/call/token/studio"), {200, R"({"url":"wss://media.example/","token":"tok"})"});
    service.script(QStringLiteral("/call/rooms/close"), {200, R"({"ok":true})"});
    ProgramRun run;
    QJsonObject settings = QJsonDocument::fromJson([&] {
                               QFile file(run.settingsPath());
                               return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                           }())
                               .object();
    settings.insert(QStringLiteral("callCredentialServerURL"), service.baseURL());
    settings.insert(QStringLiteral("callCredentialAccountKey"), QStringLiteral("acct-1"));
    settings.insert(QStringLiteral("callCredentialDeviceID"), QStringLiteral("device-1"));
    run.writeSettings(QJsonDocument(settings).toJson());

    run.start({QStringLiteral("--call-qc")});
    ASSERT_TRUE(waitForOutput(run, QStringLiteral("CALL-QC: state=")))
        << run.output.toStdString() << run.log().toStdString();
    const QStringList first = callLines(run);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first.front(), QStringLiteral("CALL-QC: state=error code=C-1 hold=false balance=42"));
    EXPECT_EQ(service.count(QStringLiteral("/call/rooms/close")), 0) << "the check never closes the call";

    run.signal(SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.process.state() == QProcess::NotRunning; }, 60000));
    run.finish();
    EXPECT_EQ(run.process.exitCode(), 0) << run.log().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return service.count(QStringLiteral("/call/rooms/close")) == 1; }, 5000));
    EXPECT_EQ(service.paths(), (QStringList{QStringLiteral("/call/rooms"), QStringLiteral("/call/token/studio"),
                                            QStringLiteral("/call/rooms/close")}));
}

} // namespace
} // namespace kb
