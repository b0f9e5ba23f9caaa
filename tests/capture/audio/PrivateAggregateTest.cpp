#include "capture/audio/AggregateInputStream.h"
#include "capture/audio/AudioDeviceManager.h"
#include "platform/audio/AudioSystemErrors.h"
#include "platform/audio/virtual/VirtualAudioSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kb {
namespace {

// A manual-clocked virtual system installed as the process's audio system.
struct VirtualStudio {
    explicit VirtualStudio(const QString& spec)
        : system(std::make_shared<VirtualAudioSystem>(parseVirtualDevices(spec).value(), VirtualAudioSystem::Clocking::manual))
        , installed(system)
    {
    }
    ~VirtualStudio() { AudioDeviceManager::destroyStaleAggregate(); }

    std::shared_ptr<VirtualAudioSystem> system;
    AudioSystem::ScopedOverride installed;
};

std::uint32_t makeAggregate(const std::vector<QString>& uids)
{
    auto id = AudioDeviceManager::createAggregateDevice(QStringLiteral("Kestrelbloom Input"), uids);
    EXPECT_TRUE(id.hasValue()) << (id ? "" : qPrintable(id.error().message));
    return id ? id.value() : 0;
}

// Per delivered buffer and channel: where its loudest sample is and how loud.
struct Loudest {
    std::int64_t frame = 0;
    float level = 0;
};

struct Recorder {
    int channels = 0;
    std::int64_t framesSeen = 0;
    std::vector<std::vector<Loudest>> perChannel;
    std::vector<double> stamps;
    int frameLength = 0;

    void take(const AudioInputBuffer& b)
    {
        if (perChannel.empty())
            perChannel.resize(static_cast<std::size_t>(b.channelCount));
        channels = b.channelCount;
        frameLength = b.frames;
        for (int c = 0; c < b.channelCount; ++c) {
            Loudest l;
            for (int f = 0; f < b.frames; ++f)
                if (std::fabs(b.channels[c][f]) > l.level)
                    l = {framesSeen + f, std::fabs(b.channels[c][f])};
            perChannel[static_cast<std::size_t>(c)].push_back(l);
        }
        stamps.push_back(b.hostSeconds);
        framesSeen += b.frames;
    }
};

TEST(PrivateAggregateTest, EmptyDeviceListIsRefused)
{
    VirtualStudio studio(QStringLiteral("A:2"));
    const auto result = AudioDeviceManager::createAggregateDevice(QStringLiteral("Kestrelbloom Input"), {});
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error().domain, QStringLiteral("AudioDeviceManager"));
    EXPECT_EQ(result.error().code, 1);
    EXPECT_EQ(result.error().message, QStringLiteral("An aggregate device requires at least one device"));
}

TEST(PrivateAggregateTest, MissingDeviceAndTakenUIDFailWithStatusText)
{
    VirtualStudio studio(QStringLiteral("A:2,B:2"));
    const auto missing = AudioDeviceManager::createAggregateDevice(QStringLiteral("X"), {QStringLiteral("virtual:Nope")});
    ASSERT_FALSE(missing.hasValue());
    EXPECT_EQ(missing.error().message, QStringLiteral("Could not create aggregate device (%1)").arg(missing.error().code));

    const auto first = makeAggregate({QStringLiteral("virtual:A"), QStringLiteral("virtual:B")});
    const auto second = AudioDeviceManager::createAggregateDevice(QStringLiteral("X"), {QStringLiteral("virtual:A")});
    EXPECT_FALSE(second.hasValue()); // one aggregate per fixed UID, as the engine destroys its old one first
    AudioDeviceManager::destroyAggregateDevice(first);
    EXPECT_TRUE(AudioDeviceManager::createAggregateDevice(QStringLiteral("X"), {QStringLiteral("virtual:A")}).hasValue());
}

