#pragma once

#include "playback/SessionPlayback.h"

#include <QString>

namespace kb {

// Plays a recorded session's program movie in the program monitor; while a session is
// loaded the views show the recording instead of live.
//
// Playback is not part of this build: the player never loads a session, so it is always
// idle (no position, no length, no markers, an empty picture store) and its operations
// have nothing to act on. Loading and playing replace the bodies here; the application's
// and the views' calls stay as they are.
//
// Main thread only.
class SessionPlayer final : public SessionPlayback {
    Q_OBJECT

public:
    static constexpr double kDefaultTimelineFPS = 25;

    explicit SessionPlayer(QObject* parent = nullptr);

    bool isActive() const override { return !folder_.isEmpty(); }
    // The loaded session folder; empty when idle.
    const QString& folder() const { return folder_; }

    QString sessionName() const override { return sessionName_; }
    bool hasPlayer() const override { return false; }
    bool isPlaying() const override { return false; }
    double currentSeconds() const override { return 0; }
    double durationSeconds() const override { return 0; }
    double timelineFPS() const override { return kDefaultTimelineFPS; }
    const std::vector<SessionManifest::Marker>& markers() const override { return markers_; }
    const std::vector<double>& syncOffsets() const override { return syncOffsets_; }
    const std::shared_ptr<FrameStore>& frameStore() const override { return frameStore_; }

    void seek(double) override {}
    void jumpToMarker(int) override {}
    void togglePlay() override {}
    void stop() override;

private:
    QString folder_;
    QString sessionName_;
    std::vector<SessionManifest::Marker> markers_;
    std::vector<double> syncOffsets_;
    const std::shared_ptr<FrameStore> frameStore_ = std::make_shared<FrameStore>();
};

} // namespace kb
