/*
 * Drives AppState from construction to shutdown and checks who gets wired to whom, which engines
 * start and stop, and when source changes take effect. Most tests build an AppStateRig, act on
 * rig.state, and then read both the state and the rig's recorded calls, such as control->starts or
 * disk->askedFor. Stored settings go in before setUp(), and some tests also call makeState() after
 * writing them. Work that AppState defers is made visible with flushEvents() or waitUntil(), so
 * asserting straight after a call checks that nothing has happened yet.
 */
#include "AppStateTestSupport.h"

#include "app/output/VideoOutputController.h"
#include "app/sources/VideoRouter.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/SoundboardEngine.h"
#include "control/ControlServer.h"
#include "diagnostics/DiskSpeedTester.h"
#include "diagnostics/EncoderSpeedTester.h"
#include "diagnostics/SupportPackage.h"
#include "recording/DiskSpaceMonitor.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

namespace kb {
namespace {

using test::AppStateRig;
using test::AppStateRigOptions;

// The decision is a pure function of the argument list and the stored flag, so it can be tabulated
// without a state. A flag that is already set hides the assistant, and so do certain options on a
// first run. "--qc-onboarding" is tested ahead of the general "--qc-" rule and ahead of the flag,
// otherwise its own prefix would suppress it.
TEST(AppStateFirstRunTest, ArgumentsAndTheStoredFlagDecide)
{
    struct Case {
        QStringList arguments;
        bool onboardingShown;
        bool shows;
    };
    const QString program = QStringLiteral("/usr/bin/kestrelbloom");
    const Case cases[] = {
        {{program}, false, true},
        {{program}, true, false},
        {{program, QStringLiteral("--qc-optag")}, false, false},
        {{program, QStringLiteral("--demo-koreografi")}, false, false},
        {{program, QStringLiteral("--afspil-seneste")}, false, false},
        {{program, QStringLiteral("--tilfoej-ndi"), QStringLiteral("Cam")}, false, false},
        {{program, QStringLiteral("--vis-indstillinger"), QStringLiteral("audio")}, false, false},
        {{program, QStringLiteral("--qc-onboarding")}, true, true}, // wins over both
        {{program, QStringLiteral("--demo")}, false, true},         // only exact options suppress
        {{program, QStringLiteral("--qc-support")}, false, false},   // any "--qc-" option
        {{program, QStringLiteral("--qc-onboarding"), QStringLiteral("3")}, false, true},
        {{program, QStringLiteral("--call-qc")}, false, true},       // not a "--qc-" option
        {{program, QStringLiteral("--call-qc")}, true, false},
    };
    // The failure message prints the whole argument list and the flag, because several rows differ
    // in just one of the two.
    for (const auto& c : cases)
        EXPECT_EQ(AppState::firstRunAssistantRequested(c.arguments, c.onboardingShown), c.shows)
            << c.arguments.join(QLatin1Char(' ')).toStdString() << " shown=" << c.onboardingShown;
}

// Covers the path from the store and the launch arguments into showOnboarding(). Each block has
// its own rig, so a flag written in one cannot leak into the next.
TEST(AppStateFirstRunTest, SetUpRaisesTheAssistantFromTheStore)
{
    {
        AppStateRig rig; // "onboardingShown" missing
        rig.state->setUp();
        EXPECT_TRUE(rig.state->showOnboarding());
    }
    {
        AppStateRigOptions options;
        options.launchArguments = QStringList{QStringLiteral("kb"), QStringLiteral("--qc-onboarding")};
        AppStateRig rig(options);
        // The rig has already built its state here, and setUp() has not run yet. With the flag
        // set, only the launch option can still raise the assistant.
        rig.defaults.setBoolean(QString::fromLatin1(AppState::kOnboardingShownKey), true);
        rig.state->setUp();
        EXPECT_TRUE(rig.state->showOnboarding());
    }
    {
        AppStateRig rig;
        // Same flag without the option. The write comes after construction, so this passes only if
        // AppState consults the store later than its constructor.
        rig.defaults.setBoolean(QString::fromLatin1(AppState::kOnboardingShownKey), true);
        rig.state->setUp();
        EXPECT_FALSE(rig.state->showOnboarding());
    }
}

TEST(AppStateDemoKeyTest, OnlyControlAltMetaDToggles)
{
    // All three modifiers are required. The keypad bit may come on top and is ignored, while Shift
    // makes it a different shortcut. That is why "D" is accepted with the base modifiers but
    // refused with Shift added: the letter's case does not matter, the modifier does.
    const auto base = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    struct Case {
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool isShortcut;
    };
    const Case cases[] = {
        {base, QStringLiteral("d"), true},
        {base, QStringLiteral("D"), true}, // Caps Lock
        {base | Qt::KeypadModifier, QStringLiteral("d"), true},
        {base | Qt::ShiftModifier, QStringLiteral("D"), false},
        {Qt::ControlModifier | Qt::MetaModifier, QStringLiteral("d"), false},
        {base, QStringLiteral("e"), false},
        {base, QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppState::isDemoDirectorShortcut(c.modifiers, c.text), c.isShortcut) << c.text.toStdString();

    // The return value tells whether the key was consumed. The "e" press must return false and
    // leave the mode on: had it toggled too, the last "D" would switch the director on again and
    // the final check would fail.
    AppStateRig rig;
    EXPECT_TRUE(rig.state->handleDemoDirectorKey(base, QStringLiteral("d")));
    EXPECT_TRUE(rig.state->isDemoDirectorActive());
    EXPECT_FALSE(rig.state->handleDemoDirectorKey(base, QStringLiteral("e")));
    EXPECT_TRUE(rig.state->handleDemoDirectorKey(base, QStringLiteral("D")));
    EXPECT_FALSE(rig.state->isDemoDirectorActive());
}

TEST(AppStateSetUpTest, WiresAndStartsTheEngines)
{
    AppStateRig rig;
    // Both settings are written before makeState(), so the state under test is built with them in
    // place. The reference is taken after that call, as an earlier one could point to a replaced
    // object.
    rig.defaults.setString(QStringLiteral("storagePath"), QStringLiteral("~/Videos/Kestrelbloom"));
    rig.defaults.setString(QStringLiteral("videoCodec"), QStringLiteral("HEVC (H.265)"));
    rig.makeState();
    AppState& state = *rig.state;
    state.setUp();

    // The control server knows the state and was started before the outputs were configured.
    EXPECT_EQ(rig.control->appState(), &state);
    EXPECT_EQ(rig.control->starts, 1);
    EXPECT_FALSE(rig.control->outputsConfiguredAtStart);
    EXPECT_EQ(state.videoOutputs().appState(), &state);

    // AppState is the delegate of both discovery objects, so their device notices come back to it.
    // With no answer from the card driver, the status text is the manager's "not responding" one.
    EXPECT_EQ(rig.deckLink.delegate(), &state);
    EXPECT_TRUE(rig.deckLink.isDiscoveryStarted());
    EXPECT_EQ(state.deckLinkStatus(), QString::fromUtf8(DLDeviceManager::kNotRespondingStatus));
    EXPECT_EQ(rig.ndi.delegate(), &state);
    EXPECT_TRUE(rig.ndi.isDiscoveryStarted());
    EXPECT_TRUE(state.ndiSourceNames().isEmpty());

    // The disk monitor watches the expanded parent; the speed test gets the folder itself.
    const QString home = QDir::homePath();
    // With "~/Videos/Kestrelbloom" stored, "~" becomes the home directory, the monitor gets
    // home/Videos and the speed test gets home/Videos/Kestrelbloom.
    EXPECT_EQ(state.diskMonitor().monitoredPath(), home + QStringLiteral("/Videos"));
    EXPECT_TRUE(state.diskMonitor().isRunning());
    // Comparing whole lists also checks the count: exactly one disk request, and below it exactly
    // one encoder request, for the codec that the stored text "HEVC (H.265)" names.
    EXPECT_EQ(rig.disk->askedFor, QStringList{home + QStringLiteral("/Videos/Kestrelbloom")});
    EXPECT_EQ(rig.encoder->askedFor, std::vector<VideoCodecOption>{VideoCodecOption::hevc});

    EXPECT_EQ(state.soundboard().audioEngine(), &state.audioEngine());
    // These two checks only establish that a callback is installed; neither callback is invoked
    // here.
    EXPECT_TRUE(state.audioEngine().onCallGuestResolved);
    EXPECT_TRUE(state.soundboard().onSoundEvent);
    // The engine's first start happens behind its watchdog, after setUp() has returned.
    EXPECT_TRUE(test::waitUntil([&] { return state.audioEngine().isRunning(); }, std::chrono::seconds(15)));
}

TEST(AppStateSetUpTest, BrokenPipesDoNotEndTheProcess)
{
    // Signal dispositions belong to the whole process, so an earlier test may have left SIGPIPE
    // ignored. Resetting it first means the result can only come from building this rig. setUp()
    // is not called, so the signal must already be ignored by then.
    std::signal(SIGPIPE, SIG_DFL);
    AppStateRig rig;
    struct sigaction current {};
    // A null new action makes sigaction() a pure query, so reading the disposition does not change
    // it.
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

// Turning the API off prevents the start but not the wiring: the server still gets its pointer to
// the state.
TEST(AppStateSetUpTest, DisabledControlApiStaysIdle)
{
    AppStateRig rig;
    rig.defaults.setBoolean(QStringLiteral("controlAPIEnabled"), false);
    rig.makeState();
    rig.state->setUp();
    EXPECT_EQ(rig.control->starts, 0);
    EXPECT_EQ(rig.control->appState(), rig.state.get());
}

TEST(AppStateSetUpTest, MissingComponentIsRefused)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("s.json")));
    // Only one of the service factories is filled in. The constructor must reject the incomplete
    // environment with std::invalid_argument rather than leave a component null for later calls to
    // trip over.
    AppState::Environment environment;
    environment.defaults = &defaults;
    environment.services.makeDiskSpeedTester = [](UserDefaults&) { return std::make_unique<DiskSpeedTester>(); };
    EXPECT_THROW(AppState state(std::move(environment)), std::invalid_argument);
}

TEST(AppStateSetUpTest, RealDiagnosticsMeasureTheStorageFolderAndTakeTheCachedEncoderValue)
{
    // The application composed with its own diagnostics (a small disk test, the encoder
    // value from the cache) and its control server, which stays stopped while the API is
    // turned off.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("s.json")));
    defaults.setBoolean(QStringLiteral("useDemoSources"), false);
    defaults.setBoolean(QStringLiteral("controlAPIEnabled"), false);
    // This folder does not exist yet. The isDir() check near the end therefore shows that it was
    // created on the way to the measurement.
    defaults.setString(QStringLiteral("storagePath"), dir.filePath(QStringLiteral("Recordings/Show")));
    // The machine name must equal options.machine in the encoder factory below, since the cached
    // figure counts for that machine. Measuring is disabled there, so the 480 expected later can
    // only have come from this store.
    defaults.setString(QStringLiteral("EncoderFPS1080.machine"), QStringLiteral("test machine"));
    defaults.setReal(QStringLiteral("EncoderFPS1080.H.264"), 480);
    // The environment carries plain pointers to the store and to these two objects. Declared
    // before the state, they are destroyed after it.
    DLDeviceManager deckLink;
    NDIFinder ndi;
    AppState::Environment environment;
    environment.defaults = &defaults;
    environment.launchArguments = QStringList{QStringLiteral("kb")};
    environment.cameras = std::make_shared<FakeCaptureDeviceProvider>(std::vector<CaptureDeviceInfo>{});
    environment.deckLink = &deckLink;
    environment.ndi = &ndi;
    // The factories are given by position: disk test, encoder test, support package, control
    // server.
    environment.services = {
        [](UserDefaults&) {
            return std::make_unique<DiskSpeedTester>(DiskSpeedTester::Options{{1 << 20, 2, 2.0}, true}, nullptr);
        },
        [](UserDefaults& store) {
            EncoderSpeedTester::Options options;
            options.enabled = false; // only the cache may answer
            options.machine = QStringLiteral("test machine");
            return std::make_unique<EncoderSpeedTester>(store, options, nullptr);
        },
        [](UserDefaults&) { return std::make_unique<SupportPackage>(); },
        [](UserDefaults&) { return std::make_unique<ControlServer>(); },
    };
    AppState state(std::move(environment));
    state.setUp();

    // The disk test runs in the background, so it is still measuring when setUp() returns. The
    // encoder value needs no wait because it is read from the cache.
    EXPECT_TRUE(state.diskSpeedTester().isMeasuring());
    EXPECT_EQ(state.encoderSpeedTester().measuredFPS1080(VideoCodecOption::h264), 480.0);
    ASSERT_TRUE(test::waitUntil([&] { return !state.diskSpeedTester().isMeasuring(); }, std::chrono::seconds(60)));
    // value_or(0) turns a missing result into a failed comparison instead of an exception, and the
    // tester's own error text explains it.
    EXPECT_GT(state.diskSpeedTester().measuredBytesPerSecond().value_or(0), 0) << state.diskSpeedTester().lastErrorText().toStdString();
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("Recordings/Show"))).isDir());
    EXPECT_FALSE(state.controlServer().isRunning());
    EXPECT_FALSE(state.controlServer().lastError());
    EXPECT_EQ(state.supportPackage().state().kind, AbstractSupportPackage::State::Kind::idle);
    EXPECT_FALSE(state.diskSpeedWarning());
    EXPECT_FALSE(state.encoderCapacityWarning());
    state.shutdown();
}

