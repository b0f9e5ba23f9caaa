#pragma once

#include "ui/kit/FrameView.h"

namespace kb {

class SessionPlayback;

// The session player's picture, for the program monitor while a session plays: a
// FrameView at 50 frames per second on the player's picture store (fixed for the
// player's life), fitted with bars, dark grey while nothing plays.
//
// Main thread only.
class PlayerVideoView final : public FrameView {
    Q_OBJECT
public:
    static constexpr int kPreferredFPS = 50;

    explicit PlayerVideoView(const SessionPlayback& player, QWidget* parent = nullptr);
};

} // namespace kb
