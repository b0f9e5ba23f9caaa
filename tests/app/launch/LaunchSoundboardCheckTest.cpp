// The soundboard check over a real application state on the virtual audio device: its
// lines (numbers in the C locale under a decimal-comma locale), what it leaves behind,
// and its failure paths.

#include "LaunchHarness.h"
#include "LocaleSupport.h"

#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "capture/audio/SoundFiles.h"
#include "capture/audio/SoundboardEngine.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kb {
namespace {

QString writeSoundCheckTone(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    EXPECT_TRUE(test::writeWav(path, 48000, 1, 6 * 48000, test::sine(440, 48000, 0.3f)));
    return path;
}

void expectLinesMatch(const QStringList& lines, const QStringList& patterns)
{
    ASSERT_EQ(lines.size(), patterns.size()) << lines.join(QLatin1Char('\n')).toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpression pattern(QLatin1Char('^') + patterns[i] + QLatin1Char('$'));
        EXPECT_TRUE(pattern.match(lines[i]).hasMatch()) << lines[i].toStdString() << " !~ " << patterns[i].toStdString();
    }
}

// A healthy run: every line, the sound events read back with two decimals and a point,
// and nothing of the check's own left on the soundboard.
TEST(LaunchSoundboardCheckTest, HealthyRunPrintsEveryLineAndCleansUp)
{
    test::ScopedNumericLocale danish("da_DK");
    QTemporaryDir files;
    const QString tone = writeSoundCheckTone(files);
    test::Harness run({QStringLiteral("--qc-lyd"), tone});
    // The engine and decode passes in real time, every other wait at once.
    run.sleeper->realTimeUpTo = 0.5;
    ASSERT_TRUE(run.run());

    expectLinesMatch(run.lineTexts(),
                     {QStringLiteral("QC-LYD: klar=true dødFil=false sporResolvet=\\d+"),
                      QStringLiteral("QC-LYD: optager=true"),
                      QStringLiteral("QC-LYD: session=") + QRegularExpression::escape(run.rig.storagePath()) + "/[^/]+",
                      QStringLiteral("QC-LYD: soundEvents=\\[start@\\d+\\.\\d\\d stop@\\d+\\.\\d\\d\\]"),
                      QStringLiteral("QC-LYD: genstart posFør=-?\\d+ posUnder=-?\\d+ posEfter=-?\\d+ kører=true"),
                      QStringLiteral("QC-LYD: oprydning færdig lyde=0 sbSpor=0")});
    EXPECT_EQ(run.events.back(), QStringLiteral("quit"));
    EXPECT_EQ(run.host.exitStatus, 0);
    EXPECT_TRUE(run.rig.state->soundboard().sounds().empty());
    EXPECT_FALSE(run.rig.state->hasSoundboardTrack());
}

// The operator's soundboard track and sounds stay: the check only removes what it added.
TEST(LaunchSoundboardCheckTest, TheOperatorsTrackAndSoundsStay)
{
    QTemporaryDir files;
    const QString tone = writeSoundCheckTone(files);
    test::Harness harness({QStringLiteral("--qc-lyd"), tone});
    harness.sleeper->realTimeUpTo = 0.5;
    AppState& state = *harness.rig.state;
    state.audioEngine().addSoundboardTrack();
    const QUuid own = state.soundboard().addSound(tone);
    ASSERT_TRUE(harness.run());
    ASSERT_FALSE(harness.lineTexts().isEmpty());
    EXPECT_EQ(harness.lineTexts().back(), QStringLiteral("QC-LYD: oprydning færdig lyde=1 sbSpor=1"));
    ASSERT_EQ(state.soundboard().sounds().size(), 1u);
    EXPECT_EQ(state.soundboard().sounds().front().id, own);
    EXPECT_TRUE(state.hasSoundboardTrack());
}

// A file that cannot be decoded: lines 2 and 3, the additions removed, then the quit;
// the task ends there even when the quit is refused.
TEST(LaunchSoundboardCheckTest, UndecodableFileEndsTheCheckAndTheTask)
{
    test::Harness harness({QStringLiteral("--qc-lyd"), QStringLiteral("/no/such/sound\n.wav"),
                           QStringLiteral("--tilfoej-testmoenster")});
    harness.host.acceptQuit = false;
    // The engine passes go by at once here: the engine runs before the check begins.
    ASSERT_TRUE(test::waitUntil([&] { return harness.rig.state->audioEngine().isRunning(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(harness.run());
    expectLinesMatch(harness.lineTexts(), {QStringLiteral("QC-LYD: klar=false dødFil=false sporResolvet=\\d+"),
                                           QStringLiteral("QC-LYD: FEJL lyden blev ikke dekodet")});
    EXPECT_EQ(harness.events.back(), QStringLiteral("quit"));
    EXPECT_EQ(harness.host.exitStatus, LaunchAutomation::kSoundCheckFailedExitStatus);
    EXPECT_TRUE(harness.rig.state->soundboard().sounds().empty());
    EXPECT_FALSE(harness.rig.state->hasSoundboardTrack());
    EXPECT_EQ(harness.rig.state->sources().size(), 1u) << "only the check's test pattern";
}

} // namespace
} // namespace kb