// Follows one source through shutdown: its frames, its placeholder pump and its router
// registration must all be gone, along with the engines.
TEST(AppStateShutdownTest, StopsEverySourceAndEngineInOrder)
{
    AppStateRig rig;
    AppState& state = *rig.state;
    state.setUp();
    state.addTestPatternSource(64, 36, 10);
    state.addTestPatternSource(64, 36, 10);
    ASSERT_EQ(state.sources().size(), 2u);
    // A copy is kept because sources() is empty after shutdown, while this source still has to be
    // inspected.
    const auto first = state.sources()[0];
    // Waiting for a real frame gives the later check its meaning: a store that never held a frame
    // would look the same as one that was cleared.
    ASSERT_TRUE(test::waitUntil([&] { return first->frameStore()->latest().has_value(); }, std::chrono::seconds(20)));
    const auto programID = state.programSourceID();

    test::LogLines log;
    // The spy is created after both sources were added, so it counts only what shutdown() emits:
    // one signal for the two removals together, not one each.
    QSignalSpy sourcesChanged(&state, &AppState::sourcesChanged);
    state.shutdown();

    EXPECT_TRUE(state.sources().empty());
    EXPECT_EQ(sourcesChanged.count(), 1);
    EXPECT_FALSE(first->frameStore()->latest());
    EXPECT_FALSE(first->isPlaceholderPumpRunning());
    EXPECT_FALSE(state.router().isRegistered(first->id()));
    EXPECT_EQ(rig.control->stops, 1);
    EXPECT_FALSE(state.audioEngine().isRunning());
    EXPECT_FALSE(state.diskMonitor().isRunning());
    EXPECT_EQ(state.programSourceID(), programID); // left alone
    EXPECT_TRUE(log.contains(QStringLiteral("Capture stoppet \u2013 appen afslutter")));

    // Nothing is delivered into the stopped source's store afterwards.
    test::flushEvents();
    EXPECT_FALSE(first->frameStore()->latest());
}

