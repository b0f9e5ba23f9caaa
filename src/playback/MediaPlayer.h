#pragma once

#include "capture/video/FrameStore.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace kb {

// Plays one movie: its pictures into a FrameStore, its sound to an audio output, on a
// position that play, pause and exact seeks move. The session player makes one for each
// session it loads and destroys it when it stops.
//
// Times are seconds of movie time (0 at the movie's start). A new player is paused at 0
// until play().
//
// Threads: made, used and destroyed on the main thread. Events come on the main thread
// through queued calls, never from inside an operation and never after destruction.
// Nothing throws: a movie that cannot be played logs why and reports failed().
class MediaPlayer {
public:
    struct Events {
        // The movie's length, once the container has told it (finite and positive only).
        std::function<void(double seconds)> durationKnown;
        // Playback reached the end; the player is paused there.
        std::function<void()> playedToEnd;
        // The movie cannot be played (it cannot be opened, or holds nothing this player
        // decodes); `reason` is English. Nothing more is shown after it.
        std::function<void(const QString& reason)> failed;
    };

    virtual ~MediaPlayer() = default;
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    // Starts opening `file` (once); the events follow.
    virtual void open(const std::filesystem::path& file, Events events) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Moves to `seconds` exactly: the picture shown is the one at that time, and the
    // position is `seconds` at once. Keeps playing or paused as it was.
    virtual void seek(double seconds) = 0;
    // The play position, within 0 … the length once that is known.
    virtual double position() const = 0;
    // The movie's length; none until known.
    virtual std::optional<double> duration() const = 0;
    // Where the pictures go: BGRA VideoFrames, the newest shown picture.
    virtual const std::shared_ptr<FrameStore>& frameStore() const = 0;

protected:
    MediaPlayer() = default;
};

// Makes the player of one session, showing its pictures in `store`.
using MediaPlayerFactory = std::function<std::unique_ptr<MediaPlayer>(std::shared_ptr<FrameStore> store)>;

} // namespace kb
