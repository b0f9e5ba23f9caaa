// Every scene of the UI fixture builds and renders in every state, and the kb-ui-fixture
// program writes its picture and prints menu trees.

#include "Scenes.h"
#include "StudioFixture.h"

#include "app/state/AppState.h"
#include "ui/kit/DesignSystem.h"
#include "ui/program/ProgramView.h"
#include "ui/sources/SourceGridView.h"
#include "ui/sources/SourceTileView.h"

#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kb {
namespace {

// All scenes are built over one fixture, which is declared first and so outlives each view. A view
// is destroyed before the next state's view is made.
TEST(UiFixtureTest, EverySceneRendersInEveryState)
{
    test::StudioFixture fixture;
    for (const test::Scene& scene : test::scenes())
        for (const QString& state : scene.states) {
            SCOPED_TRACE(qPrintable(scene.name + QLatin1Char('/') + state));
            const std::unique_ptr<QWidget> view = scene.make(fixture, state);
            // A null view ends the whole test, because the grab dereferences it; a wrong size is
            // only recorded and the loop goes on.
            ASSERT_NE(view, nullptr);
            const QImage image = test::StudioFixture::grab(*view, scene.defaultSize);
            EXPECT_EQ(image.size(), scene.defaultSize);
        }
    // A source's scene shows the source's picture, not the empty grey.
    const std::unique_ptr<QWidget> source =
        test::findScene(QStringLiteral("preview"))->make(fixture, QStringLiteral("source"));
    const QImage picture = test::StudioFixture::grab(*source, {640, 360});
    EXPECT_NE(picture.pixel(20, 20), qRgb(13, 13, 13));
}

// The options are set before the scene is made. Nothing in the test itself adds a source or starts
// recording, so the three tiles and the running recorder show that the options took effect.
TEST(UiFixtureTest, PictureWallWithThreeSourcesWhileRecording)
{
    test::StudioFixture fixture;
    fixture.sceneOptions.sources = 3;
    fixture.sceneOptions.recording = true;
    const std::unique_ptr<QWidget> wall = test::findScene(QStringLiteral("sources"))->make(fixture, {});
    ASSERT_NE(wall, nullptr);
    // The picture is not used; the grab comes first so that the checks below look at widgets that
    // have been through a render.
    test::StudioFixture::grab(*wall, {1200, 480});
    EXPECT_TRUE(fixture.state().recorder().isRecording());

    const auto* grid = wall->findChild<SourceGridView*>();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->tiles().size(), 3u);
    EXPECT_TRUE(grid->tiles()[0]->isOnAir());
    // isVisible() also needs every parent to be shown, so a label that is merely not hidden would
    // not pass.
    EXPECT_TRUE(grid->tiles()[0]->findChild<QLabel*>(QStringLiteral("onAir"))->isVisible());
    const auto* monitor = wall->findChild<ProgramView*>();
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->borderColor().rgb(), DesignSystem::red().rgb());
    EXPECT_TRUE(monitor->isBadgeShown());
    // The last digit is left open: "REC 00:00:07" passes, while a run slow enough to reach "REC
    // 00:00:10" fails.
    EXPECT_TRUE(monitor->badge().text().startsWith(QStringLiteral("REC 00:00:0"))) << qPrintable(monitor->badge().text());
}

// An exit code of -1 means that the program did not start, ran out of time or crashed.
struct FixtureRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Blocks until the program ends, for two minutes at most. QProcess keeps buffering both streams
// during the wait, so long output cannot stall the program.
FixtureRun runFixture(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(KB_UI_FIXTURE_BINARY), arguments);
    FixtureRun run;
    // This is also false when the program could not start. Both texts then stay empty, and a
    // process still running is killed as QProcess goes out of scope.
    if (!process.waitForFinished(120000))
        return run;
    // After a crash exitCode() means nothing, so it is replaced by -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Each call is a separate process, so no options carry over. Accepted arguments end with 0, and a
