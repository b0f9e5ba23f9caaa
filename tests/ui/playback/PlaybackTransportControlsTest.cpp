// The transport row: its items in order with their help, the play face, and what each
// button asks of the player.

#include "ScriptedPlayback.h"
#include "StudioFixture.h"

#include "playback/SessionPlayer.h"
#include "ui/kit/SymbolButton.h"
#include "ui/playback/PlaybackTransportControls.h"
#include "ui/playback/PlayerVideoView.h"

#include <QHBoxLayout>

#include <gtest/gtest.h>

namespace kb {
namespace {

using Call = test::ScriptedPlayback::Call;
using Operation = test::ScriptedPlayback::Operation;

// Looks a button up by its object name, which is separate from its symbol and help text. The name
// is printed on failure, since the caller's line would not tell which button was missing. Callers
// must pass a name that exists in the row, because the result is a reference.
SymbolButton& button(PlaybackTransportControls& controls, const char* name)
{
    auto* found = controls.findChild<SymbolButton*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return *found;
}

TEST(PlaybackTransportControlsTest, SevenItemsInOrderWithTheirHelp)
{
    test::ScriptedPlayback player;
    PlaybackTransportControls controls(player);
    // Drawn at its own size hint first, because the checks below read item positions that depend
    // on the layout having run.
    test::StudioFixture::grab(controls, controls.sizeHint());

    const auto* row = qobject_cast<QHBoxLayout*>(controls.layout());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->spacing(), 14);
    ASSERT_EQ(row->count(), 7);
    // The index here is the index in the layout, so the table fixes the order as well as the
    // symbols and help. The null pair stands for the divider, which has neither and is checked by
    // its size instead.
    const std::pair<const char*, const char*> expected[] = {
        {"chevron.backward.to.line", "Previous marker/sync point"},
        {"gobackward.10", "Back 10 seconds"},
        {"play.fill", "Play"},
        {"goforward.10", "Forward 10 seconds"},
        {"chevron.forward.to.line", "Next marker/sync point"},
        {nullptr, nullptr},
        {"xmark.circle", "Close playback \u2013 back to live"},
    };
    // Starts at -1 so that a first item at x = 0 still counts as being to the right. Each later
    // item must begin beyond the right edge of the one before it, which rules out overlap as well
    // as a wrong order.
    int previousRight = -1;
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        QWidget* item = row->itemAt(i)->widget();
        ASSERT_NE(item, nullptr);
        EXPECT_GT(item->x(), previousRight);
        previousRight = item->geometry().right();
        if (!expected[i].first) {
            EXPECT_EQ(item->size(), QSize(1, 16)); // the divider
            continue;
        }
        EXPECT_EQ(item->property("symbol").toString(), QString::fromUtf8(expected[i].first));
        EXPECT_EQ(item->toolTip(), QString::fromUtf8(expected[i].second));
        // Centred on the row.
        EXPECT_NEAR(item->geometry().center().y(), controls.rect().center().y(), 1);
    }
    EXPECT_EQ(controls.playPauseButton().size(), QSize(30, 30));
    EXPECT_EQ(controls.playPauseButton().symbolSize(), 13);
}

TEST(PlaybackTransportControlsTest, ButtonsAskThePlayerUnclamped)
{
    test::ScriptedPlayback player;
    player.load(120, 25, {{30, "A", "green"}}, {60});
    PlaybackTransportControls controls(player);

    // Ten seconds back from 4 asks for -6, and ten forward from 117 asks for 127 in a session of
    // 120. The row passes on the plain sum and leaves the limits to the player. The marker buttons
    // send a direction, -1 or 1, and no time.
    player.setCurrentSeconds(4);
    button(controls, "back10").click();
    player.setCurrentSeconds(117);
    button(controls, "forward10").click();
    button(controls, "previousMarker").click();
    button(controls, "nextMarker").click();
    const std::vector<Call> expected{{Operation::seek, -6}, {Operation::seek, 127}, {Operation::jumpToMarker, -1},
                                     {Operation::jumpToMarker, 1}};
    // Fatal on purpose: the loop indexes the recorded calls by the expected count. An exact count
    // also shows that loading and moving the time by hand record no call, so the list holds just
    // the four clicks.
    ASSERT_EQ(player.calls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(player.calls[i].operation, expected[i].operation) << i;
        EXPECT_DOUBLE_EQ(player.calls[i].value, expected[i].value) << i;
    }

    // The face follows the player's state, also when playback stops by itself.
    SymbolButton& play = controls.playPauseButton();
    // The click goes to the player, and the face changes because the player's state did. The
    // setPlaying(false) below changes that state without a click, so a face that merely flipped on
    // each click would fail there.
    play.click();
    EXPECT_EQ(player.calls.back().operation, Operation::togglePlay);
    EXPECT_EQ(play.symbol(), QStringLiteral("pause.fill"));
    EXPECT_EQ(play.toolTip(), QStringLiteral("Pause"));
    player.setPlaying(false);
    EXPECT_EQ(play.symbol(), QStringLiteral("play.fill"));
    EXPECT_EQ(play.toolTip(), QStringLiteral("Play"));

    button(controls, "closePlayback").click();
    EXPECT_EQ(player.calls.back().operation, Operation::stop);
    EXPECT_FALSE(player.isActive());
}

TEST(PlaybackTransportControlsTest, IdleSessionPlayerGivesNothingToAct)
{
    // The application's own player while playback is not built: idle, harmless.
    SessionPlayer player;
    PlaybackTransportControls controls(player);
    PlayerVideoView video(player);
    // The view must draw from the very store the player owns, so the pointers are compared and not
    // the pictures.
    EXPECT_EQ(video.frameStore(), player.frameStore());
    EXPECT_EQ(video.preferredFPS(), 50);
    // Six clicks in a row, including play and both marker jumps, on a player with nothing loaded.
    // The checks after the loop show that none of them started playback or moved the time.
    for (const char* name : {"previousMarker", "back10", "playPause", "forward10", "nextMarker", "closePlayback"})
        button(controls, name).click();
    EXPECT_FALSE(player.isActive());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.currentSeconds(), 0);
    EXPECT_EQ(player.timelineFPS(), 25);
}

} // namespace
} // namespace kb
