#pragma once

#include "playback/MediaPlayer.h"
#include "playback/SessionPlayback.h"

#include <QString>
#include <QTimer>

#include <optional>

namespace kb {

// Plays a recorded session's program movie in the program monitor; while a session is
// loaded the views show the recording instead of live.
//
// load() reads the session's "session.json", opens the program movie it names with a
// MediaPlayer and plays it from 0, publishing the position (every 0.1 s and on every
// seek), the length (the record's, replaced by the movie's once known), the markers
// (sorted by offset, stable), the sync points (in stored order) and the timeline rate.
// A failed load leaves the player idle with lastError() set, exactly one of:
// "Cannot read session.json in <folder name>" (missing, unreadable, or refused by the
// record reader, which also refuses absolute and ".." file names), "The session has no
// program file", "Program file missing: <file name as stored>". A movie that exists but
// cannot be played still counts as loaded: the player logs why and hasPlayer() turns
// false, so the program monitor keeps the live picture.
//
// stop() returns to idle and keeps sessionName(), timelineFPS() and lastError().
//
// Main thread only; every change is announced once, and only when a value changed (a
// load always announces sessionChanged, its markers being assigned anew).
class SessionPlayer final : public SessionPlayback {
    Q_OBJECT
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    static constexpr double kDefaultTimelineFPS = 25;
    static constexpr int kPositionIntervalMs = 100;
    // Jumps skip points closer than this to the position.
    static constexpr double kJumpMarginSeconds = 0.3;
    // togglePlay() this close to the end starts again from 0.
    static constexpr double kEndMarginSeconds = 0.05;

    // Plays with the FFmpeg player on the system's default audio output.
    explicit SessionPlayer(QObject* parent = nullptr);
    // Plays with the players `factory` makes.
    explicit SessionPlayer(MediaPlayerFactory factory, QObject* parent = nullptr);
    ~SessionPlayer() override;

    bool isActive() const override { return !folder_.isEmpty(); }
    // The loaded session folder; empty when idle.
    const QString& folder() const { return folder_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    QString lastErrorText() const { return lastError_.value_or(QString()); }

    QString sessionName() const override { return sessionName_; }
    bool hasPlayer() const override { return player_ != nullptr && !playerFailed_; }
    bool isPlaying() const override { return isPlaying_; }
    double currentSeconds() const override { return currentSeconds_; }
    double durationSeconds() const override { return durationSeconds_; }
    double timelineFPS() const override { return timelineFPS_; }
    const std::vector<SessionManifest::Marker>& markers() const override { return markers_; }
    const std::vector<double>& syncOffsets() const override { return syncOffsets_; }
    const std::shared_ptr<FrameStore>& frameStore() const override { return frameStore_; }

    // Stops what is loaded, then loads the session in `folder` and plays it from 0.
    void load(const QString& folder);
    void seek(double seconds) override;
    void jumpToMarker(int direction) override;
    void togglePlay() override;
    void stop() override;

signals:
    void lastErrorChanged();

private:
    void startPlayer(const std::filesystem::path& file);
    void setPlaying(bool playing);
    void setCurrentSeconds(double seconds);
    void setLastError(std::optional<QString> error);
    void onDurationKnown(double seconds);
    void onPlayerFailed();

    const MediaPlayerFactory factory_;
    QString folder_;
    QString sessionName_;
    bool isPlaying_ = false;
    double currentSeconds_ = 0;
    double durationSeconds_ = 0;
    double timelineFPS_ = kDefaultTimelineFPS;
    std::vector<SessionManifest::Marker> markers_;
    std::vector<double> syncOffsets_;
    std::optional<QString> lastError_;
    const std::shared_ptr<FrameStore> frameStore_ = std::make_shared<FrameStore>();
    std::unique_ptr<MediaPlayer> player_;
    bool playerFailed_ = false;
    QTimer positionTimer_;
};

} // namespace kb