// bad source count, scene, state or size ends with 2.
TEST(UiFixtureTest, ProgramGrabsScenesAndPrintsMenus)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("header.png"));
    FixtureRun run = runFixture({QStringLiteral("--scene"), QStringLiteral("header"), QStringLiteral("--size"),
                          QStringLiteral("500x30"), QStringLiteral("--grab"), png});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
    // A missing or unreadable file loads as a null image of size 0 x 0, so this also proves that
    // the picture was written.
    EXPECT_EQ(QImage(png).size(), QSize(500, 30));

    run = runFixture({QStringLiteral("--dump-menu"), QStringLiteral("main")});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
    // In the printed tree, entries are indented by two spaces under their menu, a tab precedes the
    // shortcut and "---" is a separator.
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Kestrelbloom\n  About Kestrelbloom\n"
                                                  "  Check for Updates\u2026 (disabled)\n  ---\n"
                                                  "  Settings\u2026\tCtrl+,\n  ---\n  Quit Kestrelbloom\tCtrl+Q\n"
                                                  "Presets\n")))
        << qPrintable(run.out);
    EXPECT_TRUE(run.out.contains(QStringLiteral("Recording\n  Start Recording\tCtrl+R\n  Sync Slate\tM (disabled)\n")))
        << qPrintable(run.out);
    run = runFixture({QStringLiteral("--dump-menu"), QStringLiteral("presets"), QStringLiteral("--state"),
                      QStringLiteral("recording")});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
    // The line break right after the ellipsis matters: a disabled entry would have " (disabled)"
    // there, so this shows that Export stays available while Delete does not.
    EXPECT_TRUE(run.out.contains(QStringLiteral("Export \u201cInterview\u201d\u2026\n"))) << qPrintable(run.out);
    EXPECT_TRUE(run.out.contains(QStringLiteral("Delete \u201cInterview\u201d\u2026 (disabled)\n")))
        << qPrintable(run.out);

    const QString wall = dir.filePath(QStringLiteral("wall.png"));
    run = runFixture({QStringLiteral("--scene"), QStringLiteral("sources"), QStringLiteral("--sources"),
                      QStringLiteral("3"), QStringLiteral("--recording"), QStringLiteral("--grab"), wall});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
    // No --size was passed, so 1200 x 480 is the size the program chose itself.
    EXPECT_EQ(QImage(wall).size(), QSize(1200, 480));
    run = runFixture({QStringLiteral("--dump-menu"), QStringLiteral("add-source"), QStringLiteral("--call"),
                      QStringLiteral("connecting")});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
    // Matching the end of the output also fixes the guest section as the last one. While
    // connecting, a dash stands where the code would be.
    EXPECT_TRUE(run.out.endsWith(QStringLiteral("--- Remote Guest\nShow guest link\u2026\n"
                                                "Call room open (code \u2014) (disabled)\n")))
        << qPrintable(run.out);
    // The picture from the earlier run is still at this path, so only the exit code can tell that
    // "many" was refused.
    run = runFixture({QStringLiteral("--scene"), QStringLiteral("sources"), QStringLiteral("--sources"),
                      QStringLiteral("many"), QStringLiteral("--grab"), wall});
    EXPECT_EQ(run.exitCode, 2);

    run = runFixture({QStringLiteral("--scene"), QStringLiteral("nonesuch"), QStringLiteral("--grab"), png});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Unknown scene \"nonesuch\""))) << qPrintable(run.err);
    run = runFixture({QStringLiteral("--scene"), QStringLiteral("preview"), QStringLiteral("--state"),
                      QStringLiteral("sideways"), QStringLiteral("--grab"), png});
    EXPECT_EQ(run.exitCode, 2);
    // "wide" lacks the width and height that "500x30" gives.
    run = runFixture({QStringLiteral("--scene"), QStringLiteral("header"), QStringLiteral("--size"),
                      QStringLiteral("wide"), QStringLiteral("--grab"), png});
    EXPECT_EQ(run.exitCode, 2);
}

// The output menu is compared as a whole, so an extra, missing or reordered line fails, unlike the
// partial matches used for the other menus.
TEST(UiFixtureTest, ProgramPrintsTheOutputMenuCasesAndGrabsTheToolbar)
{
    FixtureRun run = runFixture({QStringLiteral("--dump-menu"), QStringLiteral("output")});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
    EXPECT_EQ(run.out, QStringLiteral("[button] Output tv primary\nNo extra displays connected (disabled)\n"));
    run = runFixture({QStringLiteral("--dump-menu"), QStringLiteral("output"), QStringLiteral("--state"),
                      QStringLiteral("capturing")});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
    // These lines are expected twice, once under each output that can be chosen. The device in use
    // as input gets a single disabled line and no choices.
    const QString choices = QStringLiteral("  Off [checkmark]\n  Program\n  ---\n  Test Source 1\n  Test Source 2\n");
    EXPECT_EQ(run.out, QStringLiteral("[button] Output tv primary\nNo extra displays connected (disabled)\n"
                                      "NDI output\n") +
                           choices +
                           QStringLiteral("Mic&Cam (SDI) \u2013 in use as input (disabled)\n"
                                          "DeckLink Duo 2 (2) (SDI)\n") +
                           choices);
    run = runFixture({QStringLiteral("--dump-menu"), QStringLiteral("output"), QStringLiteral("--state"),
                      QStringLiteral("sideways")});
    EXPECT_EQ(run.exitCode, 2);
    // The exit code is the same for other bad arguments, so the message is what ties the refusal
    // to the unknown case.
    EXPECT_TRUE(run.err.contains(QStringLiteral("has no case \"sideways\""))) << qPrintable(run.err);

    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("toolbar.png"));
    run = runFixture({QStringLiteral("--scene"), QStringLiteral("toolbar"), QStringLiteral("--grab"), png});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
    EXPECT_EQ(QImage(png).size(), QSize(1000, 30));
}

} // namespace
} // namespace kb
