// The monitor, call and soundboard sends through the real engine on virtual devices:
// where each send plays and how loud, what its settings store, when it restarts, and how
// stored sends come back.

#include "capture/audio/AudioCaptureEngine.h"

#include "EngineTestSupport.h"
#include "recording/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace kb {
namespace {

using test::preset;
using Send = AudioCaptureEngine::Send;

constexpr float kGuestLevel = 0.5f;
constexpr float kSoundboardLevel = 0.1f;

// A running engine on a 1 kHz desk microphone with a guest (a constant 0.5 while fed)
// and the soundboard (a constant 0.1), and output devices of 2, 4 and 8 channels.
struct SendRig {
    explicit SendRig(const std::function<void(UserDefaults&)>& storeFirst = {})
        : studio(QStringLiteral("Desk:2~tone1000,Out:2/out,Quad:4/out,Wall:8/out"))
        , engine(&studio.defaults)
    {
        test::storeTracks(studio.defaults, {preset(QStringLiteral("Voice"), studio.uid(QStringLiteral("Desk")), 0)});
        if (storeFirst)
            storeFirst(studio.defaults);
        engine.setSoundboardSource(std::make_shared<test::ConstantRing>(QStringLiteral("sb:soundboard"),
                                                                        QStringLiteral("Soundboard"), 2, kSoundboardLevel));
        engine.start();
        EXPECT_TRUE(engine.isRunning()) << qPrintable(engine.errorMessageText());
        engine.addSoundboardTrack();
        guest = engine.registerNetworkAudio(QStringLiteral("call:ann"), QStringLiteral("Ann"), 1);
        test::flushMainThread();
        engine.addCallGuestTrack(QStringLiteral("call:ann"), QStringLiteral("Ann"), 1, false);
    }
    QString uid(const char* name) const { return studio.uid(QString::fromLatin1(name)); }
    std::uint32_t id(const char* name) const { return *studio.system->idForUID(uid(name)); }

    // Runs the studio for a while with the guest talking.
    void play(double seconds = 0.3)
    {
        test::feed(*guest, kGuestLevel, seconds + 0.05);
        studio.advance(seconds);
    }
    // The loudest sample of each channel of the device over the last 0.1 s.
    std::vector<float> peaks(const char* device) const
    {
        std::vector<float> result;
        for (const auto& channel : studio.system->played(uid(device), 0.1).channels)
            result.push_back(test::loudest(channel));
        return result;
    }

    test::Studio studio;
    AudioCaptureEngine engine;
    std::shared_ptr<NetworkAudioRing> guest;
};

void expectPeaks(const std::vector<float>& actual, const std::vector<float>& expected, const char* what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t c = 0; c < expected.size(); ++c)
        EXPECT_NEAR(actual[c], expected[c], 1e-5) << what << ", device channel " << c + 1;
}

// Where the call and soundboard sends play: a pair from the offset, or one channel in
// mono (the send's left); an offset the device cannot hold, or a negative one, is reset
// to 0 and stored.
TEST(AudioCaptureEngineSendsTest, PlacementTable)
{
    constexpr float g = kGuestLevel * 0.8f, s = kSoundboardLevel * 0.8f; // at the default volume
    const struct {
        const char* what;
        Send send;
        const char* device;
        std::int64_t offset;
        bool mono;
        std::int64_t keptOffset;
        std::vector<float> peaks;
        const char* channelText;
    } cases[] = {
        {"call, offset 2 of 4", Send::call, "Quad", 2, false, 2, {0, 0, g, g}, "kanal 3-4"},
        {"call, mono at 3 of 8", Send::call, "Wall", 3, true, 3, {0, 0, 0, g, 0, 0, 0, 0}, "kanal 4, mono"},
        {"call, offset 2 of 2", Send::call, "Out", 2, false, 0, {g, g}, "kanal 1-2"},
        {"soundboard, offset 0", Send::soundboard, "Out", 0, false, 0, {s, s}, "kanal 1-2"},
        {"soundboard, offset 3 of 4", Send::soundboard, "Quad", 3, false, 0, {s, s, 0, 0}, "kanal 1-2"},
        {"soundboard, mono at 3 of 4", Send::soundboard, "Quad", 3, true, 3, {0, 0, 0, s}, "kanal 4, mono"},
        {"soundboard, negative offset", Send::soundboard, "Quad", -2, true, 0, {s, 0, 0, 0}, "kanal 1, mono"},
    };
    for (const auto& c : cases) {
        SendRig rig;
        test::LogCapture log;
        rig.engine.setSendChannelOffset(c.send, c.offset);
        rig.engine.setSendMono(c.send, c.mono);
        rig.engine.setSendDeviceUID(c.send, rig.uid(c.device));
        ASSERT_TRUE(rig.engine.isSendActive(c.send)) << c.what << ": " << qPrintable(rig.engine.errorMessageText());
        EXPECT_EQ(rig.engine.sendSettings(c.send).channelOffset, c.keptOffset) << c.what;
        const QString prefix = c.send == Send::call ? QStringLiteral("callSend") : QStringLiteral("soundboardSend");
        EXPECT_EQ(rig.studio.defaults.integerValue(prefix + QStringLiteral("ChannelOffset")), c.keptOffset) << c.what;
        EXPECT_EQ(rig.studio.defaults.string(prefix + QStringLiteral("DeviceUID")), rig.uid(c.device)) << c.what;
        const QString started = QStringLiteral("%1 startet på enhed %2 @ 48000 Hz (%3)")
                                    .arg(c.send == Send::call ? QStringLiteral("Call-output") : QStringLiteral("Soundboard-output"))
                                    .arg(rig.id(c.device))
                                    .arg(QLatin1String(c.channelText));
        EXPECT_EQ(log.count(started), 1) << c.what << ": " << qPrintable(log.lines().join('\n'));
        rig.play();
        expectPeaks(rig.peaks(c.device), c.peaks, c.what);
    }
}

