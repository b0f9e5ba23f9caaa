// The recorder's statistics tick, stop and finalisation.

#include "recording/RecordingCoordinator.h"

#include "log/Log.h"
#include "platform/FreeMemoryRelease.h"
#include "platform/HostClock.h"
#include "platform/MainThread.h"
#include "project/AtomicFile.h"
#include "project/BWF.h"
#include "project/MediaDurations.h"
#include "project/NLEExportSelection.h"
#include "project/NLEProjectExporter.h"
#include "project/SessionExporter.h"
#include "recording/ActiveRecording.h"
#include "recording/RecordingAudioHandoff.h"
#include "recording/SessionLayout.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace kb {
namespace {

// Joins the finishing of every writer and the audio drain: when the last part leaves,
// `done` is posted to the main thread. The parts leave on their own queues.
class FinishGroup {
public:
    explicit FinishGroup(std::function<void()> done)
        : done_(std::move(done))
    {
    }
    void enter() { remaining_.fetch_add(1); }
    void leave()
    {
        if (remaining_.fetch_sub(1) != 1)
            return;
        auto done = std::move(done_);
        runOnMainThread(std::move(done));
    }

private:
    std::atomic<int> remaining_{1}; // the caller's own share, left after every part has entered
    std::function<void()> done_;
};

std::string fileNameOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

// The writers' statistics into the record's tracks (matched by file name); closes each
// WAV file and gives it its time reference. True when some writer has failed.
bool takeWriterStatistics(ActiveRecording& recording, SessionManifest& manifest)
{
    bool failed = false;
    const auto isoWriters = recording.isoWriterList();
    for (auto& track : manifest.videoTracks) {
        const auto name = fileNameOf(track.fileName);
        const auto it = std::find_if(isoWriters.begin(), isoWriters.end(), [&](const auto& writer) {
            return fileNameOf(writer->filePath().toStdString()) == name;
        });
        if (it == isoWriters.end())
            continue;
        const auto& writer = **it;
        track.firstFrameOffsetSeconds = writer.firstFrameOffset();
        track.appendedFrames = writer.appendedFrames();
        track.droppedFrames = writer.droppedFrames();
        track.duplicatedFrames = writer.duplicatedFrames();
        track.failed = writer.failed();
        const auto size = writer.outputSize();
        track.width = size ? std::optional<std::int64_t>(size->width) : std::nullopt;
        track.height = size ? std::optional<std::int64_t>(size->height) : std::nullopt;
        failed = failed || writer.failed();
    }

    const auto audioWriters = recording.audioWriterList();
    for (auto& track : manifest.audioTracks) {
        const auto name = fileNameOf(track.fileName);
        const auto it = std::find_if(audioWriters.begin(), audioWriters.end(), [&](const auto& writer) {
            return fileNameOf(writer->filePath().toStdString()) == name;
        });
        if (it == audioWriters.end())
            continue;
        auto& writer = **it;
        const auto firstOffset = writer.firstBufferOffset();
        writer.close();
        // The record gives an offset only to a file that received audio: an empty one
        // (stopped before the zero) is left out of the projects.
        track.firstSampleOffsetSeconds = writer.holdsAudio() ? firstOffset : std::nullopt;
        track.failed = writer.failed();
        failed = failed || writer.failed();
        BWF::patchTimeReference(writer.filePath().toStdString(),
                                BWF::timeReferenceSamples(recording.audioSampleRate, firstOffset, recording.timelineFPS,
                                                          recording.startDate),
                                recording.startDate);
    }

    const auto& program = *recording.programWriter;
    failed = failed || program.failed();
    if (manifest.programTrack) {
        manifest.programTrack->firstFrameOffsetSeconds = program.firstFrameOffset();
        manifest.programTrack->droppedFrames = program.droppedFrames();
        manifest.programTrack->failed = program.failed();
        const auto size = program.outputSize();
        manifest.programTrack->width = size ? std::optional<std::int64_t>(size->width) : std::nullopt;
        manifest.programTrack->height = size ? std::optional<std::int64_t>(size->height) : std::nullopt;
        // A program movie without a picture is marked as a source movie would be.
        if (program.appendedFrames() == 0)
            manifest.programTrack->appendedFrames = 0;
    }
    return failed;
}

// Where one file's media lie, in seconds from the zero.
struct HeldSpan {
    std::string file;
    double start = 0;
    double end = 0;
    bool failed = false;
    bool isMovie = false;
};

// A finished movie's span: its picture length as the file states it (as the editor
// projects read it), or, when the file cannot be read, the pictures its writer counted.
void addMovieSpan(std::vector<HeldSpan>& spans, const QString& path, std::optional<double> start,
                  std::int64_t countedPictures, double gridFPS, bool failed)
{
    if (!start || countedPictures <= 0)
        return; // no picture, no file
    const std::filesystem::path file = path.toStdString();
    const auto length = MediaDurations::movieLength(file);
    const double seconds = length ? length->seconds() : static_cast<double>(countedPictures) / gridFPS;
    spans.push_back({file.filename().string(), *start, *start + seconds, failed, true});
}

// The span of every file the recording holds, after the movies were finished and the WAV
// files closed.
std::vector<HeldSpan> heldSpans(ActiveRecording& recording)
{
    std::vector<HeldSpan> spans;
    for (const auto& writer : recording.isoWriterList())
        addMovieSpan(spans, writer->filePath(), writer->firstFrameOffset(),
                     writer->appendedFrames() + writer->duplicatedFrames(), writer->gridFPS(), writer->failed());
    const auto& program = *recording.programWriter;
    addMovieSpan(spans, program.filePath(), program.firstFrameOffset(), program.picturesInFile(), program.gridFPS(),
                 program.failed());
    for (const auto& writer : recording.audioWriterList()) {
        const auto start = writer->firstBufferOffset();
        if (start && writer->holdsAudio())
            spans.push_back({fileNameOf(writer->filePath().toStdString()), *start, *start + writer->heldSeconds(),
                             writer->failed(), false});
    }
    return spans;
}

// The first file that began before a slate at `offset` and ends before holding it (a
// movie its slot, a WAV file the tone of `toneSeconds`); a file that failed is excused.
// None when every file holds it.
std::optional<std::string> fileMissingSlate(const std::vector<HeldSpan>& spans, double offset, double fps,
                                            double toneSeconds)
{
    for (const auto& span : spans) {
        const double needed = span.isMovie ? 0.5 / fps : toneSeconds;
        if (!span.failed && span.start <= offset && span.end < offset + needed - 1e-6)
            return span.file;
    }
    return std::nullopt;
}

// A slate that some file does not hold (the media stopped before they reached it) is left
// out of the record, so that it is in every file or listed in none. True when one was.
bool dropSlatesNotInEveryFile(SessionManifest& manifest, const std::vector<HeldSpan>& spans,
                              const ActiveRecording& recording)
{
    const double fps = recording.timelineFPS;
    const double toneSeconds =
        static_cast<double>(SessionLayout::toneLength(recording.audioSampleRate, fps)) / recording.audioSampleRate;
    const std::size_t listed = manifest.syncMarkers.size();
    std::erase_if(manifest.syncMarkers, [&](double offset) {
        const auto file = fileMissingSlate(spans, offset, fps, toneSeconds);
        if (file)
            qCWarning(Log::recording, "Sync-markør ved %.*f s udeladt af optagelsens data: %s når den ikke", 3, offset,
                      file->c_str());
        return file.has_value();
    });
    return manifest.syncMarkers.size() != listed;
}

} // namespace

