/*
 * Starts a recording and routes live pictures into it. start() makes the session folder, the movie
 * and WAV writers and the manifest, and gathers them in an ActiveRecording. Only then does it
 * publish that object and attach the audio hand-off, so an error returned earlier leaves the
 * published state untouched. From there appendVideo() and activeProgramWriter() reach the writers
 * through media_, while active_ tells whether a recording runs. Both pointers are guarded by
 * mutex_ and copied out as shared pointers, so a caller's recording outlives the lock.
 */
#include "recording/RecordingCoordinator.h"

#include "log/Log.h"
#include "platform/ApplicationInfo.h"
#include "platform/HostClock.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "project/SessionFolders.h"
#include "project/Timecode.h"
#include "recording/ActiveRecording.h"
#include "recording/AudioFileWriter.h"
#include "recording/DiskSpaceMonitor.h"
#include "recording/ISOVideoWriter.h"
#include "recording/ProgramWriter.h"
#include "recording/RecordingAudioHandoff.h"
#include "recording/SessionLayout.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kb {
namespace {

// Must stay the same size as the step start() adds to the host clock, or the wall-clock start and
// the host zero would describe different moments.
std::chrono::system_clock::time_point plusOneSecond(std::chrono::system_clock::time_point t)
{
    return t + std::chrono::seconds(1);
}

QString pathText(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// Makes `folder` with its missing parents; an error describes what failed and why.
std::optional<Error> createFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // create_directories() reports no error for a folder that already exists, so success is judged
    // by the path being a directory afterwards.
    if (!error && std::filesystem::is_directory(folder, error))
        return std::nullopt;
    // Nothing failed in the system calls, yet the path is no directory: without a reason of its
    // own the message below would carry the text for success.
    if (!error)
        error = std::make_error_code(std::errc::not_a_directory);
    return Error{QStringLiteral("Recording"), 2,
                 QStringLiteral("The folder “%1” could not be created: %2.")
                     .arg(pathText(folder), QString::fromStdString(error.message()))};
}

} // namespace

std::shared_ptr<RecordingCoordinator> RecordingCoordinator::create()
{
    return create(Options{});
}

// Shared ownership from the beginning is needed because writerFailureNotice() calls
// weak_from_this(), which gives an empty pointer for an object that no shared_ptr owns.
std::shared_ptr<RecordingCoordinator> RecordingCoordinator::create(Options options)
{
    return std::shared_ptr<RecordingCoordinator>(new RecordingCoordinator(std::move(options)));
}

RecordingCoordinator::RecordingCoordinator(Options options)
    : options_(std::move(options))
    , handoff_(std::make_shared<RecordingAudioHandoff>())
{
    // Setting intervals and connecting does not start either timer; start() calls
    // startStatsTimer() after the recording is published.
    statsTimer_.setInterval(static_cast<int>(options_.statsInterval.count()));
    connect(&statsTimer_, &QTimer::timeout, this, &RecordingCoordinator::statsTick);
    carryTimer_.setInterval(kCarryPollMilliseconds);
    connect(&carryTimer_, &QTimer::timeout, this, &RecordingCoordinator::carryTick);
}

RecordingCoordinator::~RecordingCoordinator()
{
    // The engine may keep the hand-off: it must not reach a recording that goes now.
    handoff_->detach();
    // Declared outside the locked block so that the reference taken from active_ is released at
    // the end of the destructor, not while mutex_ is held.
    std::shared_ptr<ActiveRecording> recording;
    {
        std::lock_guard lock(mutex_);
        recording = std::move(active_);
        media_.reset();
    }
    // With nothing active, a stopped recording may still be held in carried_; it gets the same
    // warning.
    if (!recording && carried_)
        recording = std::move(carried_->recording);
    if (recording)
        qCWarning(Log::recording, "Optageren lukkes under en optagelse; sessionen afsluttes ikke: %s",
                  qUtf8Printable(pathText(recording->folder)));
}

QString RecordingCoordinator::sanitize(const QString& name)
{
    return SessionLayout::sanitize(name);
}

UserDefaults& RecordingCoordinator::defaults() const
{
    // Options may bring a settings store of their own; a null one means the standard store.
    return options_.defaults ? *options_.defaults : UserDefaults::standard();
}

