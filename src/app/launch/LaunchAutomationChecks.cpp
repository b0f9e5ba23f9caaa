// The recording check and the options that add a source at launch.

#include "app/launch/LaunchAutomation.h"
#include "app/launch/LaunchHost.h"
#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "capture/video/VideoSource.h"
#include "log/Log.h"

namespace kb {
namespace {

constexpr int kCheckPatternWidth = 1280;
constexpr int kCheckPatternHeight = 720;
constexpr double kCheckPatternFPS = 25;

// The last listed source of that kind (still images report the test-pattern kind).
std::optional<QUuid> lastSourceOfKind(const AppState& state, VideoSourceKind kind)
{
    const auto& sources = state.sources();
    for (auto it = sources.rbegin(); it != sources.rend(); ++it) {
        if ((*it)->source()->kind() == kind)
            return (*it)->id();
    }
    return std::nullopt;
}

} // namespace

double LaunchAutomation::recordingCheckHalfSeconds(const LaunchArguments& arguments)
{
    if (const auto seconds = arguments.secondsAfterFirst(LaunchArguments::kRecordingCheck))
        return *seconds * 0.5;
    return kRecordingCheckDefaultHalfSeconds;
}

LaunchRoutine LaunchAutomation::recordingCheck()
{
    const double halfSeconds = recordingCheckHalfSeconds(arguments_);
    qCInfo(Log::app, "Optagetjek: testbillede, optagelse i %.3f s med synkronisering halvvejs", halfSeconds * 2);

    state_.addTestPatternSource(kCheckPatternWidth, kCheckPatternHeight, kCheckPatternFPS);
    co_await wait(kRecordingCheckLeadSeconds);
    state_.toggleRecording();
    co_await wait(halfSeconds);
    state_.insertSyncMarker();
    co_await wait(halfSeconds);

    // Through the recorder itself, so the task goes on only once every file is closed
    // and the session is finalised (at once when no recording runs).
    ContinuationBox box;
    state_.recorder().stop(box.signaller());
    co_await waitFor(box);

    // An unattended run learns of a failed recording from the exit status; the reason
    // goes to the log, nothing is printed.
    const RecordingCoordinator& recorder = state_.recorder();
    if (recorder.lastError() || recorder.hasWriterFailure()) {
        const QString reason = recorder.lastError().value_or(QString::fromUtf8(RecordingCoordinator::kWriterFailureText));
        qCWarning(Log::app, "Optagetjekket fejlede: %s", qUtf8Printable(reason));
        host_.setExitStatus(kRecordingCheckFailedExitStatus);
    }

    co_await wait(kRecordingCheckSettleSeconds);
    quit();
}

void LaunchAutomation::addTestPattern()
{
    state_.addTestPatternSource(kCheckPatternWidth, kCheckPatternHeight, kCheckPatternFPS);
    if (const auto id = lastSourceOfKind(state_, VideoSourceKind::testPattern))
        state_.cut(*id);
}

LaunchRoutine LaunchAutomation::addNDISource()
{
    QStringList names;
    for (int attempt = 0; attempt < kNDIAttempts && names.isEmpty(); ++attempt) {
        names = state_.availableNDISourcesToAdd();
        if (names.isEmpty())
            co_await wait(1);
    }
    if (names.isEmpty()) {
        qCInfo(Log::ndi, "Ingen NDI-kilde fundet til --tilfoej-ndi");
        co_return;
    }

    state_.addNDISource(names.front());
    if (const auto id = lastSourceOfKind(state_, VideoSourceKind::ndi)) {
        co_await wait(kNDICutDelaySeconds);
        state_.cut(*id);
    }

    std::optional<QString> networkUID;
    for (int attempt = 0; attempt < kNDIAttempts && !networkUID; ++attempt) {
        const auto& devices = state_.audioEngine().networkAudioDevices();
        if (!devices.empty())
            networkUID = devices.front().uid;
        else
            co_await wait(1);
    }
    if (!networkUID) {
        qCInfo(Log::ndi, "Ingen netværkslyd fundet til --tilfoej-ndi");
        co_return;
    }
    const auto& tracks = state_.audioEngine().tracks();
    if (!tracks.empty())
        tracks.back()->setInput(AudioInputSelection{*networkUID, 0});
}

} // namespace kb
