#pragma once

#include "capture/video/FrameStore.h"
#include "project/SessionManifest.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace kb {

// What the playback views read of a session being played and the operations they call:
// the narrow side of the session player that the views, and the fakes of their tests and
// of the UI fixture, share.
//
// Times are seconds on the session's time base (0 at the recording's zero). The views
// pass targets unclamped: seek() clamps to 0 … durationSeconds(), jumpToMarker() does
// nothing without a marker or sync point in that direction, and every operation does
// nothing while no session is loaded.
//
// Main thread only; every change is announced by one of the signals below, emitted on the
// main thread after the value has changed.
class SessionPlayback : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double currentSeconds READ currentSeconds NOTIFY currentSecondsChanged)

public:
    using QObject::QObject;

    // A session is loaded; the program monitor and the transport show it instead of live.
    virtual bool isActive() const = 0;
    // The loaded session's name; empty while idle.
    virtual QString sessionName() const = 0;
    // The loaded session's program movie is open for playing, so frameStore() shows it;
    // false while idle and for a session whose movie could not be opened (the program
    // monitor then keeps the live picture).
    virtual bool hasPlayer() const = 0;
    virtual bool isPlaying() const = 0;
    // The position; follows playback every 0.1 s and every seek.
    virtual double currentSeconds() const = 0;
    // The session's length; 0 while unknown.
    virtual double durationSeconds() const = 0;
    // The session's timeline rate in frames per second (25 unless the record says).
    virtual double timelineFPS() const = 0;
    // The session's markers, sorted by offset, and its sync points.
    virtual const std::vector<SessionManifest::Marker>& markers() const = 0;
    virtual const std::vector<double>& syncOffsets() const = 0;
    // The pictures of the session's program movie; the same store for the player's life,
    // empty while nothing plays.
    virtual const std::shared_ptr<FrameStore>& frameStore() const = 0;

    virtual void seek(double seconds) = 0;
    // The nearest marker or sync point more than 0.3 s away, before the position for a
    // negative direction, after it otherwise.
    virtual void jumpToMarker(int direction) = 0;
    // Pauses, or plays (from 0 when at the end).
    virtual void togglePlay() = 0;
    // Unloads the session and shows live pictures again; harmless when idle.
    virtual void stop() = 0;

signals:
    void isActiveChanged();
    void isPlayingChanged();
    void currentSecondsChanged();
    // The name, the movie's presence, the length, the markers, the sync points or the
    // timeline rate changed.
    void sessionChanged();
};

} // namespace kb