// A 1 kHz tone on the monitored track comes out at tone × gain × volume on both sides.
TEST(AudioCaptureEngineSendsTest, TheMonitorPlaysTheMixAtItsLevel)
{
    SendRig rig([](UserDefaults& defaults) {
        defaults.setString(QStringLiteral("monitorDeviceUID"), QStringLiteral("virtual:Out"));
        defaults.setReal(QStringLiteral("monitorVolume"), 0.5);
    });
    ASSERT_TRUE(rig.engine.isSendActive(Send::monitor));
    EXPECT_EQ(rig.engine.monitorDeviceUID(), rig.uid("Out"));
    rig.engine.tracks()[0]->setGainDB(-6);
    rig.engine.tracks()[1]->setIsMuted(true); // the soundboard
    rig.engine.tracks()[2]->setIsMuted(true); // the guest
    rig.studio.advance(1.0);
    const auto played = rig.studio.system->played(rig.uid("Out"), 0.5); // 500 whole periods
    ASSERT_EQ(played.channels.size(), 2u);
    ASSERT_EQ(played.channels[0].size(), 24000u);
    const double expected = 0.25 * std::pow(10.0, -6.0 / 20.0) * 0.5 / std::sqrt(2.0);
    for (const auto& side : played.channels)
        EXPECT_NEAR(20 * std::log10(test::rms(side) / expected), 0.0, 0.1);
}

// A volume takes effect on the running send; device, offset and mono changes restart it,
// also when the value is the same.
TEST(AudioCaptureEngineSendsTest, VolumeChangesKeepTheSendRunningOtherChangesRestartIt)
{
    SendRig rig;
    test::LogCapture log;
    const auto starts = [&] { return log.count(QStringLiteral("Call-output startet")); };
    rig.engine.setSendRoute(Send::call, AudioCaptureEngine::SendRoute{rig.uid("Quad"), 0, false});
    ASSERT_TRUE(rig.engine.isSendActive(Send::call));
    const auto ring = rig.engine.callSendOutput().ring();
    EXPECT_EQ(starts(), 1);

    rig.engine.setCallSendVolume(0.5);
    EXPECT_EQ(rig.engine.callSendOutput().ring(), ring);
    EXPECT_EQ(starts(), 1);
    EXPECT_EQ(rig.studio.defaults.real(QStringLiteral("callSendVolume")), 0.5);
    rig.play();
    expectPeaks(rig.peaks("Quad"), {0.25f, 0.25f, 0, 0}, "at half volume");

    rig.engine.setCallSendMono(true);
    EXPECT_NE(rig.engine.callSendOutput().ring(), ring);
    EXPECT_EQ(starts(), 2);
    EXPECT_EQ(rig.studio.defaults.boolean(QStringLiteral("callSendMono")), true);
    rig.play();
    expectPeaks(rig.peaks("Quad"), {0.25f, 0, 0, 0}, "mono");

    rig.engine.setCallSendMono(true);
    rig.engine.setCallSendChannelOffset(0);
    rig.engine.setCallSendDeviceUID(rig.uid("Quad"));
    EXPECT_EQ(starts(), 5);
    EXPECT_TRUE(rig.engine.isSendActive(Send::call));

    rig.engine.setMonitorVolume(0.3);
    rig.engine.setMonitorDeviceUID(rig.uid("Out"));
    rig.engine.setMonitorDeviceUID(rig.uid("Out"));
    EXPECT_EQ(log.count(QStringLiteral("Medlyt startet")), 2);
    EXPECT_EQ(rig.engine.monitorOutput().volume(), 0.3);
    rig.engine.setMonitorDeviceUID(std::nullopt);
    EXPECT_FALSE(rig.engine.isSendActive(Send::monitor));
    EXPECT_FALSE(rig.studio.defaults.contains(QStringLiteral("monitorDeviceUID")));
    EXPECT_EQ(rig.studio.defaults.real(QStringLiteral("monitorVolume")), 0.3);
}

