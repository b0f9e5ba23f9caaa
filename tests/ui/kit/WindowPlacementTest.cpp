// Windows open centred over the window they belong to and inside the screen, also when
// that window is shown only after them or moved to its place by a window manager.

#include "AppStateTestSupport.h"

#include "ui/kit/WindowPlacement.h"

#include <QWidget>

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

// A window manager places a new window after it has been shown: a dialog opened at that
// moment (the first-run assistant) follows the window to its place, once; a later move of
// the window (the operator's) leaves the dialog where it is.
TEST(WindowPlacementTest, AWindowOpenedAsItsAnchorAppearsFollowsItToItsPlace)
{
    QWidget main;
    main.setGeometry(0, 0, 500, 400);
    main.show(); // not on screen yet
    QWidget dialog(&main, Qt::Dialog);
    dialog.setFixedSize(200, 100);
    WindowPlacement::centreOver(dialog, main);
    dialog.show();
    test::flushEvents();
    const auto offCentre = [&] { return dialog.frameGeometry().center() - main.frameGeometry().center(); };
    EXPECT_LE(offCentre().manhattanLength(), 2);

    main.move(300, 250); // where the window manager put it
    test::flushEvents();
    EXPECT_LE(offCentre().manhattanLength(), 2) << offCentre().x() << "," << offCentre().y();
    const QPoint placed = dialog.pos();

    main.move(600, 500);
    test::flushEvents();
    EXPECT_EQ(dialog.pos(), placed);
}

} // namespace
} // namespace kb