TEST(PrivateAggregateTest, IsListedWithSummedChannelsUntilDestroyed)
{
    VirtualStudio studio(QStringLiteral("Studio Mic:2,Interface:8@96000"));
    const auto id = makeAggregate({QStringLiteral("virtual:Studio Mic"), QStringLiteral("virtual:Interface")});
    const auto inputs = AudioDeviceManager::inputDevices();
    const auto it = std::find_if(inputs.begin(), inputs.end(), [&](const auto& d) { return d.id == id; });
    ASSERT_NE(it, inputs.end());
    EXPECT_EQ(it->uid, QStringLiteral("dk.kestrelbloom.Kestrelbloom.aggregate"));
    EXPECT_EQ(it->name, QStringLiteral("Kestrelbloom Input"));
    EXPECT_EQ(it->inputChannelCount, 10);
    EXPECT_EQ(it->sampleRate, 48000); // the clock master's rate
    EXPECT_EQ(AudioDeviceManager::waitForInputChannels(id, 10, 2.0), 10);
    EXPECT_FALSE(AudioDeviceManager::maximizeChannels(id, AudioScope::input));

    const auto aggregate = AudioDeviceManager::aggregate(id);
    ASSERT_TRUE(aggregate);
    EXPECT_FALSE(aggregate->driftCompensation(QStringLiteral("virtual:Studio Mic"))); // the clock master
    EXPECT_TRUE(aggregate->driftCompensation(QStringLiteral("virtual:Interface")));

    AudioDeviceManager::destroyAggregateDevice(id);
    const auto after = AudioDeviceManager::inputDevices();
    EXPECT_TRUE(std::none_of(after.begin(), after.end(), [&](const auto& d) { return d.id == id; }));
    EXPECT_EQ(AudioDeviceManager::channelCount(id, AudioScope::input), 0);
}

// Channel order: the master's channels first, then each device's in order; every device
// runs its own tone, so each channel shows where it came from by its level pattern.
TEST(PrivateAggregateTest, DeliversMasterChannelsFirstThenEachDevice)
{
    VirtualStudio studio(QStringLiteral("A:1~silence,B:2~impulses,C:1~noise"));
    const auto id = makeAggregate({QStringLiteral("virtual:A"), QStringLiteral("virtual:B"), QStringLiteral("virtual:C")});
    Recorder recorder;
    AudioInputRequest request;
    request.deviceId = id;
    request.onBuffer = [&](const AudioInputBuffer& b) { recorder.take(b); };
    auto stream = AudioDeviceManager::openInput(std::move(request));
    ASSERT_TRUE(stream.hasValue()) << qPrintable(stream.error().message);
    EXPECT_EQ(stream.value()->channelCount(), 4);
    ASSERT_FALSE(stream.value()->start());
    studio.system->advance(3.0);
    ASSERT_EQ(recorder.channels, 4);
    ASSERT_GT(recorder.perChannel[0].size(), 100u);
    const auto maxOf = [&](int c) {
        float m = 0;
        for (const auto& l : recorder.perChannel[static_cast<std::size_t>(c)])
            m = std::max(m, l.level);
        return m;
    };
    EXPECT_EQ(maxOf(0), 0.0f);      // A: silence
    EXPECT_GT(maxOf(1), 0.5f);      // B: impulses on both channels
    EXPECT_GT(maxOf(2), 0.5f);
    EXPECT_GT(maxOf(3), 0.05f);     // C: noise, not B's 0.9 impulses; resampled noise of
    EXPECT_LT(maxOf(3), 0.6f);      // ±0.25 peaks near 0.45 once band-limited
    // Stamps advance by one buffer of the master's clock.
    for (std::size_t i = 1; i < recorder.stamps.size(); ++i)
        EXPECT_NEAR(recorder.stamps[i] - recorder.stamps[i - 1], 1024.0 / 48000.0, 1e-6);
}

TEST(PrivateAggregateTest, VanishedSubDeviceIsReportedThroughTheStreamError)
{
    VirtualStudio studio(QStringLiteral("A:2,B:2"));
    const auto id = makeAggregate({QStringLiteral("virtual:A"), QStringLiteral("virtual:B")});
    std::vector<Error> errors;
    int buffers = 0;
    AudioInputRequest request;
    request.deviceId = id;
    request.onBuffer = [&](const AudioInputBuffer&) { ++buffers; };
    request.onError = [&](const Error& e) { errors.push_back(e); };
    auto stream = AudioDeviceManager::openInput(std::move(request));
    ASSERT_TRUE(stream.hasValue());
    ASSERT_FALSE(stream.value()->start());
    studio.system->advance(0.5);
    ASSERT_TRUE(studio.system->removeDevice(QStringLiteral("virtual:B")));
    studio.system->advance(0.5);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], AudioSystemErrors::vanished(QStringLiteral("B")));
    EXPECT_EQ(errors[0].message, QStringLiteral("The audio device \u201cB\u201d was disconnected."));
    EXPECT_GT(buffers, 30); // the master keeps delivering; B's channels are silence
    EXPECT_EQ(AudioDeviceManager::channelCount(id, AudioScope::input), 2);
}