// A stored send whose device is missing stays off with its values kept, and comes back
// with them once the device is there and the lists are refreshed.
TEST(AudioCaptureEngineSendsTest, AStoredSendWaitsForItsDevice)
{
    SendRig rig([](UserDefaults& defaults) {
        defaults.setString(QStringLiteral("callSendDeviceUID"), QStringLiteral("virtual:Booth"));
        defaults.setInteger(QStringLiteral("callSendChannelOffset"), 2);
        defaults.setBoolean(QStringLiteral("callSendMono"), true);
        defaults.setReal(QStringLiteral("callSendVolume"), 0.5);
    });
    EXPECT_FALSE(rig.engine.isSendActive(Send::call));
    EXPECT_FALSE(rig.engine.callSendDeviceUID());
    EXPECT_FALSE(rig.engine.errorMessage());
    EXPECT_EQ(rig.studio.defaults.string(QStringLiteral("callSendDeviceUID")), QStringLiteral("virtual:Booth"));
    EXPECT_EQ(rig.studio.defaults.integerValue(QStringLiteral("callSendChannelOffset")), 2);

    VirtualDeviceSetup booth;
    booth.name = QStringLiteral("Booth");
    booth.outputChannels = 4;
    rig.studio.system->addDevice(booth);
    test::flushMainThread(); // the engine hears of the new device and refreshes its lists
    ASSERT_TRUE(rig.engine.isSendActive(Send::call));
    EXPECT_EQ(rig.engine.callSendDeviceUID(), QStringLiteral("virtual:Booth"));
    EXPECT_EQ(rig.engine.callSendChannelOffset(), 2);
    EXPECT_TRUE(rig.engine.callSendMono());
    EXPECT_EQ(rig.engine.callSendVolume(), 0.5);
    rig.play();
    expectPeaks(rig.peaks("Booth"), {0, 0, 0.25f, 0}, "restored");

    // A send that is set is never overwritten from the store.
    rig.studio.defaults.setString(QStringLiteral("callSendDeviceUID"), rig.uid("Out"));
    rig.engine.refreshDevices();
    EXPECT_EQ(rig.engine.callSendDeviceUID(), QStringLiteral("virtual:Booth"));
}

TEST(AudioCaptureEngineSendsTest, StoredValuesOfTheWrongTypeReadAsDefaults)
{
    SendRig rig([](UserDefaults& defaults) {
        defaults.setString(QStringLiteral("soundboardSendDeviceUID"), QStringLiteral("virtual:Quad"));
        defaults.setString(QStringLiteral("soundboardSendChannelOffset"), QStringLiteral("two"));
        defaults.setString(QStringLiteral("soundboardSendMono"), QStringLiteral("yes"));
        defaults.setString(QStringLiteral("soundboardSendVolume"), QStringLiteral("loud"));
        defaults.setString(QStringLiteral("monitorVolume"), QStringLiteral("quiet"));
        defaults.setInteger(QStringLiteral("monitorDeviceUID"), 3);
    });
    ASSERT_TRUE(rig.engine.isSendActive(Send::soundboard));
    EXPECT_EQ(rig.engine.soundboardSendChannelOffset(), 0);
    EXPECT_FALSE(rig.engine.soundboardSendMono());
    EXPECT_EQ(rig.engine.soundboardSendVolume(), 0.8);
    EXPECT_EQ(rig.engine.monitorVolume(), 0.8);
    EXPECT_FALSE(rig.engine.isSendActive(Send::monitor));
    EXPECT_FALSE(rig.engine.monitorDeviceUID());
    // Restoring stored them again, now with their types.
    EXPECT_EQ(rig.studio.defaults.integerValue(QStringLiteral("soundboardSendChannelOffset")), 0);
    EXPECT_EQ(rig.studio.defaults.boolean(QStringLiteral("soundboardSendMono")), false);
    EXPECT_EQ(rig.studio.defaults.real(QStringLiteral("soundboardSendVolume")), 0.8);
}

} // namespace
} // namespace kb
