#pragma once

#include "platform/Error.h"
#include "project/MarkerDefinition.h"
#include "project/SessionManifest.h"
#include "recording/MovieWriterBackend.h"
#include "recording/MovieWriterSetup.h"
#include "recording/RecordingAudioInput.h"
#include "recording/SourceDescriptor.h"
#include "recording/VideoEncodingSettings.h"
#include "recording/VideoRecorder.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kb {

class ActiveRecording;
class RecordingAudioHandoff;
class AudioCaptureEngine;
class DiskSpaceMonitor;
class UserDefaults;

// The recorder: turns the running studio into one session folder per recording. At
// start it lays out the folder, makes a movie writer per armed source, the program
// writer and a WAV writer per armed audio track, writes the first "session.json" and
// installs its audio hand-off in the engine. While it runs the router hands it every
// picture (appendVideo, activeProgramWriter), the engine every widened audio buffer, and
// the application state every cut, marker, sync slate, sound event and live addition,
// each placed in seconds after the recording's zero (start + 1 s). At stop every writer
// finishes on its own queue, then the record, the editor projects and "SESSION-INFO.txt"
// are written.
//
// Threads: a main-thread object; start, stop, the event operations, the statistics tick
// and every observable change run there. appendVideo and activeProgramWriter run on any
// capture thread, the audio hand-off on the engine's tap thread and addLiveAudioTrack on
// any thread; each takes the recorder's lock only to read the active recording.
// Audio work runs on the recording's queue "recording.audio", each movie writer on its
// own queue.
//
// Ownership: made with create() and held in a shared_ptr (the router keeps it weakly);
// destroy it on the main thread. A recording still running when it goes is not
// finalised: its writers are stopped, and their movies stay as the writers left them.
class RecordingCoordinator final : public QObject,
                                   public VideoRecorder,
                                   public std::enable_shared_from_this<RecordingCoordinator> {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QDateTime recordStartDate READ recordStartDateTime NOTIFY recordStartDateChanged)
    Q_PROPERTY(QString sessionFolderPath READ sessionFolderPath NOTIFY sessionFolderPathChanged)
    Q_PROPERTY(qint64 totalDroppedFrames READ totalDroppedFrames NOTIFY totalDroppedFramesChanged)
    Q_PROPERTY(bool hasWriterFailure READ hasWriterFailure NOTIFY hasWriterFailureChanged)
    Q_PROPERTY(QVariant audioClockDriftMs READ audioClockDriftMsVariant NOTIFY audioClockDriftMsChanged)
    Q_PROPERTY(qint64 syncMarkerCount READ syncMarkerCount NOTIFY syncMarkerCountChanged)
    Q_PROPERTY(QVariant lastSyncMarkerOffset READ lastSyncMarkerOffsetVariant NOTIFY lastSyncMarkerOffsetChanged)
    Q_PROPERTY(double timelineFPS READ timelineFPS NOTIFY timelineFPSChanged)
    Q_PROPERTY(QVariantList timelineMarkers READ timelineMarkersVariant NOTIFY timelineMarkersChanged)
    Q_PROPERTY(QVariantList timelineSyncOffsets READ timelineSyncOffsetsVariant NOTIFY timelineSyncOffsetsChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    static constexpr const char* kErrorDomain = "Recording";
    static constexpr const char* kWriterFailureText = "One or more writers failed – check the log and the disk!";

    // What the recorder is made with. The defaults are the application's; tests hand in a
    // fake movie backend, a fixed wall clock, a settings store of their own and short
    // intervals.
    struct Options {
        MovieWriterBackend movieBackend = MovieWriterBackend::ffmpeg();
        std::function<std::chrono::system_clock::time_point()> wallClock = [] {
            return std::chrono::system_clock::now();
        };
        // Where the editor-project selection and social clip lengths are read at stop
        // (null: UserDefaults::standard()). Must outlive the recorder.
        UserDefaults* defaults = nullptr;
        std::chrono::milliseconds statsInterval{1000};
        // The record is rewritten every this many ticks when something changed.
        int manifestRewriteTicks = 5;
    };

    static std::shared_ptr<RecordingCoordinator> create();
    static std::shared_ptr<RecordingCoordinator> create(Options options);
    ~RecordingCoordinator() override;

    // The clean form of a name for folder and file names (SessionLayout::sanitize).
    static QString sanitize(const QString& name);

    // ---- Start and stop (main thread) ------------------------------------------------
    // Starts a recording; does nothing (and reports nothing) while one runs. Fails with
    // domain "Recording", code 1, "No video sources to record." for an empty source list,
    // with the file system's reason when the folders cannot be made (code 2), or with the
    // WAV writer's error; a failed start leaves the recorder idle and its observable
    // state as it was. `programCanvas` is the program movie's preferred size.
    std::optional<Error> start(const QString& sessionName, const QString& storageRoot,
                               const VideoEncodingSettings& encoding, const std::vector<SourceDescriptor>& sources,
                               AudioCaptureEngine& audioEngine, DiskSpaceMonitor& diskMonitor,
                               std::optional<MovieSize> programCanvas);
    std::optional<Error> start(const QString& sessionName, const QString& storageRoot,
                               const VideoEncodingSettings& encoding, const std::vector<SourceDescriptor>& sources,
                               const RecordingAudioInput& audio, DiskSpaceMonitor& diskMonitor,
                               std::optional<MovieSize> programCanvas);

    // Ends the recording: isRecording() turns false and events end at once. When a sync
    // slate is still ahead of the media (asked for in the last moments), the movies and
    // the audio first go on until every file holds it: every movie a picture at or after
    // its slot, the audio the whole tone (at most kSlateCarrySeconds after the slate's
    // end; a slate that some file does not reach after all is left out of the record).
    // Then the writers finish on their queues, the audio queue drains, the session is
    // finalised on the main thread and `completion` runs. Without a recording
    // `completion` runs at once. A writer that failed (also while finishing) sets
    // hasWriterFailure(); it, or a session file that could not be written
    // ("session.json", the projects, the summary), sets lastError() when that is empty,
    // before `completion` runs, unless a newer recording has started. A start while the
    // media are carried ends the carrying at once.
    void stop(std::function<void()> completion = {});
    static constexpr double kSlateCarrySeconds = 1.0;
    // A stop has begun whose files are not all closed and finalised yet (isRecording() is
    // already false then).
    bool isClosingFiles() const { return closingStops_ > 0; }
    // Runs `completion` on the main thread once no stop is closing files any more: at once
    // when none is. What must not cut a session off (quitting) waits here.
    void whenFilesClosed(std::function<void()> completion);

    // ---- Events of the running recording (main thread; nothing while idle) -------------
    // A program switch. With the source's id, a source that records its own movie is
    // logged under the name it was recorded with, even when it has been renamed since, so
    // that the editor projects can rebuild the live cut.
    void logCut(const QString& sourceName, const QString& transition, std::optional<double> fadeDuration,
                std::optional<QUuid> sourceID = std::nullopt);
    void addMarker(const MarkerDefinition& definition);
    // Schedules a sync slate 0.3 s ahead on the timeline's frame grid: a one-frame 1 kHz
    // tone in every recorded channel. Returns the host time of the slate (for the
    // program flash), none while idle.
    std::optional<double> insertSyncMarker();
    void logSoundEvent(const QString& soundId, const QString& name, const QString& action);
    // A source that appears during the recording (a guest) gets a movie of its own.
    void addLiveVideoSource(const QUuid& id, const QString& name, std::optional<double> fps);
    // A guest track that appears during the recording gets a WAV file of its own from
    // its first buffer on. Any thread; the work runs on the recording's audio queue.
    void addLiveAudioTrack(std::int64_t channelIndex, const QString& name, std::int64_t channelCount);

    // ---- VideoRecorder (any thread) ---------------------------------------------------
    void appendVideo(const VideoFrame& frame, const QUuid& sourceID) override;
    std::shared_ptr<ProgramVideoWriter> activeProgramWriter() const override;

    // ---- Observable state (main thread) -------------------------------------------
    bool isRecording() const { return isRecording_; }
    const std::optional<std::chrono::system_clock::time_point>& recordStartDate() const { return recordStartDate_; }
    QDateTime recordStartDateTime() const;
    const QString& sessionFolderPath() const { return sessionFolderPath_; }
    qint64 totalDroppedFrames() const { return totalDroppedFrames_; }
    // Set as soon as a writer of the running recording fails (a full disk, a failed
    // encoder), together with lastError() when that is empty; the other writers go on.
    bool hasWriterFailure() const { return hasWriterFailure_; }
    const std::optional<double>& audioClockDriftMs() const { return audioClockDriftMs_; }
    qint64 syncMarkerCount() const { return syncMarkerCount_; }
    const std::optional<double>& lastSyncMarkerOffset() const { return lastSyncMarkerOffset_; }
    double timelineFPS() const { return timelineFPS_; }
    const std::vector<SessionManifest::Marker>& timelineMarkers() const { return timelineMarkers_; }
    const std::vector<double>& timelineSyncOffsets() const { return timelineSyncOffsets_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    QString lastErrorText() const { return lastError_.value_or(QString()); }
    // Also set by the application state when a start is refused or fails.
    void setLastError(std::optional<QString> error);

    // Audio buffers the tap could not hand over in the current or last recording because
    // the audio queue was full.
    std::int64_t droppedAudioBuffers() const;

signals:
    void isRecordingChanged();
    void recordStartDateChanged();
    void sessionFolderPathChanged();
    void totalDroppedFramesChanged();
    void hasWriterFailureChanged();
    void audioClockDriftMsChanged();
    void syncMarkerCountChanged();
    void lastSyncMarkerOffsetChanged();
    void timelineFPSChanged();
    void timelineMarkersChanged();
    void timelineSyncOffsetsChanged();
    void lastErrorChanged();

private:
    explicit RecordingCoordinator(Options options);

    std::shared_ptr<ActiveRecording> activeRecording() const;
    UserDefaults& defaults() const;

    // start() in steps.
    std::optional<Error> makeFolders(const QString& sessionName, const QString& storageRoot,
                                     std::filesystem::path& folder) const;
    void publishStartState(const ActiveRecording& recording, const QString& folderPath);

    // What a writer of `recording` calls when it fails (on its own thread).
    std::function<void()> writerFailureNotice(const std::shared_ptr<ActiveRecording>& recording);
    // A writer of the running recording failed: hasWriterFailure() and, when empty, lastError().
    void showWriterFailure();

    // A stop whose media go on until they pass the newest sync slate.
    struct CarriedStop {
        std::shared_ptr<ActiveRecording> recording;
        std::function<void()> completion;
        std::chrono::steady_clock::time_point deadline;
    };
    // The carry timer: closes the carried recording once its media passed the slate or
    // its deadline came.
    void carryTick();
    // Closes a carried recording at once, if there is one.
    void endCarry();
    // Takes the recording's media off the router and the audio tap, finishes its writers
    // and finalises it; then `completion`.
    void closeRecording(std::shared_ptr<ActiveRecording> recording, std::function<void()> completion);

    // The statistics tick and finalisation.
    void startStatsTimer();
    void statsTick();
    void finalizeManifest(ActiveRecording& recording);
    // The final record, the editor projects and the summary; the first failure as the
    // text for lastError ("Could not write session.json: <reason>"), none when all were
    // written (each failure is logged where it happens).
    std::optional<QString> writeSessionFiles(const SessionManifest& manifest, const std::filesystem::path& folder) const;
    // A stop's files are closed; runs the whenFilesClosed() waiters after the last one.
    void stopClosed();

    QVariant audioClockDriftMsVariant() const;
    QVariant lastSyncMarkerOffsetVariant() const;
    QVariantList timelineMarkersVariant() const;
    QVariantList timelineSyncOffsetsVariant() const;

    // Stores the value and notifies, only when it differs.
    template <typename T>
    void assign(T& field, const T& value, void (RecordingCoordinator::*changed)())
    {
        if (field == value)
            return;
        field = value;
        emit(this->*changed)();
    }

    const Options options_;

    // Observable.
    bool isRecording_ = false;
    std::optional<std::chrono::system_clock::time_point> recordStartDate_;
    QString sessionFolderPath_;
    qint64 totalDroppedFrames_ = 0;
    bool hasWriterFailure_ = false;
    std::optional<double> audioClockDriftMs_;
    qint64 syncMarkerCount_ = 0;
    std::optional<double> lastSyncMarkerOffset_;
    double timelineFPS_ = 25;
    std::vector<SessionManifest::Marker> timelineMarkers_;
    std::vector<double> timelineSyncOffsets_;
    std::optional<QString> lastError_;

    // Plain main-thread state.
    int lastLoggedProgramDrops_ = 0;
    std::int64_t lastLoggedAudioDrops_ = 0;
    std::int64_t tickCount_ = 0;
    QTimer statsTimer_;
    std::int64_t finishedAudioDrops_ = 0; // droppedAudioBuffers() of the last finished recording
    int closingStops_ = 0;
    std::vector<std::function<void()>> afterFilesClosed_;
    std::optional<CarriedStop> carried_;
    QTimer carryTimer_;
    static constexpr int kCarryPollMilliseconds = 10;

    mutable std::mutex mutex_; // guards active_ and media_ only
    // The running recording: events, statistics and stop reach it.
    std::shared_ptr<ActiveRecording> active_;
    // The recording the router's pictures reach: the running one, or the one a stop
    // carries on (CarriedStop).
    std::shared_ptr<ActiveRecording> media_;
    // What the audio tap reaches: the running recording, cleared at stop before the drain.
    const std::shared_ptr<RecordingAudioHandoff> handoff_;
};

} // namespace kb
