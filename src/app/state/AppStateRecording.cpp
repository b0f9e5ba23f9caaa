// Recording operations of the application state: start and stop, the sync slate with its
// flash, session export, and the write-load estimate with the disk and encoder warnings.

#include "app/state/AppState.h"

#include "app/sources/ManagedVideoSource.h"
#include "app/sources/VideoRouter.h"
#include "app/state/RecordingLoad.h"
#include "app/state/StorageFolder.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/video/VideoSource.h"
#include "log/Log.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "playback/SessionPlayer.h"
#include "project/SessionExporter.h"
#include "recording/DiskSpaceMonitor.h"
#include "recording/SessionLayout.h"
#include "recording/SourceDescriptor.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace kb {
namespace {

// A path with a control character is refused before it reaches the file system: a NUL
// would cut it short there (and the session folder would land elsewhere), and the others
// make names that tools and the operator can neither show nor type. The path is shown
// with each such character as U+FFFD.
std::optional<Error> controlCharacterError(const QString& folder)
{
    QString shown = folder;
    bool found = false;
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control) {
            c = QChar::ReplacementCharacter;
            found = true;
        }
    }
    if (!found)
        return std::nullopt;
    return Error{QString::fromLatin1(RecordingCoordinator::kErrorDomain), EINVAL,
                 QStringLiteral("The storage folder \u201c%1\u201d could not be created (its path contains a control "
                                "character).")
                     .arg(shown)};
}

// The armed sources as the recorder takes them, each at its recording rate. A remote
// guest's pictures come at the network's pace; recorded on a rate of their own, the
// guest's movie and timecode would drift off the session's. A guest records on the
// session's timeline rate instead, or, as the first source that sets that rate, on the
// steady rate it reports (a standard rate measured over seconds, never a momentary
// one). A frame rate named by the recording settings beats both (SessionLayout::gridFPS).
std::vector<SourceDescriptor> recordedSources(const std::vector<std::shared_ptr<ManagedVideoSource>>& armed,
                                              const RecordingQuality& quality)
{
    std::vector<SourceDescriptor> descriptors;
    std::optional<double> timelineFPS;
    for (const auto& managed : armed) {
        const VideoSource& source = *managed->source();
        std::optional<double> fps = source.recordingFPS();
        if (source.kind() == VideoSourceKind::call && timelineFPS)
            fps = timelineFPS;
        if (!timelineFPS)
            timelineFPS = SessionLayout::gridFPS(quality, fps);
        descriptors.push_back({managed->id(), managed->name(), fps});
    }
    return descriptors;
}

} // namespace

QString AppState::storageFolder() const
{
    return StorageFolder::expand(settings_->storagePath());
}

std::int64_t AppState::armedSourceCount() const
{
    return std::count_if(sources_.begin(), sources_.end(),
                         [](const auto& managed) { return managed->isArmedForRecording(); });
}

std::optional<MovieSize> AppState::programCanvas() const
{
    if (const auto fixed = RecordingQuality::fixedSize(settings_->quality().resolution))
        return MovieSize{fixed->first, fixed->second};
    // "Auto": the program source's picture size, when it has shown one; otherwise the
    // program writer takes the size of its first picture.
    const auto program = programSourceID_ ? source(*programSourceID_) : nullptr;
    if (!program)
        return std::nullopt;
    const auto frame = program->frameStore()->latest();
    if (!frame || !frame->pixelBuffer)
        return std::nullopt;
    return MovieSize{frame->pixelBuffer->width(), frame->pixelBuffer->height()};
}

void AppState::toggleRecording()
{
    if (!recorder_->isRecording()) {
        startRecording();
        return;
    }
    audioEngine_->setTimelineActive(false);
    recorder_->stop();
    sourcePumpTimer_.stop();
    if (isDemoDirectorActive_)
        toggleDemoDirector();
    // Cards that came or went while recording, and guests who left, are taken in now.
    rebuildSources();
    removeDepartedGuests();
}

