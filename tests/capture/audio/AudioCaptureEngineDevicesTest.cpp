// The engine when devices go and come: during a recording every channel keeps its
// source, the engine returns to a device once it is back, and the user sees which device
// armed tracks are missing.

#include "capture/audio/AudioCaptureEngine.h"

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace kb {
namespace {

using test::preset;
using Resolved = std::optional<std::int64_t>;

// Alpha's first channel sounds 300 Hz, Beta's 500 Hz; an NDI ring after them carries a
// constant 0.5. The restart timer is stepped by hand.
struct DeviceRig {
    explicit DeviceRig(const QString& devices, std::vector<AudioTrackPreset> tracks)
        : studio(devices)
        , engine(&studio.defaults)
    {
        test::storeTracks(studio.defaults, tracks);
        auto timer = std::make_unique<test::SteppedCall>();
        clock = timer.get();
        engine.setRestartTimer(std::move(timer));
        engine.setRecordingSink(sink);
        engine.start();
        EXPECT_TRUE(engine.isRunning()) << qPrintable(engine.errorMessageText());
    }

    QString uid(const QString& name) const { return studio.uid(name); }
    AudioTrack& track(const QString& name) const
    {
        for (const auto& t : engine.tracks())
            if (t->name() == name)
                return *t;
        throw std::runtime_error("no such track");
    }
    // Moves on `seconds`, keeping the ring fed, and forgets what came before.
    void play(double seconds)
    {
        sink->history.clear();
        for (double done = 0; done < seconds; done += 0.2) {
            if (ndi)
                test::feed(*ndi, 0.5f, 0.3);
            studio.advance(0.2);
        }
    }
    void unplug(const QString& name)
    {
        ASSERT_TRUE(studio.system->removeDevice(uid(name)));
        studio.advance(0.05); // the input reports the loss on its thread
        test::flushMainThread();
        ASSERT_TRUE(engine.isRestartPending());
        clock->advance(AudioCaptureEngine::kRestartDelaySeconds);
    }
    void plugIn(const QString& name, int toneHz)
    {
        VirtualDeviceSetup spec;
        spec.name = name;
        spec.inputChannels = 2;
        spec.toneHz = toneHz;
        studio.system->addDevice(spec);
        test::flushMainThread();
        ASSERT_TRUE(engine.isRestartPending()) << "the device's return went unnoticed";
        clock->advance(AudioCaptureEngine::kRestartDelaySeconds);
    }
    void startRecording()
    {
        for (const auto& t : engine.tracks())
            t->timeline().reset();
        engine.setTimelineActive(true);
    }
    // What the recorder received on `channel` lately: which tone, or the ring's level.
    float tone(int channel, double hz) const { return test::toneAmplitude(sink->history.at(std::size_t(channel)), hz); }
    float level(int channel) const { return test::loudest(sink->history.at(std::size_t(channel))); }

    test::Studio studio;
    AudioCaptureEngine engine;
    test::SteppedCall* clock = nullptr;
    std::shared_ptr<test::FakeRecordingSink> sink = std::make_shared<test::FakeRecordingSink>();
    std::shared_ptr<NetworkAudioRing> ndi;
};

std::vector<AudioTrackPreset> alphaBetaAndCamera()
{
    const QString alpha = VirtualAudioSystem::uidForName(QStringLiteral("Alpha"));
    const QString beta = VirtualAudioSystem::uidForName(QStringLiteral("Beta"));
    return {preset(QStringLiteral("A"), alpha, 0), preset(QStringLiteral("B"), beta, 0),
            preset(QStringLiteral("Cam"), QStringLiteral("ndi:Cam"), 0)};
}

// One of two combined interfaces is unplugged during a recording and plugged in again:
// each recorded channel carries its own device's tone or silence, never another input's
// sound, and the engine goes back to the device when it returns.
TEST(AudioCaptureEngineDevicesTest, ARecordingKeepsEveryChannelOnItsSourceWhileADeviceIsAway)
{
    struct Case {
        const char* leaving;
        int leavingHz;
        const char* staying;
        int stayingHz;
    };
    for (const Case c : {Case{"Beta", 500, "Alpha", 300}, Case{"Alpha", 300, "Beta", 500}}) { // Alpha: clock master
        SCOPED_TRACE(c.leaving);
        DeviceRig rig(QStringLiteral("Alpha:2~tone300,Beta:2~tone500"), alphaBetaAndCamera());
        auto& engine = rig.engine;
        rig.ndi = engine.registerNetworkAudio(QStringLiteral("ndi:Cam"), QStringLiteral("Cam"), 1);
        test::flushMainThread();
        const int leavingChannel = QString::fromLatin1(c.leaving) == QLatin1String("Alpha") ? 0 : 2;
        const int stayingChannel = 2 - leavingChannel;
        const QString leavingTrack = leavingChannel == 0 ? QStringLiteral("A") : QStringLiteral("B");
        const QString stayingTrack = leavingChannel == 0 ? QStringLiteral("B") : QStringLiteral("A");
        ASSERT_EQ(engine.hardwareChannelCount(), 4);
        ASSERT_EQ(rig.track(QStringLiteral("Cam")).resolvedInput(), Resolved(4));
        rig.startRecording();
        rig.play(0.6);
        ASSERT_EQ(rig.sink->lastChannels, 5);
        EXPECT_GT(rig.tone(leavingChannel, c.leavingHz), 0.2f);
        EXPECT_GT(rig.tone(stayingChannel, c.stayingHz), 0.2f);
        EXPECT_NEAR(rig.level(4), 0.5f, 1e-6);

        rig.unplug(QString::fromLatin1(c.leaving));
        ASSERT_TRUE(engine.isRunning()) << qPrintable(engine.errorMessageText());
        EXPECT_EQ(engine.activeDeviceUIDs(), QStringList{rig.uid(QString::fromLatin1(c.staying))});
        EXPECT_EQ(engine.hardwareChannelCount(), 4);
        EXPECT_EQ(engine.inputChannelCount(), 5);
        EXPECT_FALSE(rig.track(leavingTrack).resolvedInput());
        EXPECT_EQ(rig.track(stayingTrack).resolvedInput(), Resolved(stayingChannel));
        EXPECT_EQ(rig.track(QStringLiteral("Cam")).resolvedInput(), Resolved(4));
        EXPECT_EQ(engine.errorMessageText(), QStringLiteral("The audio device \u201c%1\u201d is not connected – armed "
                                                            "tracks on it get no sound until it is back.")
                                                 .arg(QString::fromLatin1(c.leaving)));
        rig.play(0.6);
        ASSERT_EQ(rig.sink->lastChannels, 5);
        EXPECT_EQ(rig.level(leavingChannel), 0.0f);
        EXPECT_EQ(rig.level(leavingChannel + 1), 0.0f);
        EXPECT_GT(rig.tone(stayingChannel, c.stayingHz), 0.2f);
        EXPECT_LT(rig.tone(stayingChannel, c.leavingHz), 0.02f);
        EXPECT_NEAR(rig.level(4), 0.5f, 1e-6);

        rig.plugIn(QString::fromLatin1(c.leaving), c.leavingHz);
        ASSERT_TRUE(engine.isRunning()) << qPrintable(engine.errorMessageText());
        EXPECT_EQ(engine.activeDeviceUIDs(), (QStringList{rig.uid(QStringLiteral("Alpha")), rig.uid(QStringLiteral("Beta"))}));
        EXPECT_EQ(rig.track(leavingTrack).resolvedInput(), Resolved(leavingChannel));
        EXPECT_FALSE(engine.errorMessage());
        rig.play(1.0);
        EXPECT_GT(rig.tone(leavingChannel, c.leavingHz), 0.2f);
        EXPECT_LT(rig.tone(leavingChannel, c.stayingHz), 0.02f);
        EXPECT_GT(rig.tone(stayingChannel, c.stayingHz), 0.2f);
        EXPECT_NEAR(rig.level(4), 0.5f, 1e-6);
        engine.stop();
    }
}

// A device that was away when the recording began, plugged in meanwhile, gets channels
// after the rings (the recorded ones stay put); the recording's end lays it out as usual.
TEST(AudioCaptureEngineDevicesTest, ADeviceThatJoinsDuringARecordingComesAfterTheRings)
{
    DeviceRig rig(QStringLiteral("Alpha:2~tone300,Beta:2~tone500"), alphaBetaAndCamera());
    auto& engine = rig.engine;
    rig.unplug(QStringLiteral("Beta"));
    rig.ndi = engine.registerNetworkAudio(QStringLiteral("ndi:Cam"), QStringLiteral("Cam"), 1);
    test::flushMainThread();
    ASSERT_EQ(rig.track(QStringLiteral("Cam")).resolvedInput(), Resolved(2));
    rig.startRecording();

    rig.plugIn(QStringLiteral("Beta"), 500);
    ASSERT_TRUE(engine.isRunning());
    EXPECT_EQ(engine.hardwareChannelCount(), 2);
    EXPECT_EQ(engine.inputChannelCount(), 5);
    EXPECT_EQ(rig.track(QStringLiteral("Cam")).resolvedInput(), Resolved(2));
    EXPECT_EQ(rig.track(QStringLiteral("B")).resolvedInput(), Resolved(3));
    EXPECT_EQ(engine.channelOffsets().at(rig.uid(QStringLiteral("Beta"))), 3);
    rig.play(1.0);
    EXPECT_GT(rig.tone(0, 300), 0.2f);
    EXPECT_NEAR(rig.level(2), 0.5f, 1e-6);
    EXPECT_GT(rig.tone(3, 500), 0.2f);
    EXPECT_GT(rig.tone(4, 1000), 0.2f);

    engine.setTimelineActive(false);
    test::flushMainThread();
    EXPECT_EQ(engine.hardwareChannelCount(), 4);
    EXPECT_EQ(rig.track(QStringLiteral("B")).resolvedInput(), Resolved(2));
    EXPECT_EQ(rig.track(QStringLiteral("Cam")).resolvedInput(), Resolved(4));
    rig.play(0.6);
    EXPECT_GT(rig.tone(2, 500), 0.2f);
    EXPECT_NEAR(rig.level(4), 0.5f, 1e-6);
}

// Without a recording too, the engine falls back while the tracks' interface is away,
// says which one is missing, and goes back to it once it is there again.
TEST(AudioCaptureEngineDevicesTest, TheEngineReturnsToAnInterfaceAfterADropout)
{
    struct Case {
        const char* devices;
        bool runsMeanwhile; // on the other device
        const char* message;
    };
    const Case cases[] = {
        {"Desk:2~tone300,Other:2~tone500", true,
         "The audio device \u201cDesk\u201d is not connected – armed tracks on it get no sound until it is back."},
        {"Desk:2~tone300", false, "No audio input device found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.devices);
        DeviceRig rig(QString::fromLatin1(c.devices),
                      {preset(QStringLiteral("Voice"), VirtualAudioSystem::uidForName(QStringLiteral("Desk")), 0)});
        rig.unplug(QStringLiteral("Desk"));
        EXPECT_EQ(rig.engine.isRunning(), c.runsMeanwhile);
        EXPECT_EQ(rig.engine.errorMessageText(), QString::fromUtf8(c.message));

        // Disarming the track takes its warning away; arming it brings it back.
        if (c.runsMeanwhile) {
            EXPECT_FALSE(rig.track(QStringLiteral("Voice")).resolvedInput());
            rig.track(QStringLiteral("Voice")).setIsArmed(false);
            EXPECT_FALSE(rig.engine.errorMessage());
            rig.track(QStringLiteral("Voice")).setIsArmed(true);
            EXPECT_EQ(rig.engine.errorMessageText(), QString::fromUtf8(c.message));
        }

        rig.plugIn(QStringLiteral("Desk"), 300);
        ASSERT_TRUE(rig.engine.isRunning()) << qPrintable(rig.engine.errorMessageText());
        EXPECT_EQ(rig.engine.activeDeviceUIDs(), QStringList{rig.uid(QStringLiteral("Desk"))});
        EXPECT_EQ(rig.track(QStringLiteral("Voice")).resolvedInput(), Resolved(0));
        EXPECT_FALSE(rig.engine.errorMessage());
        rig.play(0.4);
        EXPECT_GT(rig.tone(0, 300), 0.2f);

        // Back on its interface, other devices coming and going change nothing.
        const int scheduled = rig.clock->scheduled;
        VirtualDeviceSetup spare;
        spare.name = QStringLiteral("Spare");
        spare.inputChannels = 2;
        rig.studio.system->addDevice(spare);
        test::flushMainThread();
        EXPECT_EQ(rig.clock->scheduled, scheduled);
    }
}

// A stopped engine does not come back by itself.
TEST(AudioCaptureEngineDevicesTest, AStoppedEngineIgnoresReturningDevices)
{
    DeviceRig rig(QStringLiteral("Desk:2,Other:2"),
                  {preset(QStringLiteral("Voice"), VirtualAudioSystem::uidForName(QStringLiteral("Desk")), 0)});
    rig.unplug(QStringLiteral("Desk"));
    rig.engine.stop();
    VirtualDeviceSetup desk;
    desk.name = QStringLiteral("Desk");
    desk.inputChannels = 2;
    rig.studio.system->addDevice(desk);
    test::flushMainThread();
    EXPECT_FALSE(rig.engine.isRestartPending());
    EXPECT_FALSE(rig.engine.isRunning());
}

// Tracks that join a running recording (a guest's, here) get timeline entries, lined up
// with the others: the buffers before they joined read as silence.
TEST(AudioCaptureEngineDevicesTest, ATrackAddedDuringARecordingHasATimeline)
{
    DeviceRig rig(QStringLiteral("Desk:2~tone300"),
                  {preset(QStringLiteral("Voice"), VirtualAudioSystem::uidForName(QStringLiteral("Desk")), 0)});
    auto& engine = rig.engine;
    rig.startRecording();
    rig.play(0.4);
    const auto before = rig.track(QStringLiteral("Voice")).timeline().count();
    ASSERT_GT(before, 0);

    auto ann = engine.registerNetworkAudio(QStringLiteral("call:ann"), QStringLiteral("Ann"), 1);
    engine.addCallGuestTrack(QStringLiteral("call:ann"), QStringLiteral("Ann"), 1, false);
    test::flushMainThread();
    ASSERT_TRUE(rig.track(QStringLiteral("Ann")).resolvedInput());
    test::feed(*ann, 0.5f, 0.3);
    rig.studio.advance(0.2);

    const auto& voice = rig.track(QStringLiteral("Voice")).timeline();
    const auto& guest = rig.track(QStringLiteral("Ann")).timeline();
    ASSERT_GT(guest.count(), before);
    EXPECT_EQ(guest.count(), voice.count());
    const auto drawn = guest.downsampled(guest.count(), 0);
    EXPECT_EQ(drawn.peaks.front(), 0.0f);
    EXPECT_EQ(drawn.peaks.back(), 0.5f);

    // So does a track of the same recording whose input only resolves later.
    rig.engine.unregisterNetworkAudio(QStringLiteral("call:ann"));
    test::flushMainThread();
    rig.studio.advance(0.2);
    ann = engine.registerNetworkAudio(QStringLiteral("call:ann"), QStringLiteral("Ann"), 1);
    test::flushMainThread();
    test::feed(*ann, 0.25f, 0.3);
    rig.studio.advance(0.2);
    EXPECT_EQ(guest.count(), voice.count());
    EXPECT_EQ(guest.downsampled(guest.count(), 0).peaks.back(), 0.25f);
}

} // namespace
} // namespace kb
