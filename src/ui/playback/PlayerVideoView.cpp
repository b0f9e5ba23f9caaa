/*
 * Hands the player's frame store and a fixed rate to the FrameView base.
 */
#include "ui/playback/PlayerVideoView.h"

#include "playback/SessionPlayback.h"

namespace kb {

PlayerVideoView::PlayerVideoView(const SessionPlayback& player, QWidget* parent)
    : FrameView(player.frameStore(), kPreferredFPS, parent)
{
    setObjectName(QStringLiteral("playerVideo"));
}

} // namespace kb
