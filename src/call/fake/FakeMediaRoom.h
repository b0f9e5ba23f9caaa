#pragma once

#include "call/MediaRoom.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kb {

class FakeRemoteVideoTrack;
class FakeRemoteAudioTrack;

// A media room in this process, for the call's tests and the fake call of the
// application (FakeCall). Events and completions come from a worker thread of its own, as
// a room client's do; whoever owns it scripts failures and guests and reads what the
// call did to the room (thread-safe).
class FakeMediaRoom : public MediaRoom, public MediaRoomLocalParticipant, public MediaRoomAudioManager {
public:
    struct Packet {
        QByteArray payload;
        bool reliable = false;
        QStringList destinations;
        QString topic;
    };
    struct Record {
        QString url;
        QString token;
        int connects = 0;
        int disconnects = 0;
        bool connected = false;
        bool manualRendering = false;
        QStringList published;   // "video:program", "audio:program"
        QStringList unpublished; // likewise
        std::vector<Packet> packets;
        int applicationAudioBuffers = 0;
        int capturedFrames = 0;
        QStringList capturedSizes; // "1280x720"
    };
    // What the next operations do.
    struct Script {
        std::optional<Error> connectError;
        bool holdConnect = false; // completed by completeConnect()
        std::optional<Error> publishError;
        std::optional<Error> manualRenderingError;
    };

    FakeMediaRoom();
    ~FakeMediaRoom() override;

    void setScript(const Script& script);
    Record record() const;
    // Completes a held connect (with the scripted error, if any).
    void completeConnect();
    bool hasPendingConnect() const;
    // Runs on the worker once everything posted before has run.
    void flush();

    // Room events, delivered on the worker thread to the delegate.
    void participantConnected(const QString& identity, const QString& name);
    void participantDisconnected(const QString& identity);
    void trackSubscribed(MediaTrackKind kind, const QString& identity, const QString& name, bool muted = false);
    void connectionQualityChanged(const QString& identity, ConnectionQuality quality);
    void trackMuteChanged(const QString& identity, bool isVideo, bool muted);
    void reconnecting();
    void reconnected();
    // The guest's track last subscribed through trackSubscribed(); null before.
    std::shared_ptr<FakeRemoteVideoTrack> remoteVideoTrack(const QString& identity) const;
    std::shared_ptr<FakeRemoteAudioTrack> remoteAudioTrack(const QString& identity) const;

    // MediaRoom
    void setDelegate(std::weak_ptr<MediaRoomDelegate> delegate) override;
    void connect(const QString& url, const QString& token, std::function<void(std::optional<Error>)> done) override;
    void disconnect(std::function<void()> done) override;
    MediaRoomLocalParticipant& localParticipant() override { return *this; }
    MediaRoomAudioManager& audioManager() override { return *this; }
    std::shared_ptr<LocalVideoTrack> createBufferVideoTrack(const BufferVideoTrackOptions& options) override;
    std::shared_ptr<LocalAudioTrack> createAudioTrack(const LocalAudioTrackOptions& options) override;
    std::int64_t currentTimestampNanoseconds() const override;

    // MediaRoomLocalParticipant
    void publish(std::shared_ptr<LocalTrack> track, std::function<void(PublishOutcome)> done) override;
    void unpublish(std::shared_ptr<LocalTrackPublication> publication, bool notify,
                   std::function<void(std::optional<Error>)> done) override;
    std::vector<std::shared_ptr<LocalTrackPublication>> publications() const override;
    void sendData(const QByteArray& payload, bool reliable, const QStringList& destinations, const QString& topic,
                  std::function<void(std::optional<Error>)> done) override;

    // MediaRoomAudioManager
    std::optional<Error> setManualRenderingMode(bool manual) override;
    void mixApplicationAudio(const AudioInputBuffer& buffer) override;

    void noteCapture(int width, int height);

private:
    void post(std::function<void()> work);
    void toDelegate(std::function<void(MediaRoomDelegate&)> event);
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool quit_ = false;
    Script script_;
    Record record_;
    std::weak_ptr<MediaRoomDelegate> delegate_;
    std::function<void(std::optional<Error>)> pendingConnect_;
    std::vector<std::shared_ptr<LocalTrackPublication>> publications_;
    int nextSid_ = 1;
    std::map<QString, std::shared_ptr<FakeRemoteVideoTrack>> remoteVideo_;
    std::map<QString, std::shared_ptr<FakeRemoteAudioTrack>> remoteAudio_;
    std::thread worker_;
};

} // namespace kb
