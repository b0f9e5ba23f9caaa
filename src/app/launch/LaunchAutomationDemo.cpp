// The timed demonstration ("--demo-koreografi [SECONDS]"): NDI sources and their sound on
// guest tracks, a recording with scheduled cuts, a sync slate, markers and a stretch of
// fades, then the recorder's stop and its folder shown. It prints nothing and never quits.

#include "app/launch/DemoSchedule.h"
#include "app/launch/LaunchAutomation.h"
#include "app/launch/LaunchHost.h"
#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "log/Log.h"

namespace kb {
namespace {

// The readings are one second apart, so the demonstration spends at most 20 seconds here before it
// goes on with the sources it has.
constexpr int kDemoNDIReadings = 20;
constexpr double kDemoNDIAddSeconds = 1.8;
constexpr int kDemoNetworkSoundReadings = 15;
constexpr double kDemoGuestTrackSeconds = 0.6;
constexpr double kDemoLeadSeconds = 5;
constexpr double kDemoRevealDelaySeconds = 2;

} // namespace

LaunchRoutine LaunchAutomation::demonstration()
{
    const double length = DemoSchedule::lengthSeconds(arguments_.secondsAfterFirst(LaunchArguments::kDemo));
    qCInfo(Log::app, "Demonstration: %.3f s", length);
    host_.fillMainScreen();

    // The loop has no early exit: once enough sources are listed, the remaining readings pass
    // without waiting. If the list shrinks again in between, the waiting resumes.
    for (int reading = 0; reading < kDemoNDIReadings; ++reading) {
        if (state_.availableNDISourcesToAdd().size() < DemoSchedule::kMaxNDISources)
            co_await wait(1);
    }
    for (const QString& name : DemoSchedule::ndiSourcesToAdd(state_.availableNDISourcesToAdd())) {
        state_.addNDISource(name);
        co_await wait(kDemoNDIAddSeconds);
    }

    AudioCaptureEngine& engine = state_.audioEngine();
    for (int reading = 0; reading < kDemoNetworkSoundReadings; ++reading) {
        if (engine.networkAudioDevices().size() < std::size_t(DemoSchedule::kMaxGuestDevices))
            co_await wait(1);
    }
    // Awaited as a nested routine, so the guest tracks have their inputs before the recording
    // starts.
    co_await assignGuestTracks();
    co_await wait(kDemoLeadSeconds);

    state_.toggleRecording();
    const std::vector<DemoSchedule::Entry> schedule = DemoSchedule::entries(length);
    // Entry times count from this reading, taken just after the recording was toggled. Each wait
    // is worked out against it, so delays don't add up: if an entry due at 10 s is reached at 10.4
    // s, it runs at once, and one due at 15 s then waits 4.6 s.
    const double zero = clock_();
    for (const DemoSchedule::Entry& entry : schedule) {
        const double remaining = entry.seconds - (clock_() - zero);
        if (remaining > 0)
            co_await wait(remaining);
        runDemoEntry(entry);
    }
    // The recording runs to its full length even when the last entry comes earlier.
    if (const double remaining = length - (clock_() - zero); remaining > 0)
        co_await wait(remaining);

    // Through the recorder itself: the demonstration goes on once every file is closed.
    ContinuationBox box;
    state_.recorder().stop(box.signaller());
    co_await waitFor(box);
    co_await wait(kDemoRevealDelaySeconds);
    // The path is empty when there is no session folder to show.
    if (const QString& folder = state_.recorder().sessionFolderPath(); !folder.isEmpty())
        host_.revealFolder(folder);
    qCInfo(Log::app, "Demonstrationen er slut");
}

// Track 0 is the host and device i goes to track i + 1, so the first device lands on the second
// track and is named "Guest 2".
LaunchRoutine LaunchAutomation::assignGuestTracks()
{
    AudioCaptureEngine& engine = state_.audioEngine();
    if (!engine.tracks().empty())
        engine.tracks().front()->setName(QStringLiteral("Host"));
    const auto devices = DemoSchedule::guestDevices(engine.networkAudioDevices());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // Index i + 1 needs i + 2 tracks. Without the size comparison below, an engine that
        // refuses another track would keep this loop spinning on the main thread.
        while (engine.tracks().size() < i + 2) {
            const std::size_t before = engine.tracks().size();
            engine.addTrack(1);
            if (engine.tracks().size() == before)
                co_return; // the engine takes no more tracks
        }
        AudioTrack& track = *engine.tracks()[i + 1];
        track.setName(QStringLiteral("Guest %1").arg(i + 2));
        track.setInput(AudioInputSelection{devices[i].uid, 0});
        co_await wait(kDemoGuestTrackSeconds);
    }
}

void LaunchAutomation::runDemoEntry(const DemoSchedule::Entry& entry)
{
    using Action = DemoSchedule::Entry::Action;
    switch (entry.action) {
    case Action::cut:
        // The source count is read when the cut falls due, so sources added or removed since the
        // schedule was made are taken into account.
        state_.cutToIndex(DemoSchedule::cutTarget(entry.value, std::int64_t(state_.sources().size())));
        break;
    case Action::syncMarker:
        state_.insertSyncMarker();
        break;
    case Action::marker:
        state_.addMarker(entry.value);
        break;
    case Action::fadesOn:
        // An entry for fades switches no source itself; it only changes the transition setting,
        // which stays until the matching entry resets it.
        state_.settings().setTransitionStyle(AppSettings::TransitionStyle::dissolve);
        break;
    case Action::fadesOff:
        state_.settings().setTransitionStyle(AppSettings::TransitionStyle::cut);
        break;
    }
}

} // namespace kb
