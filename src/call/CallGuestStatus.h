#pragma once

#include "call/MediaRoomTracks.h"

#include <QString>

namespace kb {

// One row of the call's roster: a guest in the room as the call panel shows it.
struct CallGuestStatus {
    QString id;   // the participant identity (begins "guest:"; outside input)
    QString name; // the display name ("Guest" when the participant gave none)
    ConnectionQuality quality = ConnectionQuality::unrated;
    bool hasVideo = false;
    bool hasAudio = false;
    bool micMuted = false;
    bool camMuted = false;
    bool held = false; // the guest's mixer strip is muted

    bool operator==(const CallGuestStatus&) const = default;
};

} // namespace kb
