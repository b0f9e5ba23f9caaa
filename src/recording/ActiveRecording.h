#pragma once

#include "platform/SerialQueue.h"
#include "project/SessionManifest.h"
#include "recording/AudioFileWriter.h"
#include "recording/DiskReserve.h"
#include "recording/ISOVideoWriter.h"
#include "recording/ProgramWriter.h"
#include "recording/RecordingAudioQueue.h"
#include "recording/VideoEncodingSettings.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kb {

// The record of one running recording: its folder and zero, the live session record,
// every writer, the audio queue with the sync-tone state, and the drift counters.
// RecordingCoordinator makes one per start and detaches it at stop; finalisation runs on
// it once every writer has finished.
//
// Locks, each held only for a lookup, a copy or a short update, never two at once:
// videoWritersMutex (the source writers), audioWritersMutex (the WAV writer list, which
// changes only on the audio queue), manifestMutex (the record and unknownSourceIDs),
// driftMutex (the drift counters). The tone state, the scratch buffers and audioClosed
// belong to the audio queue.
//
// Ownership: held by the recorder while it runs and by the stop's completion after that;
// the audio and manifest queues' tasks use it through a plain pointer, which is safe
// because both queues are members and are stopped (their remaining tasks run) before the
// other members go. It must not be destroyed on the audio tap's thread or on one of its
// own queues.
class ActiveRecording {
public:
    struct Setup {
        std::filesystem::path folder;
        double startHostSeconds = 0;
        std::chrono::system_clock::time_point startDate;
        SessionManifest manifest;
        double audioSampleRate = 48000;
        VideoEncodingSettings encoding;
        double timelineFPS = 25;
        int audioChannels = 2; // widened channels at start: the size the audio blocks are made for
    };

    // A hole between two blocks of the input longer than this becomes silence in the files.
    // Well above the stamps' jitter and below a device restart's 0.7 s.
    static constexpr double kAudioGapSeconds = 0.1;

    ActiveRecording(Setup setup, std::shared_ptr<ProgramWriter> programWriter);
    ~ActiveRecording();
    ActiveRecording(const ActiveRecording&) = delete;
    ActiveRecording& operator=(const ActiveRecording&) = delete;

    const std::filesystem::path folder;
    const double startHostSeconds;
    const std::chrono::system_clock::time_point startDate;
    const double audioSampleRate;
    const VideoEncodingSettings encoding;
    const double timelineFPS;
    const std::shared_ptr<ProgramWriter> programWriter;

    // Every writer of the recording, the program writer and those added later included,
    // calls `observer` once when it fails, on its own thread. Set once, on the main
    // thread, before the source and WAV writers are added.
    void setWriterFailureObserver(std::function<void()> observer);

    // Free space held back for finalisation (main thread): made at start, let go before
    // the session's files are written at stop.
    DiskReserve& diskReserve() { return diskReserve_; }

    // ---- Source writers (videoWritersMutex) -------------------------------------
    std::shared_ptr<ISOVideoWriter> isoWriter(const QUuid& sourceID) const;
    // Every source writer, in the order they were added.
    std::vector<std::shared_ptr<ISOVideoWriter>> isoWriterList() const;
    // Adds a writer unless the id has one; false when it had.
    bool addISOWriter(const QUuid& sourceID, std::shared_ptr<ISOVideoWriter> writer);
    std::size_t isoWriterCount() const;

    // ---- WAV writers (audioWritersMutex; changed only on the audio queue) -----------
    std::vector<std::shared_ptr<AudioFileWriter>> audioWriterList() const;
    void addAudioWriter(std::shared_ptr<AudioFileWriter> writer);