void AppState::startRecording()
{
    sessionPlayer_->stop();

    std::vector<std::shared_ptr<ManagedVideoSource>> armed;
    for (const auto& managed : sources_) {
        if (managed->isArmedForRecording())
            armed.push_back(managed);
    }
    if (armed.empty()) {
        recorder_->setLastError(QString::fromUtf8(kNoArmedSourcesText));
        return;
    }

    audioEngine_->persistTracks();
    for (const auto& track : audioEngine_->tracks())
        track->timeline().reset();
    audioEngine_->setTimelineActive(true);

    // An empty or relative path would record into the folder the program was started in.
    if (const auto problem = StorageFolder::problem(settings_->storagePath())) {
        failRecordingStart(Error{QString::fromLatin1(RecordingCoordinator::kErrorDomain), EINVAL, *problem});
        return;
    }
    const QString folder = storageFolder();
    if (const auto refused = controlCharacterError(folder)) {
        failRecordingStart(*refused);
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), error);
    if (error) {
        failRecordingStart(Error{QString::fromLatin1(RecordingCoordinator::kErrorDomain), error.value(),
                                 QStringLiteral("The storage folder \u201c%1\u201d could not be created (%2).")
                                     .arg(folder, QString::fromStdString(error.message()))});
        return;
    }

    const VideoEncodingSettings encoding{settings_->codec(), settings_->quality()};
    const std::vector<SourceDescriptor> descriptors = recordedSources(armed, encoding.quality);
    if (const auto failure = recorder_->start(settings_->sessionName(), folder, encoding, descriptors, *audioEngine_,
                                              *diskMonitor_, programCanvas())) {
        failRecordingStart(*failure);
        return;
    }

    if (const auto program = programSourceID_ ? source(*programSourceID_) : nullptr)
        recorder_->logCut(program->name(), QStringLiteral("cut"), std::nullopt, program->id());
    sourcePumpTimer_.start();
}

void AppState::failRecordingStart(const Error& error)
{
    audioEngine_->setTimelineActive(false);
    recorder_->setLastError(QStringLiteral("Recording could not start: ") + error.description());
    qCWarning(Log::recording, "Record-start fejlede: %s", qUtf8Printable(error.description()));
}

void AppState::addMarker(std::int64_t index)
{
    const auto& definitions = settings_->markerDefinitions();
    if (!recorder_->isRecording() || index < 0 || index >= std::int64_t(definitions.size()))
        return;
    recorder_->addMarker(definitions[std::size_t(index)]);
}

void AppState::insertSyncMarker()
{
    if (!recorder_->isRecording())
        return;
    const auto syncHost = recorder_->insertSyncMarker();
    if (!syncHost)
        return;
    router_->flashAtHostTime(*syncHost, SessionLayout::flashLeadSeconds(recorder_->timelineFPS()));
}

void AppState::exportSession(const QString& folder, const QString& zipPath)
{
    // Exports may overlap (a row's export while another runs); the flag stays set until
    // the last one ends.
    ++runningExports_;
    setIsExporting(true);
    setExportMessage(std::nullopt);
    // The settings are read now, on the main thread; the packing runs in the background.
    const auto options = SessionExporter::currentOptions(defaults_);
    QPointer<AppState> weakSelf(this);
    QThreadPool::globalInstance()->start([weakSelf, folder, zipPath, options] {
        const auto failure = SessionExporter::exportSession(std::filesystem::path(folder.toStdString()),
                                                            std::filesystem::path(zipPath.toStdString()), options);
        QString message;
        if (failure) {
            message = QStringLiteral("Export failed: ") + failure->description();
            qCWarning(Log::recording, "Eksport fejlede: %s", qUtf8Printable(failure->description()));
        } else {
            message = QStringLiteral("Session exported: ") + QFileInfo(zipPath).fileName();
        }
        runOnMainThread([weakSelf, message] {
            AppState* self = weakSelf.data();
            if (!self)
                return;
            // The message first: whoever sees the flag fall finds every outcome in place.
            self->setExportMessage(message);
            self->runningExports_ = std::max(0, self->runningExports_ - 1);
            self->setIsExporting(self->runningExports_ > 0);
        });
    });
}

double AppState::requiredWriteBytesPerSecond() const
{
    std::int64_t tracks = 0;
    for (const auto& track : audioEngine_->tracks()) {
        if (track->isArmed() && track->resolvedInput() && *track->resolvedInput() < audioEngine_->inputChannelCount())
            ++tracks;
    }
    const VideoEncodingSettings encoding{settings_->codec(), settings_->quality()};
    return RecordingLoad::requiredWriteBytesPerSecond(
        encoding.estimatedBytesPerSecondPerStream(),
        RecordingLoad::videoFileCount(armedSourceCount(), std::int64_t(sources_.size())), tracks,
        audioEngine_->sampleRate());
}

std::optional<QString> AppState::diskSpeedWarning() const
{
    if (!diskSpeedTester_->measuredBytesPerSecond() || sources_.empty())
        return std::nullopt;
    return RecordingLoad::diskSpeedWarning(diskSpeedTester_->measuredBytesPerSecond(), std::int64_t(sources_.size()),
                                           requiredWriteBytesPerSecond());
}

std::optional<QString> AppState::encoderCapacityWarning() const
{
    return RecordingLoad::encoderCapacityWarning(
        settings_->codec(), settings_->quality(), std::int64_t(sources_.size()),
        RecordingLoad::videoFileCount(armedSourceCount(), std::int64_t(sources_.size())),
        encoderSpeedTester_->measuredFPS1080());
}

} // namespace kb