// With no sources to stop, shutdown() must not return early: the control server is still stopped
// and the closing line is still logged.
TEST(AppStateShutdownTest, EmptyStateStillStopsTheEngines)
{
    AppStateRig rig;
    rig.state->setUp();
    test::LogLines log;
    rig.state->shutdown();
    EXPECT_EQ(rig.control->stops, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Capture stoppet")));
}

// Walks one card through unplugging while idle, plugging in again, and unplugging during a
// recording. The chosen card ID and the list of live sources are separate things here, and the
// test depends on that difference.
TEST(AppStateDiscoveryTest, CardChangesRebuildOnALaterTurnOrWaitForTheStop)
{
    AppStateRig rig;
    AppState& state = *rig.state;
    state.setUp();
    const auto card = rig.plugCard(QStringLiteral("DeckLink Mini"), 11);
    state.addDeckLinkSource(card);
    ASSERT_EQ(state.sources().size(), 1u);

    // The notice is handled in a task of its own, not inside the bridge's call.
    rig.deckLink.deviceRemoved(card.get());
    // The source count is read before and after flushEvents(): still 1 right after the notice, 0
    // once the queued task has run.
    state.deviceListDidChange();
    EXPECT_EQ(state.sources().size(), 1u);
    test::flushEvents();
    EXPECT_TRUE(state.sources().empty());
    EXPECT_EQ(state.settings().deckLinkSourceIDs(), std::vector<std::int64_t>{11}); // still chosen

    // During a recording only the status changes; the stop rebuilds.
    const auto again = rig.plugCard(QStringLiteral("DeckLink Mini"), 11);
    // The card's source is back without another addDeckLinkSource() call, because ID 11 stayed
    // among the chosen ones.
    ASSERT_EQ(state.sources().size(), 1u);
    state.addTestPatternSource(64, 36, 10);
    ASSERT_TRUE(rig.startRecording());
    rig.unplugCard(again);
    EXPECT_EQ(state.deckLinkStatus(), QString::fromUtf8(AppState::kDeckLinkChangedWhileRecordingText));
    // One card source and one test pattern: both stay while recording, even though the card is
    // gone. After the stop the rebuild leaves only the pattern, and the status returns to its
    // usual text.
    EXPECT_EQ(state.sources().size(), 2u);
    rig.stopRecording();
    EXPECT_EQ(state.sources().size(), 1u);
    EXPECT_EQ(state.deckLinkStatus(), QString::fromUtf8(DLDeviceManager::kNotRespondingStatus));
}

TEST(AppStateDiscoveryTest, SoundboardTrackAnywhereInTheList)
{
    AppStateRig rig;
    EXPECT_FALSE(rig.state->hasSoundboardTrack());
    AudioTrackPreset voice;
    voice.name = QStringLiteral("Voice");
    AudioTrackPreset board = voice;
    board.name = QStringLiteral("Soundboard");
    board.isSoundboard = true;
    // The soundboard preset is deliberately last, so looking at the first track alone would miss
    // it. Applying a list replaces the previous one, which is why the following call with only a
    // voice track makes the answer false again.
    rig.state->audioEngine().applyTrackPresets({voice, voice, board});
    EXPECT_TRUE(rig.state->hasSoundboardTrack());
    rig.state->audioEngine().applyTrackPresets({voice});
    EXPECT_FALSE(rig.state->hasSoundboardTrack());
}

TEST(AppStateLoggingTest, TheControlTokenNeverReachesTheLog)
{
    // Capturing starts before the rig exists, so lines logged while the state is constructed are
    // searched as well.
    test::LogLines log;
    AppStateRig rig;
    const QString token = rig.state->settings().controlAPIToken();
    ASSERT_EQ(token.size(), 20);
    rig.state->setUp();
    rig.state->addTestPatternSource(64, 36, 10);
    ASSERT_TRUE(rig.startRecording());
    rig.stopRecording();
    rig.state->shutdown();
    // Guards against an empty pass: if nothing had been captured, the absence of the token would
    // prove nothing.
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_FALSE(log.contains(token));
}

} // namespace
} // namespace kb