std::shared_ptr<ActiveRecording> RecordingCoordinator::activeRecording() const
{
    std::lock_guard lock(mutex_);
    return active_;
}

std::optional<Error> RecordingCoordinator::start(const QString& sessionName, const QString& storageRoot,
                                                 const VideoEncodingSettings& encoding,
                                                 const std::vector<SourceDescriptor>& sources,
                                                 AudioCaptureEngine& audioEngine, DiskSpaceMonitor& diskMonitor,
                                                 std::optional<MovieSize> programCanvas)
{
    // The engine's tracks are copied into a RecordingAudioInput here, so arming or renaming a
    // track afterwards does not change which files this recording gets.
    return start(sessionName, storageRoot, encoding, sources, RecordingAudioInput::fromEngine(audioEngine),
                 diskMonitor, programCanvas);
}

// `folder` stays as passed when the root is blank and is otherwise set before anything is created.
// Only a null result means that the session folder and its subfolders exist, so the path must not
// be used after an error.
std::optional<Error> RecordingCoordinator::makeFolders(const QString& sessionName, const QString& storageRoot,
                                                       std::filesystem::path& folder) const
{
    // An empty root would put the session beside the working directory of the process.
    if (storageRoot.trimmed().isEmpty())
        return Error{QString::fromLatin1(kErrorDomain), 2, QStringLiteral("No storage folder is set for recordings.")};
    // The folder's date comes from the clock in the options, the same one that gives the manifest
    // its times.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(options_.wallClock().time_since_epoch()).count());
    const QString base = SessionLayout::folderBaseName(sessionName, now);
    folder = SessionLayout::uniqueFolder(std::filesystem::path(storageRoot.toStdString()), base);
    if (auto error = createFolder(folder))
        return error;
    for (const auto& sub : SessionFolders::all())
        if (auto error = createFolder(folder / sub))
            return error;
    return std::nullopt;
}

