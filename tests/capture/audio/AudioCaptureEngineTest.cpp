/*
 * Runs the capture engine against a simulated audio system and checks what an operator would
 * notice: the devices opened, the channels tracks resolve to, mix contents, error texts and
 * restarts. A test describes its devices in a string, optionally stores track presets or arms a
 * fault, and then calls start(), which reads both. Time moves only as far as the test advances it,
 * except in the watchdog, missing-channel and ALSA tests, which depend on real time or the real
 * system. Work the engine posts to the main thread shows after flushMainThread(), and meter levels
 * are read after drainMeters().
 */
#include "capture/audio/AudioCaptureEngine.h"

#include "EngineTestSupport.h"
#include "support/TestSupport.h"
#include "platform/audio/alsa/AlsaAudioSystem.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kb {
namespace {

using test::preset;

// Bundles a simulated studio with an engine that reads its defaults. The start callback captures
// this, so a rig has to stay where it was built; the tests create it as a local and pass it by
// reference.
struct EngineRig {
    explicit EngineRig(const QString& devices, bool faulty = false)
        : studio(devices, faulty)
        , engine(&studio.defaults)
    {
        engine.onEngineStarted = [this](double rate) {
            ++starts;
            startedRate = rate;
        };
    }
    QString uid(const QString& name) const { return studio.uid(name); }

    // Declared before the engine because the engine receives a pointer to studio.defaults; members
    // are destroyed in reverse order, so the defaults outlive it.
    test::Studio studio;
    AudioCaptureEngine engine;
    int starts = 0;
    double startedRate = 0;
};

TEST(AudioCaptureEngineTest, StartsTapsMetersAndReportsItsShape)
{
    // In a device string the number is the channel count, "/out" makes an output without inputs,
    // and "~tone" feeds the inputs a signal that peaks at 0.25, the level expected further down.
    EngineRig rig(QStringLiteral("Desk Microphone Array:4~tone,Out:2/out"));
    auto& engine = rig.engine;
    EXPECT_EQ(engine.sampleRate(), 48000);
    EXPECT_FALSE(engine.isRunning());
    auto sink = std::make_shared<test::FakeRecordingSink>();
    engine.setRecordingSink(sink);

    engine.start();
    ASSERT_TRUE(engine.isRunning()) << qPrintable(engine.errorMessageText());
    EXPECT_FALSE(engine.errorMessage());
    EXPECT_EQ(rig.starts, 1);
    EXPECT_EQ(rig.startedRate, 48000);
    EXPECT_EQ(engine.hardwareChannelCount(), 4);
    EXPECT_EQ(engine.inputChannelCount(), 4);
    EXPECT_EQ(engine.activeInputDescription(), QStringLiteral("Desk Microphone Array"));
    const QString desk = rig.uid(QStringLiteral("Desk Microphone Array"));
    EXPECT_EQ(engine.activeDeviceUIDs(), QStringList{desk});
    EXPECT_EQ(engine.channelOffsets().at(desk), 0);
    EXPECT_FALSE(engine.aggregateDeviceID());

    // First start without a stored set-up: one mono track per channel.
    ASSERT_EQ(engine.tracks().size(), 4u);
    // A default name is the first 14 characters of the device name plus the channel number counted
    // from 1: "Desk Microphone Array" is cut after "Desk Microphon". Colour and resolved input
    // count from 0.
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& t = *engine.tracks()[i];
        EXPECT_EQ(t.name(), QStringLiteral("Desk Microphon %1").arg(i + 1));
        EXPECT_EQ(t.colorIndex(), qint64(i));
        EXPECT_TRUE(t.isArmed());
        EXPECT_EQ(t.resolvedInput(), std::optional<std::int64_t>(std::int64_t(i)));
    }
    EXPECT_EQ(engine.controlSnapshot().size(), 4u);