// The proof the private aggregate exists for: a second interface whose clock runs
// 100 ppm fast stays aligned with the clock master for ten (simulated) minutes. Both
// devices capture the same click at every whole host second; in the combined input the
// click must land on the same frame, within ±1 ms, on the master's and the second
// device's channels. Without compensation the second device would drift 60 ms ahead.
TEST(PrivateAggregateTest, SkewedSecondDeviceStaysAlignedForTenMinutes)
{
    struct Case {
        const char* spec;
        const char* what;
        double secondRate;
    };
    const Case cases[] = {
        {"Master:2~impulses,Second:2~impulses+100ppm", "+100 ppm, 48 kHz", 48000},
        {"Master:2~impulses,Second:2~impulses-100ppm@44100!", "-100 ppm, 44.1 kHz into 48 kHz", 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualStudio studio(QString::fromLatin1(c.spec));
        const auto id = makeAggregate({QStringLiteral("virtual:Master"), QStringLiteral("virtual:Second")});
        Recorder recorder;
        AudioInputRequest request;
        request.deviceId = id;
        request.framesPerBuffer = 1024;
        request.onBuffer = [&](const AudioInputBuffer& b) { recorder.take(b); };
        auto opened = AudioDeviceManager::openInput(std::move(request));
        ASSERT_TRUE(opened.hasValue()) << qPrintable(opened.error().message);
        auto& stream = opened.value();
        ASSERT_FALSE(stream->start());
        const auto* feed = dynamic_cast<AggregateInputStream&>(*stream).feed(1);
        ASSERT_NE(feed, nullptr);
        EXPECT_EQ(feed->config().inputRate, c.secondRate);

        constexpr int kMinutes = 10;
        double worstMs = 0;
        for (int minute = 1; minute <= kMinutes; ++minute) {
            studio.system->advance(60.0);
            std::printf("[ %s ] minute %2d: compensation %+7.1f ppm, controller error %+.4f ms\n", c.what, minute,
                        feed->lastCompensationPpm(), feed->lastErrorSeconds() * 1000.0);
        }
        stream->stop();

        // Pair every click on the master's channel with the loudest moment of the second
        // device's channel within half a second of it.
        const auto& master = recorder.perChannel[0];
        const auto& second = recorder.perChannel[2];
        int clicks = 0;
        for (std::size_t i = 0; i < master.size(); ++i) {
            if (master[i].level < 0.5f)
                continue;
            Loudest best;
            const std::size_t span = 24; // buffers either side (about 0.5 s)
            for (std::size_t j = i > span ? i - span : 0; j < std::min(second.size(), i + span); ++j)
                if (second[j].level > best.level)
                    best = second[j];
            ASSERT_GT(best.level, 0.3f) << "no click on the second device near frame " << master[i].frame;
            worstMs = std::max(worstMs, std::fabs(double(best.frame - master[i].frame)) / 48.0);
            ++clicks;
        }
        std::printf("[ %s ] %d clicks over %d minutes, worst misalignment %.3f ms (limit 1 ms), %lld resyncs\n", c.what,
                    clicks, kMinutes, worstMs, static_cast<long long>(feed->resyncs()));
        EXPECT_GE(clicks, kMinutes * 60 - 2);
        EXPECT_LE(worstMs, 1.0);
        EXPECT_EQ(feed->resyncs(), 1); // only the initial lock
    }
}

// Control case: with compensation switched off on the second device the same clicks
// drift apart at 100 ppm, 6 ms a minute (the fixed-ratio feed only jumps back once the
// error passes 20 ms), so the alignment above is the compensation's doing.
TEST(PrivateAggregateTest, WithoutCompensationTheSkewedDeviceDrifts)
{
    VirtualStudio studio(QStringLiteral("Master:1~impulses,Second:1~impulses+100ppm"));
    const auto id = makeAggregate({QStringLiteral("virtual:Master"), QStringLiteral("virtual:Second")});
    AudioDeviceManager::aggregate(id)->setDriftCompensation(QStringLiteral("virtual:Second"), false);
    Recorder recorder;
    AudioInputRequest request;
    request.deviceId = id;
    request.onBuffer = [&](const AudioInputBuffer& b) { recorder.take(b); };
    auto stream = AudioDeviceManager::openInput(std::move(request));
    ASSERT_FALSE(stream.value()->start());
    studio.system->advance(60.0);
    const auto& master = recorder.perChannel[0];
    const auto& second = recorder.perChannel[1];
    double lastMs = 0;
    for (std::size_t i = 0; i < master.size(); ++i)
        if (master[i].level > 0.5f) {
            Loudest best;
            for (std::size_t j = i > 24 ? i - 24 : 0; j < std::min(second.size(), i + 24); ++j)
                if (second[j].level > best.level)
                    best = second[j];
            lastMs = double(master[i].frame - best.frame) / 48.0;
        }
    EXPECT_GT(std::fabs(lastMs), 5.0) << "the second device's clicks should arrive about 6 ms early after a minute";
}

} // namespace
} // namespace kb
