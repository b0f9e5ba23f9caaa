#pragma once

#include "call/MediaRoomTracks.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kb {

// Receives the room's events. Called on the room client's own threads, possibly several
// at once: read what the event carries and hand the rest to the main thread.
// Identities and names are the participants' own texts (outside input, "" when absent).
class MediaRoomDelegate {
public:
    virtual ~MediaRoomDelegate() = default;
    virtual void participantConnected(const QString& identity, const QString& name) = 0;
    virtual void participantDisconnected(const QString& identity) = 0;
    virtual void trackSubscribed(const RemoteTrackPublication& publication, const QString& identity,
                                 const QString& name) = 0;
    virtual void connectionQualityChanged(const QString& identity, ConnectionQuality quality) = 0;
    virtual void trackMuteChanged(const QString& identity, bool isVideo, bool muted) = 0;
    virtual void reconnecting() = 0;
    virtual void reconnected() = 0;
};

struct PublishOutcome {
    std::shared_ptr<LocalTrackPublication> publication;
    std::optional<Error> error; // set exactly when publication is null
};

// The studio's own place in the room.
class MediaRoomLocalParticipant {
public:
    virtual ~MediaRoomLocalParticipant() = default;
    virtual void publish(std::shared_ptr<LocalTrack> track, std::function<void(PublishOutcome)> done) = 0;
    // `notify`: tell the other participants that the track went.
    virtual void unpublish(std::shared_ptr<LocalTrackPublication> publication, bool notify,
                           std::function<void(std::optional<Error>)> done) = 0;
    virtual std::vector<std::shared_ptr<LocalTrackPublication>> publications() const = 0;
    // A data packet; no destinations means every participant, an empty topic none.
    virtual void sendData(const QByteArray& payload, bool reliable, const QStringList& destinations,
                          const QString& topic, std::function<void(std::optional<Error>)> done) = 0;
};

// The room client's audio device handling. In manual rendering it opens no device of its
// own and publishes what the application hands it.
class MediaRoomAudioManager {
public:
    virtual ~MediaRoomAudioManager() = default;
    // Main thread.
    virtual std::optional<Error> setManualRenderingMode(bool manual) = 0;
    // The audio engine's input thread: mixed into the published local audio. The buffer
    // is the caller's and only valid during the call. Real-time: no blocking.
    virtual void mixApplicationAudio(const AudioInputBuffer& buffer) = 0;
};

// One connection to a room on a LiveKit media server: the seam between the call and a
// WebRTC room client. A client adapter implements it over the room SDK; tests use an
// in-process fake.
//
// Threads: every operation is made on the main thread. Completions run on any thread
// (the room's own threads, or inside the call itself), exactly once each. The delegate
// is held weakly and may be replaced; events for a delegate that is gone are dropped.
class MediaRoom {
public:
    virtual ~MediaRoom() = default;

    virtual void setDelegate(std::weak_ptr<MediaRoomDelegate> delegate) = 0;
    // Joins with the server URL and access token, default options; `done` with the error
    // when the room could not be joined.
    virtual void connect(const QString& url, const QString& token, std::function<void(std::optional<Error>)> done) = 0;
    // Leaves the room (also one still connecting); `done` once left.
    virtual void disconnect(std::function<void()> done) = 0;

    virtual MediaRoomLocalParticipant& localParticipant() = 0;
    virtual MediaRoomAudioManager& audioManager() = 0;
    virtual std::shared_ptr<LocalVideoTrack> createBufferVideoTrack(const BufferVideoTrackOptions& options) = 0;
    virtual std::shared_ptr<LocalAudioTrack> createAudioTrack(const LocalAudioTrackOptions& options) = 0;
    // The client's clock for picture time stamps, in nanoseconds. Any thread.
    virtual std::int64_t currentTimestampNanoseconds() const = 0;
};

} // namespace kb