    rig.studio.advance(0.2);
    // 0.2 s at 48000 Hz is 9600 frames, or 9.4 buffers of 1024, so nine full buffers fit and the
    // bound of 8 leaves one spare.
    EXPECT_GE(sink->calls.load(), 8);
    EXPECT_EQ(sink->lastChannels, 4);
    EXPECT_EQ(sink->lastFrames, 1024);
    EXPECT_NEAR(test::loudest(sink->lastBuffer[0]), 0.25f, 0.01f);
    engine.drainMeters();
    for (const auto& t : engine.tracks())
        EXPECT_NEAR(t->peakLevel(), 0.25f, 0.01f) << qPrintable(t->name());
    EXPECT_NEAR(engine.tracks()[0]->waveform().back(), 0.25f, 0.01f);

    engine.stop();
    EXPECT_FALSE(engine.isRunning());
    // Read after stop(), so a buffer delivered while stopping is not mistaken for one that arrives
    // later.
    const int calls = sink->calls.load();
    rig.studio.advance(0.2);
    EXPECT_EQ(sink->calls.load(), calls);
}

TEST(AudioCaptureEngineTest, TwoDevicesOpenAsOneAggregateClockedByTheFirstReferenced)
{
    EngineRig rig(QStringLiteral("Alpha:2,Beta:4"));
    const QString alpha = rig.uid(QStringLiteral("Alpha")), beta = rig.uid(QStringLiteral("Beta"));
    // Track order, not device order, decides the layout. Beta is listed second but referenced
    // first, so it comes first and is the clock; the third track names Beta again and adds no
    // further device.
    test::storeTracks(rig.studio.defaults, {preset(QStringLiteral("B"), beta, 2), preset(QStringLiteral("A"), alpha, 1),
                                            preset(QStringLiteral("B again"), beta, 0)});
    auto& engine = rig.engine;
    engine.start();
    ASSERT_TRUE(engine.isRunning()) << qPrintable(engine.errorMessageText());
    EXPECT_EQ(engine.activeInputDescription(), QStringLiteral("Beta + Alpha (clock: Beta)"));
    EXPECT_EQ(engine.activeDeviceUIDs(), (QStringList{beta, alpha}));
    EXPECT_EQ(engine.channelOffsets().at(beta), 0);
    // Beta's four channels occupy 0 to 3, so Alpha starts at 4 and the total is 6. A resolved
    // input is the device offset plus the track's own channel: 0 + 2 = 2 for B and 4 + 1 = 5 for
    // A.
    EXPECT_EQ(engine.channelOffsets().at(alpha), 4);
    EXPECT_EQ(engine.hardwareChannelCount(), 6);
    ASSERT_TRUE(engine.aggregateDeviceID());
    // The aggregate must not be offered as an input, or the operator could pick the engine's own
    // combination as a source.
    EXPECT_TRUE(std::none_of(engine.availableDevices().begin(), engine.availableDevices().end(),
                             [&](const auto& d) { return d.id == *engine.aggregateDeviceID(); }));
    EXPECT_EQ(engine.tracks()[0]->resolvedInput(), std::optional<std::int64_t>(2));
    EXPECT_EQ(engine.tracks()[1]->resolvedInput(), std::optional<std::int64_t>(5));

    // A restart replaces the aggregate; shutdown destroys it.
    const auto first = *engine.aggregateDeviceID();
    engine.start();
    ASSERT_TRUE(engine.aggregateDeviceID());
    EXPECT_FALSE(AudioDeviceManager::aggregate(first));
    engine.stop();
    engine.destroyAggregateDevice();
    EXPECT_FALSE(engine.aggregateDeviceID());
}

TEST(AudioCaptureEngineTest, TracksOnlyOnRingsOrAbsentDevicesOpenTheDefaultInput)
{
    // Neither stored track names a device that can be opened, so the engine falls back to the
    // default input. That is Desk, since Speakers comes first but has no inputs.
    EngineRig rig(QStringLiteral("Speakers:2/out,Desk:2,Other:2"));
    test::storeTracks(rig.studio.defaults, {preset(QStringLiteral("Guest"), QStringLiteral("call:ann"), 0),
                                            preset(QStringLiteral("Gone"), QStringLiteral("virtual:Unplugged"), 0)});
    rig.engine.start();
    ASSERT_TRUE(rig.engine.isRunning());
    EXPECT_EQ(rig.engine.activeDeviceUIDs(), QStringList{rig.uid(QStringLiteral("Desk"))});
    EXPECT_EQ(rig.engine.tracks().size(), 2u); // the stored tracks, no defaults
}

