#pragma once

#include "call/MediaRoom.h"

namespace kb {

// The media room of a build without a LiveKit room client: joining fails with
// kUnavailableText, so a started call ends in its error state with that text; every other
// operation is refused the same way or does nothing. Thread-safe: it keeps no state.
class UnavailableMediaRoom final : public MediaRoom, public MediaRoomLocalParticipant, public MediaRoomAudioManager {
public:
    static constexpr const char* kUnavailableText =
        "Calls with remote guests are not available: this build has no LiveKit room client.";
    static Error unavailableError();

    // MediaRoom
    void setDelegate(std::weak_ptr<MediaRoomDelegate>) override {}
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
    std::vector<std::shared_ptr<LocalTrackPublication>> publications() const override { return {}; }
    void sendData(const QByteArray& payload, bool reliable, const QStringList& destinations, const QString& topic,
                  std::function<void(std::optional<Error>)> done) override;

    // MediaRoomAudioManager
    std::optional<Error> setManualRenderingMode(bool) override { return std::nullopt; }
    void mixApplicationAudio(const AudioInputBuffer&) override {}
};

} // namespace kb
