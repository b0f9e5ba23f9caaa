// The soundboard check ("--qc-lyd FILE"): the engine runs, the soundboard track and two
// sounds (FILE and a path that must not exist) are added, a short recording logs the
// file's start and stop, the looping sound is measured across an engine restart, and
// what the check added is removed again before it quits. Lines "QC-LYD: …"; a failure
// it prints also ends the process with a non-zero exit status.

#include "app/launch/LaunchAutomation.h"
#include "app/launch/LaunchHost.h"
#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "capture/audio/SoundboardEngine.h"
#include "capture/audio/SoundboardRenderer.h"
#include "log/Log.h"
#include "project/SessionManifest.h"

#include <QDir>
#include <QFileInfo>

namespace kb {
namespace {

const QString kSoundCheckArea = QStringLiteral("QC-LYD");
constexpr const char* kSoundCheckMissingPath = "/denne/sti/findes-ikke.wav";
// Twenty passes of 0.5 s give the engine up to 10 seconds to start; forty passes of 0.25 s below
// give the decoding the same.
constexpr int kSoundCheckEnginePasses = 20;
constexpr double kSoundCheckEnginePassSeconds = 0.5;
constexpr int kSoundCheckDecodePasses = 40;
constexpr double kSoundCheckDecodePassSeconds = 0.25;
constexpr int kSoundCheckPatternWidth = 1280;
constexpr int kSoundCheckPatternHeight = 720;
constexpr double kSoundCheckPatternFPS = 25;

// The first soundboard track, or null. The engine owns it, so callers look it up again after a
// wait rather than keep the pointer.
AudioTrack* soundboardTrack(const AudioCaptureEngine& engine)
{
    for (const auto& track : engine.tracks()) {
        if (track->isSoundboard())
            return track.get();
    }
    return nullptr;
}

// The sound's `available`; false when it is not in the list.
bool isAvailable(const SoundboardEngine& soundboard, const QUuid& id)
{
    for (const SoundboardSound& sound : soundboard.sounds()) {
        if (sound.id == id)
            return sound.available;
    }
    return false;
}

// Position in frames; -1 means nothing is playing, which keeps it apart from a sound standing at
// frame 0.
std::int64_t playingPosition(const SoundboardEngine& soundboard)
{
    const auto snapshot = soundboard.renderer().playingSnapshot();
    return snapshot ? snapshot->positionFrames : -1;
}

} // namespace

LaunchRoutine LaunchAutomation::soundboardCheck(const QString& file)
{
    SoundboardCheck check;
    // A relative FILE is resolved against the working directory here, once, so the path no longer
    // depends on it.
    check.filePath = QFileInfo(file).absoluteFilePath();
    AudioCaptureEngine& engine = state_.audioEngine();
    SoundboardEngine& soundboard = state_.soundboard();

    state_.addTestPatternSource(kSoundCheckPatternWidth, kSoundCheckPatternHeight, kSoundCheckPatternFPS);
    // Passes after the engine has started cost no time, as the wait is skipped.
    for (int pass = 0; pass < kSoundCheckEnginePasses; ++pass) {
        if (!engine.isRunning())
            co_await wait(kSoundCheckEnginePassSeconds);
    }
    // No track or sound has been added yet, so this way out needs no cleanup.
    if (!engine.isRunning()) {
        output_.line(kSoundCheckArea, QStringLiteral("FEJL lydengine startede ikke"));
        host_.setExitStatus(kSoundCheckFailedExitStatus);
        quit();
        // quit() ends the task only when the application is really ending. This also keeps later
        // launch steps from running when the quit is turned down.
        endTask();
        co_return;
    }

    // The operator's own soundboard track, when there is one, is used and left in place.
    check.addedTrack = !soundboardTrack(engine);
    // addedTrack has to be settled before this call; afterwards the check's own track could not be
    // told from the operator's and would be left behind.
    engine.addSoundboardTrack();
    check.missingSound = soundboard.addSound(QString::fromLatin1(kSoundCheckMissingPath));
    check.fileSound = soundboard.addSound(check.filePath);
    // Only the real file is waited for. The missing path is not expected to become available, and
    // waiting for it would use up every pass.
    for (int pass = 0; pass < kSoundCheckDecodePasses; ++pass) {
        if (!isAvailable(soundboard, check.fileSound))
            co_await wait(kSoundCheckDecodePassSeconds);
    }

    const bool ready = isAvailable(soundboard, check.fileSound);
    const AudioTrack* track = soundboardTrack(engine);
    // The exit status depends on the real file alone; the missing file's flag is only printed. No
    // soundboard track and a track without a resolved input print the same value.
    output_.line(kSoundCheckArea, QStringLiteral("klar=%1 dødFil=%2 sporResolvet=%3")
                                      .arg(LaunchOutput::flag(ready),
                                           LaunchOutput::flag(isAvailable(soundboard, check.missingSound)),
                                           LaunchOutput::integerOrNil(track ? track->resolvedInput() : std::nullopt)));
    if (!ready) {
        output_.line(kSoundCheckArea, QStringLiteral("FEJL lyden blev ikke dekodet"));
        host_.setExitStatus(kSoundCheckFailedExitStatus);
        // Cleanup comes before the quit request, so the added track and sounds are gone even if
        // the application stays open.
        cleanUpSoundboardCheck(check);
        quit();
        endTask();
        co_return;
    }

    co_await wait(1);
    state_.toggleRecording();
    output_.line(kSoundCheckArea, QStringLiteral("optager=") + LaunchOutput::flag(state_.recorder().isRecording()));
    co_await wait(4);
    // A returned text is the refusal. The check records the failure but carries on, so the
    // recording is still stopped and the later figures are still printed.
    if (const auto refusal = soundboard.trigger(check.fileSound, false)) {
        output_.line(kSoundCheckArea, QStringLiteral("play-fejl ") + LaunchOutput::outsideText(*refusal));
        host_.setExitStatus(kSoundCheckFailedExitStatus);
    }
    co_await wait(4);
    // Stopped while the recording still runs, so that the stop can be logged too. The play comes
    // about 4 s after the recording was toggled, this stop about 8 s and the recorder's stop about
    // 12 s.
    soundboard.stopPlayback();
    co_await wait(4);

    engine.setTimelineActive(false);
    ContinuationBox box;
    // The session record is read only after this wait, because the recorder signals the box once
    // its files are closed and the session is finalised.
    state_.recorder().stop(box.signaller());
    co_await waitFor(box);
    reportSoundEvents();

    // Looping keeps a short file from running out during the measurement, which spans about 2.5
    // seconds.
    soundboard.setLoop(check.fileSound, true);
    (void)soundboard.trigger(check.fileSound, false);
    co_await wait(1);
    const std::int64_t before = playingPosition(soundboard);
    // Called on the running engine to restart it. No wait separates it from the next reading, so
    // that one shows the position directly after the restart, and the third shows it 1.5 s later.
    // A -1 in either means playback was lost; the figures are printed without affecting the exit
    // status.
    engine.start();
    const std::int64_t during = playingPosition(soundboard);
    co_await wait(1.5);
    const std::int64_t after = playingPosition(soundboard);
    output_.line(kSoundCheckArea, QStringLiteral("genstart posFør=%1 posUnder=%2 posEfter=%3 kører=%4")
                                      .arg(LaunchOutput::integer(before), LaunchOutput::integer(during),
                                           LaunchOutput::integer(after), LaunchOutput::flag(engine.isRunning())));
    soundboard.stopPlayback();
    co_await wait(0.5);

    cleanUpSoundboardCheck(check);
    // Counted after the cleanup. The operator's own sounds and track are included, so the totals
    // need not be zero.
    std::int64_t soundboardTracks = 0;
    for (const auto& remaining : engine.tracks())
        soundboardTracks += remaining->isSoundboard() ? 1 : 0;
    output_.line(kSoundCheckArea, QStringLiteral("oprydning færdig lyde=%1 sbSpor=%2")
                                      .arg(LaunchOutput::integer(std::int64_t(soundboard.sounds().size())),
                                           LaunchOutput::integer(soundboardTracks)));
    co_await wait(1);
    quit();
}

// Without a session folder it prints nothing and leaves the exit status alone; a folder whose
// record can't be read counts as a failure.
void LaunchAutomation::reportSoundEvents()
{
    const QString& folder = state_.recorder().sessionFolderPath();
    if (folder.isEmpty())
        return;
    output_.line(kSoundCheckArea, QStringLiteral("session=") + LaunchOutput::outsideText(QDir::cleanPath(folder)));
    const auto record = SessionManifest::read(QFile::encodeName(folder).toStdString());
    if (!record) {
        output_.line(kSoundCheckArea, QStringLiteral("soundEvents=MANIFEST-FEJL"));
        host_.setExitStatus(kSoundCheckFailedExitStatus);
        return;
    }
    QStringList events;
    // A record without the list prints the same empty brackets as one with no events. An offset of
    // 4.016 s is written after its action as "@4.02".
    for (const SessionManifest::SoundEvent& event : record->soundEvents.value_or(std::vector<SessionManifest::SoundEvent>{}))
        events.push_back(LaunchOutput::outsideText(QString::fromStdString(event.action)) + QLatin1Char('@')
                         + LaunchOutput::fixed(event.offsetSeconds, 2));
    output_.line(kSoundCheckArea, QStringLiteral("soundEvents=[") + events.join(QLatin1Char(' ')) + QLatin1Char(']'));
}

void LaunchAutomation::cleanUpSoundboardCheck(const SoundboardCheck& check)
{
    AudioCaptureEngine& engine = state_.audioEngine();
    if (check.addedTrack) {
        // Looked up afresh, since the track may have been removed during the check's waits; then
        // there is nothing to remove.
        if (const AudioTrack* track = soundboardTrack(engine))
            engine.removeTrack(track->id());
    }
    state_.soundboard().removeSound(check.missingSound);
    state_.soundboard().removeSound(check.fileSound);
}

} // namespace kb