void RecordingCoordinator::startStatsTimer()
{
    tickCount_ = 0;
    statsTimer_.start();
}

std::int64_t RecordingCoordinator::droppedAudioBuffers() const
{
    if (const auto recording = activeRecording())
        return recording->audioQueue().droppedBlocks();
    return finishedAudioDrops_;
}

void RecordingCoordinator::statsTick()
{
    const auto recording = activeRecording();
    if (!recording)
        return;
    std::int64_t drops = recording->programWriter->droppedFrames();
    bool failed = recording->programWriter->failed();
    for (const auto& writer : recording->isoWriterList()) {
        drops += writer->droppedFrames();
        if (!failed)
            failed = writer->failed();
    }
    for (const auto& writer : recording->audioWriterList())
        if (!failed)
            failed = writer->failed();
    assign(totalDroppedFrames_, static_cast<qint64>(drops), &RecordingCoordinator::totalDroppedFramesChanged);
    assign(hasWriterFailure_, failed, &RecordingCoordinator::hasWriterFailureChanged);

    const int programDrops = recording->programWriter->droppedFrames();
    if (programDrops > lastLoggedProgramDrops_) {
        lastLoggedProgramDrops_ = programDrops;
        // The writer's queue state, for a look at why: a diagnostic, the drops themselves
        // are counted and shown.
        qCInfo(Log::recording, "Program-drops: %s", qUtf8Printable(recording->programWriter->diagnosticState()));
    }
    const std::int64_t audioDrops = recording->audioQueue().droppedBlocks();
    if (audioDrops > lastLoggedAudioDrops_) {
        lastLoggedAudioDrops_ = audioDrops;
        qCWarning(Log::recording, "Lydbuffere tabt fordi optagekøen var fuld: %ld i alt", static_cast<long>(audioDrops));
    }
    if (failed && !lastError_)
        setLastError(QString::fromUtf8(kWriterFailureText));

    ++tickCount_;
    if (tickCount_ % 30 == 0) {
        if (const auto drift = recording->audioClockDriftSeconds()) {
            assign(audioClockDriftMs_, std::optional(*drift * 1000.0), &RecordingCoordinator::audioClockDriftMsChanged);
            qCInfo(Log::recording, "Drift-diagnostik efter %ld s: lydklokke vs. host = %.*f ms",
                   static_cast<long>(tickCount_), 1, *drift * 1000.0);
            if (std::abs(*drift) > 0.04)
                qCWarning(Log::recording,
                          "Clock-drift over 40 ms – overvej fælles clock (word clock/genlock) eller tjek lydinterfacet");
        }
    }
    // Cuts and markers reach the disk within a few seconds, so a crash keeps them.
    if (options_.manifestRewriteTicks > 0 && tickCount_ % options_.manifestRewriteTicks == 0)
        recording->scheduleManifestWriteIfChanged();
}