std::optional<Error> RecordingCoordinator::start(const QString& sessionName, const QString& storageRoot,
                                                 const VideoEncodingSettings& encoding,
                                                 const std::vector<SourceDescriptor>& sources,
                                                 const RecordingAudioInput& audio, DiskSpaceMonitor& diskMonitor,
                                                 std::optional<MovieSize> programCanvas)
{
    // A start while a recording is active changes nothing and returns no error, so a null result
    // does not by itself mean that a new session was made.
    if (activeRecording())
        return std::nullopt;
    if (sources.empty())
        return Error{QString::fromLatin1(kErrorDomain), 1, QStringLiteral("No video sources to record.")};

    std::filesystem::path folder;
    if (auto error = makeFolders(sessionName, storageRoot, folder))
        return error;

    // The zero: one second from now, after the folders exist and before any writer.
    const double startHostSeconds = HostClock::now() + 1.0;
    // The two clocks are read one after the other and moved by the same second: host time 100.0 at
    // 12:00:00 gives a zero of 101.0 and 12:00:01.
    const auto startDate = plusOneSecond(options_.wallClock());
    // The first source decides the timeline's rate together with the quality, while each source
    // writer below gets a grid from its own rate. front() is valid because an empty list was
    // refused above.
    const double timelineFPS = SessionLayout::gridFPS(encoding.quality, sources.front().fps);
    const double sampleRate = audio.sampleRate;

    SessionManifest manifest;
    std::vector<std::pair<QUuid, std::shared_ptr<ISOVideoWriter>>> isoWriters;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto& source = sources[i];
        // One relative name serves both the writer's path and the manifest entry, so the two
        // cannot disagree. The numbers begin at 1.
        const QString relative = SessionLayout::videoFileName(static_cast<int>(i) + 1, source.name);
        auto writer = std::make_shared<ISOVideoWriter>(
            source.name, pathText(folder / relative.toStdString()), encoding, startHostSeconds, startDate,
            SessionLayout::gridFPS(encoding.quality, source.fps), options_.movieBackend);
        // The id is the key by which appendVideo() later finds this writer.
        isoWriters.emplace_back(source.id, std::move(writer));
        SessionManifest::VideoTrack track;
        track.sourceName = source.name.toStdString();
        track.fileName = relative.toStdString();
        manifest.videoTracks.push_back(std::move(track));
    }

    const QString programRelative = SessionLayout::programFileName();
    // Shares the zero and start date with the source writers, so that all movies are placed
    // against the same moment. It also needs the audio rate, since this movie carries the stereo
    // mix.
    auto programWriter =
        std::make_shared<ProgramWriter>(pathText(folder / programRelative.toStdString()), encoding, startHostSeconds,
                                        startDate, sampleRate, timelineFPS, programCanvas, options_.movieBackend);
    SessionManifest::VideoTrack programTrack;
    programTrack.sourceName = "Program";
    programTrack.fileName = programRelative.toStdString();
    manifest.programTrack = programTrack;

    std::vector<std::shared_ptr<AudioFileWriter>> audioWriters;
    int m = 0;
    for (const auto& track : audio.tracks) {
        // The track's channels must lie wholly within the input. With 8 input channels a stereo
        // track at 6 passes (6 + 2 = 8), while one at 7 is skipped (7 + 2 = 9). A skipped track is
        // no error.
        if (!track.isArmed || !track.resolvedInput || *track.resolvedInput < 0
            || *track.resolvedInput + track.channelCount > audio.inputChannelCount)
            continue;
        // Counts only the tracks that are recorded, so the file numbers have no gaps: if the
        // second of three tracks is unarmed, the other two become 1 and 2.
        ++m;
        const QString relative = SessionLayout::audioFileName(m, track.name);
        Error error;
        auto writer = AudioFileWriter::create(static_cast<int>(*track.resolvedInput), track.name,
                                              pathText(folder / relative.toStdString()), sampleRate,
                                              static_cast<int>(track.channelCount), &error);
        // One WAV file that cannot be made ends the whole start. Nothing is published yet, so the
        // local references to the writers made so far are simply released on return.
        if (!writer) {
            qCWarning(Log::recording, "Kunne ikke oprette WAV-fil for '%s': %s", qUtf8Printable(track.name),
                      qUtf8Printable(error.description()));
            return error;
        }
        SessionManifest::AudioTrack entry;
        entry.channelIndex = *track.resolvedInput;
        entry.channelName = track.name.toStdString();
        entry.fileName = relative.toStdString();
        // Only a stereo width is stored; for any other width the entry keeps the channelCount it
        // was constructed with.
        if (track.channelCount == 2)
            entry.channelCount = 2;
        manifest.audioTracks.push_back(std::move(entry));
        audioWriters.push_back(std::move(writer));
    }

    const QString codecText = SessionLayout::codecDescription(encoding);
    manifest.appVersion = ApplicationInfo::shortVersion().toStdString();
    manifest.sessionName = sessionName.toStdString();
    // This is the present time, whereas recordStart below is the zero about a second ahead, given
    // on both clocks so that host stamps can be related to wall time.
    manifest.createdAt = SessionManifest::wallClockText(options_.wallClock());
    manifest.recordStart = {SessionManifest::wallClockText(startDate), startHostSeconds};
    manifest.audioSampleRateHz = sampleRate;
    manifest.videoCodec = codecText.toStdString();
    manifest.timelineFPS = timelineFPS;
    // The number and its text both come from this one count, taken at the zero, so the two
    // timecode fields agree.
    const std::int64_t tcFrames = Timecode::timeOfDayFrames(startDate, timelineFPS);
    manifest.timecodeStartFrames = tcFrames;
    manifest.timecodeStart = Timecode::string(tcFrames, timelineFPS);
    // Written before any media is accepted, so the folder describes its files from the outset. It
    // must also come before the manifest is moved into the setup below.
    manifest.write(folder);

    ActiveRecording::Setup setup;
    setup.folder = folder;
    setup.startHostSeconds = startHostSeconds;
    setup.startDate = startDate;
    setup.manifest = std::move(manifest);
    setup.audioSampleRate = sampleRate;
    setup.encoding = encoding;
    setup.timelineFPS = timelineFPS;
    // Raised to 1 when the input reports no channels, so the setup never carries a zero or
    // negative width.
    setup.audioChannels = static_cast<int>(std::max<std::int64_t>(audio.inputChannelCount, 1));
    auto recording = std::make_shared<ActiveRecording>(std::move(setup), programWriter);
    // Held before the writers take space, so that a disk that fills up still has room
    // for the session's files at stop.
    recording->diskReserve().hold(folder);
    // Set before the recording is published, so the observer is in place when the first live
    // picture can reach a writer.
    recording->setWriterFailureObserver(writerFailureNotice(recording));
    for (auto& [id, writer] : isoWriters)
        recording->addISOWriter(id, std::move(writer));
    std::int64_t wavChannels = 0;
    for (auto& writer : audioWriters) {
        // Counts channels, not files, for the disk estimate below: a stereo file adds 2. It is
        // read before the writer is moved away.
        wavChannels += writer->channelCount();
        recording->addAudioWriter(std::move(writer));
    }

    // A stop that still carries the last recording's media ends here: the hand-off and
    // the router go to this one.
    endCarry();
    {
        // Both are set under one lock, so no reader sees them halfway between recordings. The
        // writers must all have been added by now, as pictures may arrive from other threads once
        // the lock opens.
        std::lock_guard lock(mutex_);
        active_ = recording;
        media_ = recording;
    }
    // The hand-off keeps a plain pointer and does not own the recording; active_ keeps it alive.
    // Anyone letting go of the recording must detach first, as the destructor does.
    handoff_->attach(recording.get());
    // An input built by hand may leave this function empty, and calling an empty std::function
    // would throw.
    if (audio.installSink)
        audio.installSink(handoff_);

    // One stream for each source plus one for the program, and three bytes per WAV sample. Three
    // sources count as four streams, and two WAV channels at 48000 Hz add 48000 × 2 × 3 = 288000
    // bytes per second.
    diskMonitor.setEstimatedBytesPerSecond(encoding.estimatedBytesPerSecondPerStream()
                                               * static_cast<double>(sources.size() + 1)
                                           + sampleRate * static_cast<double>(wavChannels) * 3.0);
    diskMonitor.start(pathText(folder));

    publishStartState(*recording, pathText(folder));
    startStatsTimer();
    qCInfo(Log::recording, "Optagelse startet: %s – %ld videokilder, %ld lydkanaler, %s",
           qUtf8Printable(pathText(folder)), static_cast<long>(sources.size()),
           static_cast<long>(recording->audioWriterList().size()), qUtf8Printable(rawValue(encoding.codec)));
    return std::nullopt;
}