// Mute, solo and gain act on the mix snapshot only; solo counts only armed tracks.
TEST(AudioCaptureEngineTest, MixSnapshotTable)
{
    EngineRig rig(QStringLiteral("Desk:4"));
    const QString desk = rig.uid(QStringLiteral("Desk"));
    // The last two preset arguments are channel count and armed state. C and D both begin on
    // channel 2, which is allowed: C is mono and unarmed, D is stereo and covers channels 2 and 3.
    test::storeTracks(rig.studio.defaults, {preset(QStringLiteral("A"), desk, 0), preset(QStringLiteral("B"), desk, 1),
                                            preset(QStringLiteral("C"), desk, 2, 1, false), preset(QStringLiteral("D"), desk, 2, 2)});
    rig.engine.start();
    ASSERT_TRUE(rig.engine.isRunning());
    const auto tracks = rig.engine.tracks();
    auto& a = *tracks[0];
    auto& b = *tracks[1];
    auto& c = *tracks[2];

    struct Case {
        const char* what;
        std::function<void()> set;
        std::vector<bool> muted; // entries of A, B, D (C is not armed: no entry)
    };
    // The rows build on each other and must stay in this order: each one changes the state the
    // previous row left. A's mute from the second row is still set at the end, which is why the
    // last row expects A silent again, and C stays soloed from the third row on without effect.
    const Case cases[] = {
        {"nothing set", [] {}, {false, false, false}},
        {"A muted", [&] { a.setIsMuted(true); }, {true, false, false}},
        {"unarmed C soloed: no effect", [&] { c.setIsSolo(true); }, {true, false, false}},
        {"B soloed: the others fall silent", [&] { b.setIsSolo(true); }, {true, false, true}},
        {"A muted and soloed is heard", [&] { a.setIsSolo(true); }, {false, false, true}},
        {"solos off: own mute flags again", [&] { a.setIsSolo(false); b.setIsSolo(false); }, {true, false, false}},
    };
    for (const auto& cs : cases) {
        cs.set();
        const auto entries = rig.engine.controlSnapshot();
        ASSERT_EQ(entries.size(), 3u) << cs.what;
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(entries[i].muted, cs.muted[i]) << cs.what << " entry " << i;
    }

    // Gain is 10^(dB/20): 6 dB gives 1.9953 and -24 dB gives 0.0631, while the untouched D stays
    // at exactly 1.
    b.setGainDB(6);
    a.setGainDB(-24);
    const auto entries = rig.engine.controlSnapshot();
    EXPECT_NEAR(entries[0].gain, 0.0631f, 1e-4);
    EXPECT_NEAR(entries[1].gain, 1.9953f, 1e-4);
    EXPECT_EQ(entries[2].gain, 1.0f);
    // Entry 2 is D, the fourth track, because unarmed C is skipped. Snapshot positions therefore
    // differ from track positions once a track is disarmed.
    EXPECT_EQ(entries[2].input, 2);
    EXPECT_EQ(entries[2].channels, 2);
    // Every change also stored the set-up.
    const auto stored = AudioTrackPreset::decodeList(*rig.studio.defaults.data(QStringLiteral("audioTrackPreset")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored.value()[1].gainDB, 6);
}

TEST(AudioCaptureEngineTest, AMutedTrackIsMeteredAndRecordedButInNoMix)
{
    EngineRig rig(QStringLiteral("Desk:2~tone,Out:2/out"));
    const QString desk = rig.uid(QStringLiteral("Desk")), out = rig.uid(QStringLiteral("Out"));
    test::storeTracks(rig.studio.defaults, {preset(QStringLiteral("Voice"), desk, 0)});
    auto& engine = rig.engine;
    auto recorder = std::make_shared<test::FakeRecordingSink>();
    auto call = std::make_shared<test::FakeCallReturnSink>();
    engine.setRecordingSink(recorder);
    engine.setCallReturnSink(call);
    engine.start();
    ASSERT_TRUE(engine.isRunning());
    // A route set while the engine runs takes effect at once, without another start().
    engine.setSendRoute(AudioCaptureEngine::Send::monitor, AudioCaptureEngine::SendRoute{out});
    ASSERT_TRUE(engine.isSendActive(AudioCaptureEngine::Send::monitor));

    auto& voice = *engine.tracks()[0];
    voice.setIsMuted(true);
    rig.studio.advance(0.3);
    engine.drainMeters();
    EXPECT_NEAR(test::loudest(recorder->lastBuffer[0]), 0.25f, 0.01f); // recorded unscaled
    EXPECT_NEAR(voice.peakLevel(), 0.25f, 0.01f);                       // metered
    EXPECT_EQ(test::loudest(call->left), 0.0f);                         // in no mix
    EXPECT_EQ(test::loudest(rig.studio.system->lastRendered(out)), 0.0f);

    // The mute is lifted while the streams run, so the same sinks now receive the voice. The call
    // return carries the full 0.25, while the monitor scales it to 0.25 × 0.8 = 0.2.
    voice.setIsMuted(false);
    rig.studio.advance(0.3);
    EXPECT_NEAR(test::loudest(call->left), 0.25f, 0.01f);
    EXPECT_NEAR(test::loudest(rig.studio.system->lastRendered(out)), 0.2f, 0.01f); // at the monitor's 0.8
}

// Each failure of start() ends in its own text, the engine idle.
TEST(AudioCaptureEngineTest, StartFailureTexts)
{
    // One way for start() to fail. The arrange step runs after the rig is built and before
    // start(), so it can store tracks, occupy a UID or arm a fault that start() then meets.
    struct Case {
        const char* devices;
        std::function<void(EngineRig&)> arrange;
        QString message;
    };
    const auto deskID = [](EngineRig& rig) { return *rig.studio.system->idForUID(rig.uid(QStringLiteral("Desk"))); };
    const Case cases[] = {
        {"Speakers:2/out", [](EngineRig&) {}, QStringLiteral("No audio input device found.")},
        {"Desk:2,Room:2",
         [](EngineRig& rig) {
             // The tracks must name two different devices, because a single device is opened
             // directly and no aggregate would be attempted.
             test::storeTracks(rig.studio.defaults, {preset(QStringLiteral("A"), rig.uid(QStringLiteral("Desk")), 0),
                                                     preset(QStringLiteral("B"), rig.uid(QStringLiteral("Room")), 0)});
             // Someone else holds the application's aggregate UID.
             ASSERT_TRUE(AudioDeviceManager::createAggregateDevice(QStringLiteral("Other"), {rig.uid(QStringLiteral("Room"))}));
         },
         QStringLiteral("Could not combine the audio devices: Could not create aggregate device (6)")},
        {"Desk:2", [&](EngineRig& rig) { rig.studio.faults->hiddenDevice = deskID(rig); },
         QStringLiteral("Could not select the audio device: The audio device 1 is not present.")},
        {"Desk:2", [&](EngineRig& rig) { rig.studio.faults->rateless = deskID(rig); },
         QStringLiteral("The audio device provides no channels.")},
        {"Desk:2", [](EngineRig& rig) { rig.studio.faults->throwOnOpen = true; },
         QStringLiteral("Audio tap could not be installed: tap refused")},
        {"Desk:2", [](EngineRig& rig) { rig.studio.faults->failStart = true; },
         QStringLiteral("Audio engine could not start: The device is busy.")},
    };
    for (const auto& c : cases) {
        // A new rig per row keeps one row's fault from reaching the next; the second argument
        // makes the fault switches available.
        EngineRig rig(QString::fromLatin1(c.devices), true);
        c.arrange(rig);
        rig.engine.start();
        EXPECT_FALSE(rig.engine.isRunning()) << qPrintable(c.message);
        EXPECT_EQ(rig.engine.errorMessageText(), c.message);
        EXPECT_EQ(rig.starts, 0);
        // One row creates an aggregate itself, outside the engine, so it is cleared here before
        // the next row begins.
        AudioDeviceManager::destroyStaleAggregate();
    }

    // After a refused start nothing is left behind: the next start runs and clears the text.
    EngineRig rig(QStringLiteral("Desk:2"), true);
    rig.studio.faults->failStart = true;
    rig.engine.start();
    rig.studio.faults->failStart = false;
    rig.engine.start();
    EXPECT_TRUE(rig.engine.isRunning());
    EXPECT_FALSE(rig.engine.errorMessage());
}

TEST(AudioCaptureEngineTest, NoInputDeviceCreatesNoTracks)
{
    // Default tracks are made from the channels of the opened input, so without an input there is
    // nothing to make them from.
    EngineRig rig(QStringLiteral("Speakers:2/out"));
    rig.engine.start();
    EXPECT_TRUE(rig.engine.tracks().empty());
}

// Takes about 2.5 s: the aggregate's channels are waited for (2 s), then its format (0.5 s).
TEST(AudioCaptureEngineTest, AnAggregateWithMissingChannelsStillStartsAndSaysSo)
{
    EngineRig rig(QStringLiteral("Desk:2,Room:2"), true);
    const QString desk = rig.uid(QStringLiteral("Desk")), room = rig.uid(QStringLiteral("Room"));
    test::storeTracks(rig.studio.defaults, {preset(QStringLiteral("A"), desk, 0), preset(QStringLiteral("B"), room, 0),
                                            preset(QStringLiteral("N"), QStringLiteral("ndi:Cam"), 0)});
    // Room is listed when the engine chooses and combines, then never delivers.
    rig.studio.faults->hiddenAfterListings = room;
    // Counts the listings in which Room still appears. It is tied to how often start() lists the
    // devices: one more listing before the combine step would hide Room too early and lead to a
    // different failure.
    rig.studio.faults->listingsBeforeHiding = 2;
    rig.engine.start();
    EXPECT_TRUE(rig.engine.isRunning());
    EXPECT_EQ(rig.engine.errorMessageText(),
              QStringLiteral("Only 2 of 4 input channels became available – tracks on the missing device will not record."));
    EXPECT_EQ(rig.engine.hardwareChannelCount(), 2);

    // Network channels follow the hardware channels that really arrived, 2 rather than the
    // expected 4, so Cam takes inputs 2 and 3. The flush lets the registration reach the tracks.
    rig.engine.registerNetworkAudio(QStringLiteral("ndi:Cam"), QStringLiteral("Cam"), 2);
    test::flushMainThread();
    EXPECT_EQ(rig.engine.inputChannelCount(), 4);
    EXPECT_EQ(rig.engine.tracks()[0]->resolvedInput(), std::optional<std::int64_t>(0));
    // Room's first channel would have been input 2, which now belongs to Cam. Resolving this track
    // by the planned offset would record Cam under Room's name.
    EXPECT_FALSE(rig.engine.tracks()[1]->resolvedInput()); // its channels never arrived
    EXPECT_EQ(rig.engine.tracks()[2]->resolvedInput(), std::optional<std::int64_t>(2));
}

TEST(AudioCaptureEngineTest, AnAlsaStartWithoutSoundCardsFailsCleanly)
{
    auto alsa = std::make_shared<AlsaAudioSystem>();
    // The test uses the machine's real ALSA devices, so the expected text only applies where no
    // input exists.
    if (!alsa->devices(AudioScope::input).empty())
        GTEST_SKIP() << "this machine has an ALSA input device";
    // Declared before the engine so that the override is still in place when the engine is
    // destroyed.
    AudioSystem::ScopedOverride installed(alsa);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    AudioCaptureEngine engine(&defaults);
    engine.start();
    EXPECT_FALSE(engine.isRunning());
    EXPECT_EQ(engine.errorMessageText(), QStringLiteral("No audio input device found."));
}

TEST(AudioCaptureEngineTest, ABurstOfDeviceChangesGivesOneRestartAfterTheLast)
{
    EngineRig rig(QStringLiteral("Desk:2"));
    auto timer = std::make_unique<test::SteppedCall>();
    // The engine takes ownership of the timer, so this raw pointer is valid only while the engine
    // keeps it.
    auto* clock = timer.get();
    rig.engine.setRestartTimer(std::move(timer));
    rig.engine.start();
    ASSERT_EQ(rig.starts, 1);

    rig.engine.inputConfigurationDidChange();
    EXPECT_EQ(rig.engine.errorMessageText(),
              QStringLiteral("The audio device changed or was disconnected – restarting audio engine."));
    // Changes fall at 0, 0.3 and 0.6 s, and each one starts the wait again. At 1.29 s only 0.69 s
    // have passed since the last, so nothing happens; at 1.31 s it is 0.71 s and the one restart
    // runs.
    clock->advance(0.3);
    rig.engine.inputConfigurationDidChange();
    clock->advance(0.3);
    rig.engine.inputConfigurationDidChange();
    clock->advance(0.69);
    EXPECT_EQ(rig.starts, 1);
    EXPECT_TRUE(rig.engine.isRestartPending());
    clock->advance(0.02);
    EXPECT_EQ(rig.starts, 2);
    EXPECT_FALSE(rig.engine.errorMessage());
    // A long further wait shows that the two earlier changes left no restart of their own behind.
    clock->advance(5);
    EXPECT_EQ(rig.starts, 2);

    // stop() (and so start()) cancels a pending restart.
    rig.engine.inputConfigurationDidChange();
    rig.engine.stop();
    EXPECT_FALSE(rig.engine.isRestartPending());
    clock->advance(5);
    EXPECT_EQ(rig.starts, 2);
}

TEST(AudioCaptureEngineTest, AnUnpluggedInputIsReopenedWhenItComesBack)
{
    EngineRig rig(QStringLiteral("Desk:2,Other:2"));
    const QString desk = rig.uid(QStringLiteral("Desk"));
    test::storeTracks(rig.studio.defaults, {preset(QStringLiteral("A"), desk, 0)});
    auto timer = std::make_unique<test::SteppedCall>();
    auto* clock = timer.get();
    rig.engine.setRestartTimer(std::move(timer));
    auto sink = std::make_shared<test::FakeRecordingSink>();
    rig.engine.setRecordingSink(sink);
    rig.engine.start();

    // Another device coming and going is not our input's business.
    rig.studio.system->removeDevice(rig.uid(QStringLiteral("Other")));
    test::flushMainThread();
    EXPECT_FALSE(rig.engine.isRestartPending());

    // The loss arrives by two routes, the device list and the stream, and both schedule a restart.
    // The later one replaces the earlier, so the start count below rises by one only.
    rig.studio.system->removeDevice(desk);
    rig.studio.advance(0.05); // the stream reports the loss on its thread
    test::flushMainThread();
    EXPECT_TRUE(rig.engine.isRestartPending());
    EXPECT_EQ(clock->scheduled, 2); // the device list and the stream each reported it

    // The UID follows from the name, so a device added again as "Desk" matches the stored track's
    // input.
    VirtualDeviceSetup spec;
    spec.name = QStringLiteral("Desk");
    spec.inputChannels = 2;
    rig.studio.system->addDevice(spec);
    test::flushMainThread();
    clock->advance(0.7);
    EXPECT_EQ(rig.starts, 2);
    ASSERT_TRUE(rig.engine.isRunning());
    // The sink was set once, before the first start. Further calls after the restart show that the
    // engine keeps it across restarts.
    const int calls = sink->calls.load();
    rig.studio.advance(0.1);
    EXPECT_GT(sink->calls.load(), calls);
    EXPECT_EQ(rig.engine.tracks()[0]->resolvedInput(), std::optional<std::int64_t>(0));
}

TEST(AudioCaptureEngineTest, TheWatchdogStartsInTimeOrReportsAHungAudioSystem)
{
    {
        EngineRig rig(QStringLiteral("Desk:2"));
        rig.engine.startWithWatchdog(8);
        // The start completes later, so the engine must still be idle directly after the call. The
        // 20 s below is only an upper limit for slow machines.
        EXPECT_FALSE(rig.engine.isRunning()); // returns at once
        EXPECT_TRUE(test::waitUntil([&] { return rig.engine.isRunning(); }, std::chrono::seconds(20)));
    }
    {
        EngineRig rig(QStringLiteral("Desk:2"), true);
        rig.studio.faults->hangListings = true;
        rig.engine.startWithWatchdog(0.05);
        EXPECT_TRUE(test::waitUntil([&] { return rig.engine.errorMessage().has_value(); }, std::chrono::seconds(20)));
        EXPECT_EQ(rig.engine.errorMessageText(),
                  QStringLiteral("The audio system is not responding – try \"Restart Audio Engine\" in Settings → Audio, "
                                 "or reboot the machine."));
        EXPECT_FALSE(rig.engine.isRunning());
        // Lets the blocked listing finish after the time limit has passed. The test waits for that
        // and then flushes the main thread, so a late start would have had its chance to run
        // before the final check.
        rig.studio.faults->release();
        EXPECT_TRUE(test::waitUntil([&] { return rig.studio.faults->finishedListings() > 0; }, std::chrono::seconds(20)));
        test::flushMainThread();
        EXPECT_FALSE(rig.engine.isRunning()); // no start after a timeout
    }
    {
        // The engine is gone before the watchdog answers: nothing happens.
        test::Studio studio(QStringLiteral("Desk:2"));
        // Held by pointer so the engine can be destroyed while its studio and defaults still
        // exist.
        auto engine = std::make_unique<AudioCaptureEngine>(&studio.defaults);
        engine->startWithWatchdog(8);
        engine.reset();
        // The condition is never true, so this simply waits 300 ms for a late answer to arrive.
        // There is no expectation to check: a callback touching the destroyed engine would show as
        // a crash.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    }
}

TEST(AudioCaptureEngineTest, SendsRestartWithTheEngineAndReportFailures)
{
    EngineRig rig(QStringLiteral("Desk:2~tone,Out:2/out,Fixed:2@44100!/out"));
    // The rig has already built the engine, so this passes only if the stored volume is read after
    // construction.
    rig.studio.defaults.setReal(QStringLiteral("monitorVolume"), 0.5);
    auto& engine = rig.engine;
    // A route set before the first start is remembered, and start() activates it without a second
    // call.
    engine.setSendRoute(AudioCaptureEngine::Send::monitor, AudioCaptureEngine::SendRoute{rig.uid(QStringLiteral("Out"))});
    EXPECT_FALSE(engine.isSendActive(AudioCaptureEngine::Send::monitor)); // no device list before the first start
    engine.start();
    EXPECT_TRUE(engine.isSendActive(AudioCaptureEngine::Send::monitor));
    EXPECT_EQ(engine.monitorVolume(), 0.5);
    EXPECT_EQ(engine.monitorOutput().volume(), 0.5);

    // Fixed runs at 44100 Hz only and the engine at 48000 Hz, so the send stays inactive and the
    // reason appears in the engine's error text.
    engine.setSendRoute(AudioCaptureEngine::Send::call, AudioCaptureEngine::SendRoute{rig.uid(QStringLiteral("Fixed"))});
    EXPECT_FALSE(engine.isSendActive(AudioCaptureEngine::Send::call));
    EXPECT_EQ(engine.errorMessageText(),
              QStringLiteral("Call guest output could not start: The audio device \u201cFixed\u201d cannot run at 48000 Hz."));

    // An empty route switches the send off, and the output behind it has to stop as well, not just
    // be marked inactive.
    engine.setSendRoute(AudioCaptureEngine::Send::monitor, std::nullopt);
    EXPECT_FALSE(engine.isSendActive(AudioCaptureEngine::Send::monitor));
    EXPECT_FALSE(engine.monitorOutput().isRunning());
}

} // namespace
} // namespace kb
