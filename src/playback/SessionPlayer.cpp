#include "playback/SessionPlayer.h"

namespace kb {

SessionPlayer::SessionPlayer(QObject* parent)
    : SessionPlayback(parent)
{
}

void SessionPlayer::stop()
{
    if (folder_.isEmpty())
        return;
    folder_.clear();
    sessionName_.clear();
    emit isActiveChanged();
}

} // namespace kb