// Publishes the new recording's values and clears what the previous one left behind, such as
// drops, markers and drift, so that no old figure shows in the new session.
void RecordingCoordinator::publishStartState(const ActiveRecording& recording, const QString& folderPath)
{
    assign(isRecording_, true, &RecordingCoordinator::isRecordingChanged);
    assign(recordStartDate_, std::optional(recording.startDate), &RecordingCoordinator::recordStartDateChanged);
    assign(timelineFPS_, recording.timelineFPS, &RecordingCoordinator::timelineFPSChanged);
    assign(sessionFolderPath_, folderPath, &RecordingCoordinator::sessionFolderPathChanged);
    assign(totalDroppedFrames_, qint64{0}, &RecordingCoordinator::totalDroppedFramesChanged);
    assign(hasWriterFailure_, false, &RecordingCoordinator::hasWriterFailureChanged);
    assign(syncMarkerCount_, qint64{0}, &RecordingCoordinator::syncMarkerCountChanged);
    assign(lastSyncMarkerOffset_, std::optional<double>(), &RecordingCoordinator::lastSyncMarkerOffsetChanged);
    assign(timelineMarkers_, std::vector<SessionManifest::Marker>(), &RecordingCoordinator::timelineMarkersChanged);
    assign(timelineSyncOffsets_, std::vector<double>(), &RecordingCoordinator::timelineSyncOffsetsChanged);
    // These two remember how far drops have been logged and must restart with each recording, or
    // the old totals would be compared with the new counts.
    lastLoggedProgramDrops_ = 0;
    lastLoggedAudioDrops_ = 0;
    assign(audioClockDriftMs_, std::optional<double>(), &RecordingCoordinator::audioClockDriftMsChanged);
    // The clearing matters beyond display: showWriterFailure() fills in its text only when no
    // error is present.
    assign(lastError_, std::optional<QString>(), &RecordingCoordinator::lastErrorChanged);
}