void RecordingCoordinator::stop(std::function<void()> completion)
{
    std::shared_ptr<ActiveRecording> recording;
    {
        std::lock_guard lock(mutex_);
        recording = std::move(active_);
        active_.reset();
    }
    if (!recording) {
        if (completion)
            completion();
        return;
    }
    ++closingStops_;
    assign(isRecording_, false, &RecordingCoordinator::isRecordingChanged);
    statsTimer_.stop();
    if (recording->mediaPassedNewestSlate()) {
        closeRecording(std::move(recording), std::move(completion));
        return;
    }
    // A slate asked for in the last moments lies ahead of what the files hold: the
    // pictures and the sound go on until every file has it.
    const auto& slate = *recording->newestSlate();
    const double ahead = std::max(0.0, recording->startHostSeconds + slate.toneEndSeconds - HostClock::now());
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(ahead + kSlateCarrySeconds));
    qCInfo(Log::recording, "Stop venter til %.*f s, så den sidste sync-markør når alle filer", 3,
           slate.toneEndSeconds);
    carried_ = CarriedStop{std::move(recording), std::move(completion), deadline};
    carryTimer_.start();
}

void RecordingCoordinator::carryTick()
{
    if (carried_ && !carried_->recording->mediaPassedNewestSlate()
        && std::chrono::steady_clock::now() < carried_->deadline)
        return;
    endCarry();
}

void RecordingCoordinator::endCarry()
{
    carryTimer_.stop();
    if (!carried_)
        return;
    CarriedStop stop = std::move(*carried_);
    carried_.reset();
    closeRecording(std::move(stop.recording), std::move(stop.completion));
}

void RecordingCoordinator::closeRecording(std::shared_ptr<ActiveRecording> recording, std::function<void()> completion)
{
    {
        std::lock_guard lock(mutex_);
        if (media_ == recording)
            media_.reset();
    }
    // Returns once no hand-off is under way: nothing reaches the audio queue after this.
    handoff_->detach();

    const std::weak_ptr<RecordingCoordinator> weakSelf = weak_from_this();
    auto group = std::make_shared<FinishGroup>([weakSelf, recording, completion = std::move(completion)] {
        const QString folder = QString::fromStdString(recording->folder.string());
        const auto self = weakSelf.lock();
        if (self)
            self->finalizeManifest(*recording);
        qCInfo(Log::recording, "Optagelse stoppet og filer lukket: %s", qUtf8Printable(folder));
        if (completion)
            completion();
        if (self)
            self->stopClosed();
    });
    // The completions hold the group, never the recording: a writer is not released on
    // its own queue.
    for (const auto& writer : recording->isoWriterList()) {
        group->enter();
        writer->finish([group] { group->leave(); });
    }
    // The program movie finishes behind the audio drain: the program mix of every buffer
    // still queued on the audio queue reaches it before it closes.
    group->enter();
    group->enter();
    ActiveRecording* target = recording.get();
    recording->audioQueue().async([target, group] {
        target->closeAudio();
        target->programWriter->finish([group] { group->leave(); });
        // Record rewrites queued so far (a live track's included) land before the final one.
        target->manifestQueue().async([group] { group->leave(); });
    });
    group->leave();
}

