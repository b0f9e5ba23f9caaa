/*
 * Checks how the manager lists devices, picks the widest format and raises a device's channel
 * count. The functions under test are static and take no audio system, so a test that needs
 * devices first installs one with AudioSystem::ScopedOverride and keeps that object alive for as
 * long as it makes calls. One test installs a virtual system built from a short device
 * description, another a bare backend that leaves most fields empty. The format table needs no
 * system, since it passes the formats in directly.
 */
#include "capture/audio/AudioDeviceManager.h"
#include "platform/audio/virtual/VirtualAudioSystem.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace kb {
namespace {

TEST(AudioDeviceManagerTest, WidestFormatChoiceTable)
{
    using F = AudioStreamFormat;
    struct Case {
        const char* what;
        std::vector<F> formats;
        double nominal;
        F expected;
    };
    // The rows fix the order of the rules: channel count first, then rate, then bits. In the
    // fourth row the 96000 Hz format matches the nominal rate but has 2 channels, so the 8-channel
    // one wins. The preference for 24 bits does not apply to the highest-rate fallback: in the
    // third row 88200 Hz at 16 bits is chosen over 24 because it is listed first.
    const Case cases[] = {
        {"nominal rate wins", {{8, 48000, 24, false}, {8, 44100, 24, false}}, 44100, {8, 44100, 24, false}},
        {"no nominal: 48 kHz", {{8, 44100, 24, false}, {8, 48000, 24, false}, {8, 88200, 24, false}}, 96000, {8, 48000, 24, false}},
        {"neither: highest rate, first of equals", {{8, 44100, 24, false}, {8, 88200, 16, false}, {8, 88200, 24, false}}, 96000, {8, 88200, 16, false}},
        {"only the widest count", {{2, 96000, 24, false}, {8, 44100, 16, false}}, 96000, {8, 44100, 16, false}},
        {"24 bits preferred", {{8, 48000, 16, false}, {8, 48000, 32, true}, {8, 48000, 24, false}}, 48000, {8, 48000, 24, false}},
        {"no 24: most bits", {{8, 48000, 16, false}, {8, 48000, 32, false}}, 48000, {8, 48000, 32, false}},
        {"equal bits: first listed", {{8, 48000, 32, true}, {8, 48000, 32, false}}, 48000, {8, 48000, 32, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioDeviceManager::chooseWidestFormat(c.formats, c.nominal), c.expected) << c.what;
    // With no formats there is nothing to choose, so the result is empty rather than a default
    // format.
    EXPECT_FALSE(AudioDeviceManager::chooseWidestFormat({}, 48000));
}

TEST(AudioDeviceManagerTest, ListsPerScopeAndRaisesChannels)
{
    // Desk starts with 2 input channels and can be raised to 18, Speakers has outputs only, and
    // Both has 4 channels each way, so it must appear in both lists.
    auto system = std::make_shared<VirtualAudioSystem>(
        parseVirtualDevices(QStringLiteral("Desk:2^18,Speakers:2/out,Both:4/io")).value(), VirtualAudioSystem::Clocking::manual);
    AudioSystem::ScopedOverride installed(system);
    const auto names = [](const std::vector<AudioInputDeviceInfo>& list) {
        QStringList n;
        for (const auto& d : list)
            n << QStringLiteral("%1/%2").arg(d.name).arg(d.inputChannelCount);
        return n.join(QLatin1Char(' '));
    };
    EXPECT_EQ(names(AudioDeviceManager::inputDevices()), QStringLiteral("Desk/2 Both/4"));
    EXPECT_EQ(names(AudioDeviceManager::outputDevices()), QStringLiteral("Speakers/2 Both/4"));

    const auto desk = *system->idForUID(QStringLiteral("virtual:Desk"));
    // True means the channel count was changed, not merely that the device is as wide as it can
    // be; the second call below therefore returns false.
    EXPECT_TRUE(AudioDeviceManager::maximizeChannels(desk, AudioScope::input));
    EXPECT_EQ(AudioDeviceManager::channelCount(desk, AudioScope::input), 18);
    EXPECT_FALSE(AudioDeviceManager::maximizeChannels(desk, AudioScope::input)); // already widest
    EXPECT_EQ(AudioDeviceManager::inputFormat(desk), (AudioStreamFormat{18, 48000, 32, true}));
    // Raising the input side must not give the device an output side.
    EXPECT_EQ(AudioDeviceManager::channelCount(desk, AudioScope::output), 0);
    // An id that belongs to no device gives 0 channels and no change instead of failing.
    EXPECT_EQ(AudioDeviceManager::channelCount(999, AudioScope::input), 0);
    EXPECT_FALSE(AudioDeviceManager::maximizeChannels(999, AudioScope::input));
}

// A backend that knows neither UID nor name of its one device.
class AnonymousSystem final : public AudioSystem {
public:
    QString backendName() const override { return QStringLiteral("anonymous"); }
    AudioSystemCapabilities capabilities() const override { return {}; }
    std::vector<AudioDeviceDescription> devices(AudioScope) const override
    {
        // The UID, name and sample rate stay at their defaults, which is what the fallbacks are
        // tested with. The scope is ignored, so the device shows up as input and output alike.
        AudioDeviceDescription d;
        d.id = 42;
        d.channelCount = 2;
        return {d};
    }
    std::optional<AudioDeviceDescription> device(std::uint32_t, AudioScope scope) const override { return devices(scope).front(); }
    std::optional<std::uint32_t> defaultDevice(AudioScope) const override { return std::nullopt; }
    std::optional<Error> setPhysicalFormat(std::uint32_t, AudioScope, const AudioStreamFormat&) override { return Error{}; }
    AudioResult<std::unique_ptr<AudioStream>> openInput(AudioInputRequest) override { return Error{}; }
    AudioResult<std::unique_ptr<AudioStream>> openOutput(AudioOutputRequest) override { return Error{}; }
    int addDeviceChangeListener(DeviceChangeListener) override { return 0; }
    void removeDeviceChangeListener(int) override {}
};

TEST(AudioDeviceManagerTest, MissingUIDAndNameFallBack)
{
    AudioSystem::ScopedOverride installed(std::make_shared<AnonymousSystem>());
    const auto inputs = AudioDeviceManager::inputDevices();
    ASSERT_EQ(inputs.size(), 1u);
    // Without a UID the device id 42 is written out as decimal text, so the entry still has
    // something to be selected by.
    EXPECT_EQ(inputs[0].uid, QStringLiteral("42"));
    EXPECT_EQ(inputs[0].name, QStringLiteral("Unknown device"));
    EXPECT_EQ(inputs[0].sampleRate, 0.0);
    // A backend that cannot set formats is never asked to.
    EXPECT_FALSE(AudioDeviceManager::maximizeChannels(42, AudioScope::input));
}

} // namespace
} // namespace kb
