// The built program's unattended soundboard check and timed demonstration, headless on
// the virtual audio device. Long-running: labelled "long".

#include "ProgramRun.h"

#include "capture/audio/SoundFiles.h"
#include "project/SessionManifest.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace kb {
namespace {

using test::ProgramRun;

QStringList standardOutputLines(const ProgramRun& run)
{
    QStringList lines = QString::fromUtf8(run.output).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    return lines;
}

// A six-second tone: every line, the start and the stop about four seconds apart, the
// clean-up, and exit status 0.
TEST(KestrelbloomLaunchChecksTest, SoundboardCheckPrintsItsLinesAndQuits)
{
    ProgramRun run;
    const QString tone = run.dir.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(test::writeWav(tone, 48000, 2, 6 * 48000, test::sine(440, 48000, 0.3f)));
    run.start({QStringLiteral("--qc-lyd"), tone});
    ASSERT_TRUE(run.finish(std::chrono::seconds(120))) << run.log().toStdString();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0) << run.log().toStdString();

    const QStringList lines = standardOutputLines(run);
    ASSERT_EQ(lines.size(), 6) << run.output.toStdString() << run.log().toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("QC-LYD: klar=true dødFil=false sporResolvet="))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("QC-LYD: optager=true"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("QC-LYD: session=") + run.storagePath() + QLatin1Char('/')));
    const auto events = QRegularExpression(QStringLiteral("^QC-LYD: soundEvents=\\[start@(\\d+\\.\\d\\d) "
                                                          "stop@(\\d+\\.\\d\\d)\\]$"))
                            .match(lines[3]);
    ASSERT_TRUE(events.hasMatch()) << lines[3].toStdString();
    EXPECT_NEAR(events.captured(2).toDouble() - events.captured(1).toDouble(), 4.0, 1.0);
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("QC-LYD: genstart posFør="))) << lines[4].toStdString();
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral(" kører=true"))) << lines[4].toStdString();
    EXPECT_EQ(lines[5], QStringLiteral("QC-LYD: oprydning færdig lyde=0 sbSpor=0"));
}

// Only an output device: the engine never runs, line 1, and the program quits with the
// failed check's exit status.
TEST(KestrelbloomLaunchChecksTest, SoundboardCheckWithoutAnAudioDevice)
{
    ProgramRun run;
    run.environment.insert(QStringLiteral("KESTRELBLOOM_VIRTUAL_AUDIO"), QStringLiteral("Speakers:2/out"));
    run.start({QStringLiteral("--qc-lyd"), run.dir.filePath(QStringLiteral("tone.wav"))});
    ASSERT_TRUE(run.finish(std::chrono::seconds(90))) << run.log().toStdString();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 1) << run.log().toStdString();
    EXPECT_EQ(standardOutputLines(run), QStringList{QStringLiteral("QC-LYD: FEJL lydengine startede ikke")})
        << run.log().toStdString();
}

// A file that is no sound: the decode fails, lines 2 and 3, and the program quits with
// the failed check's exit status.
TEST(KestrelbloomLaunchChecksTest, SoundboardCheckWithAnUndecodableFileExitsNonZero)
{
    ProgramRun run;
    const QString file = run.dir.filePath(QStringLiteral("tone.wav"));
    QFile garbage(file);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, '\x5a'));
    garbage.close();
    run.start({QStringLiteral("--qc-lyd"), file});
    ASSERT_TRUE(run.finish(std::chrono::seconds(120))) << run.log().toStdString();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 1) << run.log().toStdString();
    const QStringList lines = standardOutputLines(run);
    ASSERT_EQ(lines.size(), 2) << run.output.toStdString() << run.log().toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("QC-LYD: klar=false dødFil=false "))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("QC-LYD: FEJL lyden blev ikke dekodet"));
}

// A 30-second show over the fresh studio's sources and two still images: the session holds two cuts (the second a
// fade), one sync point and four markers; the program runs on until it is told to end.
TEST(KestrelbloomLaunchChecksTest, ThirtySecondDemonstration)
{
    ProgramRun run;
    QStringList arguments;
    for (const auto& [name, colour] : {std::pair{"red.png", Qt::red}, std::pair{"blue.png", Qt::blue}}) {
        QImage image(64, 36, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = run.dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(image.save(path));
        arguments += QStringList{QStringLiteral("--tilfoej-billede"), path};
    }
    arguments += QStringList{QStringLiteral("--demo-koreografi"), QStringLiteral("30")};
    run.start(arguments);
    // What `timeout -s TERM 120` does, sent as soon as the show is over.
    EXPECT_TRUE(run.waitForLog(QStringLiteral("Demonstrationen er slut"), std::chrono::seconds(120)))
        << run.log().toStdString();
    EXPECT_EQ(run.process.state(), QProcess::Running) << "the program runs on after the show";
    run.signal(SIGTERM);
    ASSERT_TRUE(run.finish()) << run.log().toStdString();
    EXPECT_EQ(run.process.exitCode(), 0) << run.log().toStdString();
    EXPECT_TRUE(run.output.isEmpty()) << run.output.toStdString();

    const QStringList sessions = run.sessionFolders();
    ASSERT_EQ(sessions.size(), 1) << run.log().toStdString();
    const auto record = SessionManifest::read((run.storagePath() + QLatin1Char('/') + sessions.front()).toStdString());
    ASSERT_TRUE(record);
    // The picture the recording opens on, then the show's two cuts.
    ASSERT_EQ(record->switchEvents.size(), 3u);
    EXPECT_NE(record->switchEvents[1].transition.value_or("cut"), "fade");
    EXPECT_NE(record->switchEvents[1].sourceName, record->switchEvents[2].sourceName);
    EXPECT_EQ(record->switchEvents[2].transition.value_or("cut"), "fade");
    EXPECT_EQ(record->syncMarkers.size(), 1u);
    EXPECT_EQ(record->markers.size(), 4u);
}

// The call check over the in-process fake call: its scripted guest shows in a report
// line; the program runs on until it is told to end, and TERM ends it cleanly.
TEST(KestrelbloomLaunchChecksTest, CallCheckOverTheFakeCallSeesItsGuest)
{
    ProgramRun run;
    run.environment.insert(QStringLiteral("KESTRELBLOOM_CALL_FAKE"), QStringLiteral("1"));
    run.start({QStringLiteral("--call-qc")});
    const QString guestReport = QStringLiteral("state=live guests=1 [Test Guest[");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            run.process.waitForReadyRead(10);
            run.output += run.process.readAllStandardOutput();
            return run.output.contains(guestReport.toUtf8()) || run.process.state() == QProcess::NotRunning;
        },
        60000))
        << run.output.toStdString() << run.log().toStdString();
    EXPECT_TRUE(run.output.contains(guestReport.toUtf8())) << run.output.toStdString();
    EXPECT_EQ(run.process.state(), QProcess::Running);
    run.signal(SIGTERM);
    ASSERT_TRUE(run.finish()) << run.log().toStdString();
    EXPECT_EQ(run.process.exitCode(), 0) << run.log().toStdString();
    const QStringList lines = standardOutputLines(run);
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("CALL-QC: "))) << line.toStdString();
}

} // namespace
} // namespace kb
