// The built program with the project's fake DeckLink driver on the library path: a card
// saved in the settings is captured and recorded to its own movie with the fake's
// picture. Without a driver the same check records the test patterns and the log says
// the driver is not responding.

#include "ProgramRun.h"

#include "project/SessionManifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>

namespace kb {
namespace {

namespace fs = std::filesystem;
using test::haveTool;
using test::ProgramRun;

constexpr std::int64_t kCardID = 424242;

void saveCard(ProgramRun& run)
{
    QJsonObject settings;
    settings.insert(QStringLiteral("storagePath"), run.storagePath());
    settings.insert(QStringLiteral("onboardingShown"), true);
    settings.insert(QStringLiteral("controlAPIEnabled"), false);
    settings.insert(QStringLiteral("deckLinkSourceIDs"), QJsonArray{qint64(kCardID)});
    run.writeSettings(QJsonDocument(settings).toJson());
}

// The middle line of a picture two and a half seconds into `movie`, 160 pixels wide, as RGB.
QByteArray middleLine(const QString& movie)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"), QStringLiteral("2.5"),
                  QStringLiteral("-i"), movie, QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"),
                  QStringLiteral("scale=160:90"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(60000))
        return {};
    return ffmpeg.readAllStandardOutput().mid(45 * 160 * 3, 160 * 3);
}

TEST(DeckLinkRecordingCheckTest, ASavedCardOfTheFakeDriverIsRecordedToItsOwnMovie)
{
    ProgramRun run;
    saveCard(run);
    run.environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(KB_FAKE_DECKLINK_DIR));
    run.environment.insert(QStringLiteral("KESTRELBLOOM_FAKE_DECKLINK"),
                           QStringLiteral(R"({"cards":[{"name":"Fake Recorder","id":%1,"realTime":true,
                               "format":{"mode":"Hp25","width":1920,"height":1080,"fps":25}}]})")
                               .arg(kCardID));
    run.start({QStringLiteral("--qc-optag"), QStringLiteral("4")});
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.process.exitCode(), 0) << run.log().toStdString();
    // The card arrives on the driver's thread, after the status line of the start.
    EXPECT_TRUE(run.log().contains(QStringLiteral("DeckLink-status: DeckLink active \u2013"))) << run.log().toStdString();

    const QStringList sessions = run.sessionFolders();
    ASSERT_EQ(sessions.size(), 1) << run.log().toStdString();
    const fs::path folder = fs::path(run.storagePath().toStdString()) / sessions.front().toStdString();
    test::expectCompleteSession(folder, 1);
    const auto manifest = SessionManifest::read(folder);
    ASSERT_TRUE(manifest);
    const auto card = std::find_if(manifest->videoTracks.begin(), manifest->videoTracks.end(),
                                   [](const auto& track) { return track.sourceName == "Fake Recorder"; });
    ASSERT_NE(card, manifest->videoTracks.end()) << run.log().toStdString();
    // The card's pictures reach its movie; how many of four seconds' a starved machine
    // keeps is the recorder benchmarks' business.
    EXPECT_GT(card->appendedFrames.value_or(0), 10);

    if (!haveTool(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffmpeg missing";
    const QByteArray line = middleLine(QString::fromStdString((folder / card->fileName).string()));
    ASSERT_EQ(line.size(), 160 * 3);
    // The fake's 75 % bars: white, yellow, cyan, green, magenta, red, blue, black.
    const int bars[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                            {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
    for (int bar = 0; bar < 8; ++bar)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(std::uint8_t(line[(bar * 20 + 10) * 3 + c]), bars[bar][c], 12) << "bar " << bar << " channel " << c;
}

TEST(DeckLinkRecordingCheckTest, WithoutADriverTheTestPatternsAreRecordedAndTheDriverIsNotResponding)
{
    ProgramRun run;
    saveCard(run);
    run.environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    run.start({QStringLiteral("--qc-optag"), QStringLiteral("4")});
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.process.exitCode(), 0) << run.log().toStdString();
    EXPECT_TRUE(run.log().contains(QStringLiteral(
        "DeckLink-status: DeckLink SDK compiled in, but the Desktop Video driver is not responding.")))
        << run.log().toStdString();
    const QStringList sessions = run.sessionFolders();
    ASSERT_EQ(sessions.size(), 1);
    const fs::path folder = fs::path(run.storagePath().toStdString()) / sessions.front().toStdString();
    test::expectCompleteSession(folder, 1);
    const auto manifest = SessionManifest::read(folder);
    ASSERT_TRUE(manifest);
    EXPECT_GE(manifest->videoTracks.size(), 1u);
    for (const auto& track : manifest->videoTracks)
        EXPECT_TRUE(QString::fromStdString(track.sourceName).startsWith(QStringLiteral("Test Source")))
            << track.sourceName;
}

} // namespace
} // namespace kb
