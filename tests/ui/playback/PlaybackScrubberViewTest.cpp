// The scrubber: its layers as drawn, where a press or drag seeks, and its tooltips.

#include "ScriptedPlayback.h"
#include "StudioFixture.h"
#include "ViewTestSupport.h"

#include "ui/kit/DesignSystem.h"
#include "ui/playback/PlaybackScrubberView.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace kb {
namespace {

using Operation = test::ScriptedPlayback::Operation;

void sendMouse(QWidget& widget, QEvent::Type type, double x, Qt::MouseButtons buttons)
{
    const QPointF local(x, widget.height() / 2.0);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, widget.mapToGlobal(local), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

std::vector<double> seeks(const test::ScriptedPlayback& player)
{
    std::vector<double> targets;
    for (const auto& call : player.calls)
        if (call.operation == Operation::seek)
            targets.push_back(call.value);
    return targets;
}

TEST(PlaybackScrubberViewTest, PressAndDragSeekUnclamped)
{
    test::ScriptedPlayback player;
    player.load(100, 25, {}, {});
    PlaybackScrubberView bar(player);
    test::StudioFixture::grab(bar, {400, 22});
    ASSERT_EQ(bar.height(), 22);

    sendMouse(bar, QEvent::MouseButtonPress, 100, Qt::LeftButton);
    sendMouse(bar, QEvent::MouseMove, 300, Qt::LeftButton);
    sendMouse(bar, QEvent::MouseMove, -40, Qt::LeftButton);
    sendMouse(bar, QEvent::MouseMove, 480, Qt::LeftButton);
    sendMouse(bar, QEvent::MouseButtonRelease, 480, Qt::NoButton);
    sendMouse(bar, QEvent::MouseMove, 200, Qt::NoButton); // hovering seeks nothing
    EXPECT_EQ(seeks(player), (std::vector<double>{25, 75, -10, 120}));

    // No length yet: a click anywhere asks for 0.
    player.calls.clear();
    player.setDurationSeconds(0);
    sendMouse(bar, QEvent::MouseButtonPress, 250, Qt::LeftButton);
    player.setDurationSeconds(std::numeric_limits<double>::quiet_NaN());
    sendMouse(bar, QEvent::MouseButtonPress, 250, Qt::LeftButton);
    EXPECT_EQ(seeks(player), (std::vector<double>{0, 0}));
}

TEST(PlaybackScrubberViewTest, LayersAsDrawn)
{
    test::ScriptedPlayback player;
    // At 100 s over 400 pixels one second is four pixels: the marker and a sync point at
    // 50 s share column 200; another sync point alone at 25 s.
    player.load(100, 25, {{50, "Both", "red"}, {75, "Odd colour", "teal"}}, {50, 25});
    PlaybackScrubberView bar(player);
    QImage image = test::StudioFixture::grab(bar, {400, 22});

    EXPECT_TRUE(test::near(image.pixel(199, 11), DesignSystem::red()));
    EXPECT_TRUE(test::near(image.pixel(200, 11), DesignSystem::red())); // over the sync tick
    EXPECT_TRUE(test::near(image.pixel(300, 11), DesignSystem::gray()));
    const QRgb sync = image.pixel(100, 11);
    EXPECT_GT(qRed(sync), 150);
    EXPECT_EQ(qRed(sync), qBlue(sync));
    // At 0 s: the playhead at the left edge, no progress fill.
    const QRgb track = image.pixel(50, 11);
    EXPECT_TRUE(test::near(image.pixel(0, 11), DesignSystem::playbackAccent()));

    player.setCurrentSeconds(75 + 12.5);
    image = bar.grab().toImage();
    EXPECT_GT(qBlue(image.pixel(50, 11)), qBlue(track) + 20); // under the fill now
    EXPECT_TRUE(test::near(image.pixel(350, 11), DesignSystem::playbackAccent(), 1));
    EXPECT_TRUE(test::near(image.pixel(380, 11), QColor(track), 0));

    // No length known: empty at 0, full once past 0.001 s.
    player.setDurationSeconds(0);
    player.setCurrentSeconds(0);
    image = bar.grab().toImage();
    EXPECT_TRUE(test::near(image.pixel(200, 11), QColor(track), 0));
    player.setCurrentSeconds(0.002);
    image = bar.grab().toImage();
    EXPECT_GT(qBlue(image.pixel(200, 11)), qBlue(track) + 20);
}

TEST(PlaybackScrubberViewTest, TooltipsNameMarkersAsPlainText)
{
    test::ScriptedPlayback player;
    const std::string name = "<b>Laugh</b> & <i>applause";
    player.load(100, 25, {{50, name, "red"}}, {25});
    PlaybackScrubberView bar(player);
    test::StudioFixture::grab(bar, {400, 22});

    const QString help = bar.toolTip();
    EXPECT_EQ(help, QStringLiteral("Click/drag to seek \u2013 colored ticks are markers, white ticks are sync points"));
    for (const double x : {200.0, 198.0, 203.0}) {
        QTextDocument shown;
        shown.setHtml(bar.toolTipAt({x, 11}));
        EXPECT_EQ(shown.toPlainText(), QString::fromStdString(name)) << x;
    }
    EXPECT_EQ(bar.toolTipAt({100, 11}), help); // a sync point has no name
    EXPECT_EQ(bar.toolTipAt({300, 11}), help);
}

} // namespace
} // namespace kb