void RecordingCoordinator::appendVideo(const VideoFrame& frame, const QUuid& sourceID)
{
    std::shared_ptr<ActiveRecording> recording;
    {
        std::lock_guard lock(mutex_);
        // Reads media_, not active_, so pictures still reach a stopped recording while its media
        // is carried. The lock covers only this copy, and the writer is called after it is
        // released.
        recording = media_;
    }
    if (!recording)
        return;
    if (const auto writer = recording->isoWriter(sourceID)) {
        writer->append(frame);
        return;
    }
    // A picture whose source has no writer goes no further; noteUnknownSource() only decides
    // whether this one is logged.
    if (recording->noteUnknownSource(sourceID))
        qCInfo(Log::recording, "Frame fra kilde uden ISO-writer (uarmet eller UUID-mismatch): %s",
               qUtf8Printable(sourceID.toString(QUuid::WithoutBraces)));
}

// Null when no recording takes media. The caller shares ownership, so the writer stays valid for
// it even if media_ changes right afterwards.
std::shared_ptr<ProgramVideoWriter> RecordingCoordinator::activeProgramWriter() const
{
    std::lock_guard lock(mutex_);
    return media_ ? media_->programWriter : nullptr;
}

void RecordingCoordinator::setLastError(std::optional<QString> error)
{
    assign(lastError_, error, &RecordingCoordinator::lastErrorChanged);
}

// Both captures are weak because the recording is handed this callback: a strong reference back to
// it could keep it alive for good, and a late notice must not prolong the coordinator's life
// either.
std::function<void()> RecordingCoordinator::writerFailureNotice(const std::shared_ptr<ActiveRecording>& recording)
{
    // The news goes to the main thread, where it counts only while its recording runs:
    // finalisation reports the failures of a recording that is stopping.
    return [weakSelf = weak_from_this(), weakRecording = std::weak_ptr<ActiveRecording>(recording)] {
        // The pointers are locked when the notice runs, not when the failure happens; by then
        // either object may be gone or a newer recording may be active, and the notice is ignored.
        runOnMainThread([weakSelf, weakRecording] {
            const auto self = weakSelf.lock();
            const auto failedRecording = weakRecording.lock();
            if (self && failedRecording && self->activeRecording() == failedRecording)
                self->showWriterFailure();
        });
    };
}

void RecordingCoordinator::showWriterFailure()
{
    assign(hasWriterFailure_, true, &RecordingCoordinator::hasWriterFailureChanged);
    // An error already present keeps its text, since it may say more than this general one; the
    // failure flag goes up in either case.
    if (!lastError_)
        setLastError(QString::fromUtf8(kWriterFailureText));
}

QDateTime RecordingCoordinator::recordStartDateTime() const
{
    // No start date gives an invalid QDateTime, which a reader can tell from a real date.
    if (!recordStartDate_)
        return {};
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(recordStartDate_->time_since_epoch()).count());
}

QVariant RecordingCoordinator::audioClockDriftMsVariant() const
{
    // An invalid variant means that there is no measurement, which must stay distinct from a
    // measured drift of 0.
    return audioClockDriftMs_ ? QVariant(*audioClockDriftMs_) : QVariant();
}

QVariant RecordingCoordinator::lastSyncMarkerOffsetVariant() const
{
    // As for the drift: 0 is a possible offset, so the absence of a marker needs an invalid
    // variant.
    return lastSyncMarkerOffset_ ? QVariant(*lastSyncMarkerOffset_) : QVariant();
}

QVariantList RecordingCoordinator::timelineMarkersVariant() const
{
    QVariantList list;
    // The map keys are strings that the compiler cannot check against their readers, so a renamed
    // key must be changed on both sides.
    for (const auto& marker : timelineMarkers_)
        list.push_back(QVariantMap{{QStringLiteral("offsetSeconds"), marker.offsetSeconds},
                                   {QStringLiteral("name"), QString::fromStdString(marker.name)},
                                   {QStringLiteral("color"), QString::fromStdString(marker.color)}});
    return list;
}

QVariantList RecordingCoordinator::timelineSyncOffsetsVariant() const
{
    QVariantList list;
    // The list is a copy in stored order; a reader has to fetch it again to see offsets added
    // later.
    for (double offset : timelineSyncOffsets_)
        list.push_back(offset);
    return list;
}

} // namespace kb
