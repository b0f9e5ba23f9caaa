// Windows open centred over the window they belong to and inside the screen, also when
// that window is shown only after them; file choosers start in a folder that exists.

#include "AppStateTestSupport.h"
#include "support/TestSupport.h"

#include "ui/kit/WidgetUiPrompts.h"
#include "ui/kit/WindowPlacement.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace kb {
namespace {

TEST(WindowPlacementTest, CentredOverTheAnchorAndKeptOnTheScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        const char* name;
        QRect anchor;
        QSize size;
        QPoint expected;
    };
    const Case cases[] = {
        {"centred", {0, 0, 1280, 760}, {560, 480}, {359, 139}},
        {"anchor far right: kept inside", {1500, 0, 1280, 760}, {560, 480}, {1360, 139}},
        {"anchor above the top: kept inside", {100, -700, 800, 760}, {620, 520}, {189, 0}},
        {"larger than the screen: top-left inside", {0, 0, 1280, 760}, {2000, 1200}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowPlacement::centredOver(c.anchor, c.size, screen), c.expected);
    }
}

TEST(WindowPlacementTest, AWindowOpenedBeforeItsAnchorIsPlacedAgainWhenTheAnchorShows)
{
    QWidget main;
    main.setGeometry(100, 80, 500, 400);
    QWidget dialog(&main, Qt::Dialog);
    dialog.setFixedSize(200, 100);
    WindowPlacement::centreOver(dialog, main);
    main.show();
    test::flushEvents();
    const QPoint off = dialog.geometry().center() - main.frameGeometry().center();
    EXPECT_LE(std::abs(off.x()), 1) << off.x();
    EXPECT_LE(std::abs(off.y()), 1) << off.y();
}

TEST(WidgetUiPromptsTest, ChoosersStartInAFolderThatExistsNeverTheWorkingFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("Videos")));
    const QString videos = QDir(root.path()).filePath(QStringLiteral("Videos"));
    struct Case {
        QString asked;
        QString expected;
    };
    const Case cases[] = {
        {QString(), QDir::homePath()},
        {videos, videos},
        {videos + QStringLiteral("/Kestrelbloom/not yet"), videos},
        {videos + QStringLiteral("/../Videos/"), videos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.asked));
        EXPECT_EQ(WidgetUiPrompts::startFolder(c.asked), c.expected);
    }

    // The chooser itself: Qt's own (dark) dialog, over the window given, in that folder.
    QWidget window;
    window.resize(400, 300);
    window.show();
    WidgetUiPrompts prompts(&window);
    QObject context;
    prompts.chooseFolder({QStringLiteral("Choose Recording Folder"), videos + QStringLiteral("/Kestrelbloom"), {}, {}},
                         &context, [](std::optional<QString>) {});
    QFileDialog* dialog = nullptr;
    test::waitUntil([&] {
        dialog = window.findChild<QFileDialog*>();
        return dialog && dialog->isVisible();
    });
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), videos);
    dialog->reject();
}

} // namespace
} // namespace kb