void RecordingCoordinator::whenFilesClosed(std::function<void()> completion)
{
    if (!completion)
        return;
    if (closingStops_ == 0) {
        completion();
        return;
    }
    afterFilesClosed_.push_back(std::move(completion));
}

void RecordingCoordinator::stopClosed()
{
    if (--closingStops_ > 0)
        return;
    for (auto& completion : std::exchange(afterFilesClosed_, {}))
        completion();
    // The writers, their encoders and their frames go when this turn ends; what they
    // leave free in the heap goes back to the system a turn later.
    runOnMainThread([] { releaseFreeHeapMemory(); });
}

void RecordingCoordinator::finalizeManifest(ActiveRecording& recording)
{
    // Every writer is done: the space held back is for the record, the projects, the
    // summary and the WAV files' time references.
    recording.diskReserve().release();
    SessionManifest manifest = recording.manifestCopy();
    const bool writerFailed = takeWriterStatistics(recording, manifest);

    // The record states what the files hold: the recording lasts as long as its longest
    // file, not until its writers were done (nor, after a full disk, until it was stopped).
    const std::vector<HeldSpan> spans = heldSpans(recording);
    double duration = 0;
    for (const auto& span : spans)
        duration = std::max(duration, span.end);
    manifest.durationSeconds = duration;
    manifest.recordStopWallClock = SessionManifest::wallClockText(
        recording.startDate + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                  std::chrono::duration<double>(duration)));
    manifest.audioClockDriftSecondsAtStop = recording.audioClockDriftSeconds();
    // The events as they stand now (the copy was taken before the writers' statistics).
    const SessionManifest live = recording.manifestCopy();
    manifest.switchEvents = live.switchEvents;
    manifest.syncMarkers = live.syncMarkers;
    manifest.markers = live.markers;
    manifest.soundEvents = live.soundEvents;
    const bool slatesDropped = dropSlatesNotInEveryFile(manifest, spans, recording);

    const std::optional<QString> fileFailure = writeSessionFiles(manifest, recording.folder);
    finishedAudioDrops_ = recording.audioQueue().droppedBlocks();

    // The statistics tick ended with the stop: what failed while the files were closed
    // and written is shown here. A newer recording's state is left to it (the failures
    // of this one are in the log).
    if (activeRecording())
        return;
    if (slatesDropped) {
        assign(timelineSyncOffsets_, manifest.syncMarkers, &RecordingCoordinator::timelineSyncOffsetsChanged);
        assign(syncMarkerCount_, static_cast<qint64>(manifest.syncMarkers.size()),
               &RecordingCoordinator::syncMarkerCountChanged);
        const std::optional<double> last =
            manifest.syncMarkers.empty() ? std::nullopt : std::optional(manifest.syncMarkers.back());
        assign(lastSyncMarkerOffset_, last, &RecordingCoordinator::lastSyncMarkerOffsetChanged);
    }
    if (writerFailed)
        assign(hasWriterFailure_, true, &RecordingCoordinator::hasWriterFailureChanged);
    if (!lastError_ && writerFailed)
        setLastError(QString::fromUtf8(kWriterFailureText));
    else if (!lastError_ && fileFailure)
        setLastError(fileFailure);
}

std::optional<QString> RecordingCoordinator::writeSessionFiles(const SessionManifest& manifest,
                                                               const std::filesystem::path& folder) const
{
    std::optional<QString> firstFailure;
    const auto keep = [&](const char* what, const std::optional<std::string>& failure) {
        if (failure && !firstFailure)
            firstFailure = QString::fromUtf8(what) + QString::fromStdString(*failure);
    };
    keep("Could not write session.json: ", manifest.write(folder));
    const auto selection = NLEExportSelection::current(defaults());
    const auto lengths = SoMeClipLengths::current(defaults());
    keep("Could not write the editor project files: ", NLEProjectExporter::writeAll(manifest, folder, selection, lengths));
    const std::string info = SessionExporter::humanReadableInfo(manifest, folder.filename().string(), selection, lengths);
    const auto infoFailure = AtomicFile::write(folder / SessionExporter::kInfoFileName, info);
    if (infoFailure)
        qCWarning(Log::recording, "Kunne ikke skrive %s: %s", SessionExporter::kInfoFileName, infoFailure->c_str());
    keep("Could not write SESSION-INFO.txt: ", infoFailure);
    return firstFailure;
}

} // namespace kb
