// The full-screen output window, offscreen: its window flags, and what a person sees on
// the output screen: black, and the picture in the largest 16:9 area.

#include "ui/ViewTestSupport.h"

#include "support/TestSupport.h"
#include "ui/kit/FrameView.h"
#include "ui/output/ScreenOutputWindow.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace kb {
namespace {

TEST(ScreenOutputWindowTest, IsFramelessOnTopAndNeverTakesTheFocus)
{
    ScreenOutputWindowFactory factory;
    auto made = factory.createWindow(QStringLiteral("HDMI-1"));
    auto* window = dynamic_cast<ScreenOutputWindow*>(made.get());
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));

    const QRect area(0, 0, 640, 480);
    window->showOn(area);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), area);
    EXPECT_FALSE(window->isActiveWindow());
    window->hide();
    EXPECT_FALSE(window->isVisible());
}

TEST(ScreenOutputWindowTest, ShowsThePictureIn16By9OnBlackAndPlainBlackWithoutAStore)
{
    const std::pair<QRect, QRect> areas[] = {
        {{0, 0, 1280, 720}, {0, 0, 1280, 720}},
        {{0, 0, 1024, 768}, {0, 96, 1024, 576}},  // 4:3: bars above and below
        {{0, 0, 1000, 400}, {144, 0, 711, 400}}, // wide: bars left and right
    };
    for (const auto& [area, expected] : areas)
        EXPECT_EQ(ScreenOutputWindow::pictureArea(area), expected) << area.width() << "x" << area.height();

    ScreenOutputWindow window(QStringLiteral("HDMI-1"));
    window.showOn({0, 0, 1024, 768});
    const QImage black = window.grab().toImage();
    EXPECT_TRUE(test::uniform(black, black.rect(), Qt::black));

    auto store = std::make_shared<FrameStore>();
    store->setLatest(VideoFrame{test::solidBuffer(1920, 1080, 0xff20a040), 1.0});
    window.setStore(store);
    ASSERT_TRUE(window.frameView());
    EXPECT_EQ(window.frameView()->preferredFPS(), 50);
    // The picture lands once a worker has scaled it.
    ASSERT_TRUE(test::waitUntil([&] {
        window.frameView()->pullNewestFrame();
        return window.frameView()->isPictureCurrent();
    }));
    const QImage shown = window.grab().toImage();
    EXPECT_TRUE(test::uniform(shown, {0, 0, 1024, 95}, Qt::black));
    EXPECT_TRUE(test::uniform(shown, {0, 96 + 576, 1024, 96}, Qt::black));
    EXPECT_TRUE(test::uniform(shown, {2, 98, 1020, 572}, QColor(0x20, 0xa0, 0x40), 2));

    // A store that is set but empty (a source without pictures yet) stays black too.
    window.setStore(std::make_shared<FrameStore>());
    const QImage empty = window.grab().toImage();
    EXPECT_TRUE(test::uniform(empty, empty.rect(), Qt::black));
    window.setStore(nullptr);
    EXPECT_FALSE(window.frameView());
}

} // namespace
} // namespace kb