    // ---- The live record (manifestMutex) --------------------------------------------
    // Runs `change` on the record under the lock and marks it changed.
    void updateManifest(const std::function<void(SessionManifest&)>& change);
    SessionManifest manifestCopy() const;
    // Whether an id is new to the set of ids that sent pictures without a writer (and
    // adds it).
    bool noteUnknownSource(const QUuid& sourceID);
    // Rewrites "session.json" from the record as it is when the write runs, on the
    // recording's manifest queue, so the caller never waits for the disk. Writes run in
    // order and each takes the newest record, so the file ends up with the latest state.
    void scheduleManifestWrite();
    // Schedules a write when the record changed since the last one was scheduled.
    bool scheduleManifestWriteIfChanged();
    SerialQueue& manifestQueue() { return manifestQueue_; }

    // ---- The newest sync slate (main thread) -----------------------------------------
    // A slate whose flash goes on the first picture of each source stamped at or after
    // `flashFromHostSeconds`, and whose tone ends `toneEndSeconds` after the zero.
    struct Slate {
        double flashFromHostSeconds = 0;
        double toneEndSeconds = 0;
    };
    void noteSlate(Slate slate) { newestSlate_ = slate; }
    const std::optional<Slate>& newestSlate() const { return newestSlate_; }
    // Whether what the writers were handed reaches past the newest slate: every movie
    // that took a picture (and has not failed) took one stamped at or after its flash,
    // and the audio received reaches the end of its tone. True without a slate.
    bool mediaPassedNewestSlate() const;

    // ---- Audio --------------------------------------------------------------------
    RecordingAudioQueue& audioQueue() { return audioQueue_; }
    // Tap thread: counts the frames of a buffer that begins at or after the zero.
    void countAudio(double offsetSeconds, int frames);
    // Host time spanned by the audio received since the zero, minus its nominal length.
    std::optional<double> audioClockDriftSeconds() const;
    // Audio queue: the next tone starts at `targetHostSeconds` and lasts `samples`.
    void armTone(double targetHostSeconds, std::int64_t samples);
    // Audio queue: from now on blocks and audio tasks are ignored (the files are about to
    // be closed).
    void closeAudio() { audioClosed_ = true; }
    bool isAudioClosed() const { return audioClosed_; }

private:
    // Seconds from the zero at which the audio received since the zero ends; none before
    // the first buffer.
    std::optional<double> audioReceivedUntil() const;
    void processBlock(RecordingAudioQueue::Block& block); // audio queue
    void mixTone(RecordingAudioQueue::Block& block);
    void mixProgram(const RecordingAudioQueue::Block& block);
    // Writes silence for the time between the last block and `block`: lost to a full queue
    // (`followsDrop`), or to the input itself when `block` starts more than
    // kAudioGapSeconds after the last one ended (a device restart, an overrun).
    void fillAudioGap(const RecordingAudioQueue::Block& block);

    std::function<void()> writerFailureObserver_; // set before any writer is shared
    std::optional<Slate> newestSlate_;            // main thread
    DiskReserve diskReserve_;

    mutable std::mutex videoWritersMutex_;
    QHash<QUuid, std::shared_ptr<ISOVideoWriter>> isoWriters_;
    std::vector<std::shared_ptr<ISOVideoWriter>> isoWriterOrder_;

    mutable std::mutex audioWritersMutex_;
    std::vector<std::shared_ptr<AudioFileWriter>> audioWriters_;

    mutable std::mutex manifestMutex_;
    SessionManifest manifest_;
    QSet<QUuid> unknownSourceIDs_;
    std::uint64_t manifestGeneration_ = 0;
    std::uint64_t scheduledGeneration_ = 0;

    mutable std::mutex driftMutex_;
    std::int64_t audioFramesReceived_ = 0;
    std::optional<double> firstAudioHostOffset_;
    std::optional<double> lastAudioHostOffset_;

    // Audio queue only.
    std::int64_t toneSamplesRemaining_ = 0;
    double tonePhase_ = 0;
    std::optional<double> toneTargetHostSeconds_;
    bool audioClosed_ = false;
    std::vector<float> mixLeft_;
    std::vector<float> mixRight_;
    std::optional<double> lastBlockEnd_; // offset of the end of the last block written

    // Last: stopped (their queued work runs) before the members above go.
    SerialQueue manifestQueue_;
    RecordingAudioQueue audioQueue_;
};

} // namespace kb
