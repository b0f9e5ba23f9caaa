/*
 * Drives an input tap with hand-made hardware buffers and checks what reaches the recorder, the
 * three sends, the call return, the meters and the peak timelines. TapRig publishes a layout,
 * which says where hardware and ring channels go, and a control snapshot, which says what is
 * mixed, metered and drawn; process() then hands the tap one buffer. Both must be published before
 * the buffer they are meant to affect. Channel levels are constant and mostly distinct, so a value
 * found at an output tells which channel it came from. No audio clock runs, so rings hold exactly
 * what the tap wrote until a test reads them.
 */
#include "capture/audio/AudioInputTap.h"

#include "EngineTestSupport.h"
#include "capture/audio/NetworkAudioRing.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kb {
namespace {

constexpr int kFrames = 256;

// A tap with its three sends able to play on a virtual output, and a hardware buffer
// whose channel c holds the constant level[c].
struct TapRig {
    // Members are built in declaration order, so outputs must stay declared before tap, whose
    // constructor takes them. The pointers lead into the hardware vectors: resizing a channel, or
    // copying the rig, would leave process() reading the wrong memory.
    explicit TapRig(std::vector<float> levels)
        : studio(QStringLiteral("Out:2/out"))
        , outputs{std::make_shared<MonitorOutput>(QStringLiteral("Medlyt")),
                  std::make_shared<MonitorOutput>(QStringLiteral("Call-output")),
                  std::make_shared<MonitorOutput>(QStringLiteral("Soundboard-output"))}
        , tap(outputs[0], outputs[1], outputs[2])
    {
        for (float level : levels)
            hardware.emplace_back(static_cast<std::size_t>(kFrames), level);
        for (auto& channel : hardware)
            pointers.push_back(channel.data());
        tap.recordingSink().publish(recorder);
        // Starts with a layout of just the hardware channels, so that a test without rings need
        // not publish one.
        setLayout({});
    }

    // A negative count means the rig's real number of channels. Passing another number makes a
    // layout that does not match the buffer, which the layout request test relies on.
    void setLayout(std::vector<AudioRingSlot> ringList, int hardwareChannels = -1)
    {
        const int hw = hardwareChannels < 0 ? static_cast<int>(hardware.size()) : hardwareChannels;
        tap.layout().publish(std::make_shared<WidenedLayout>(hw, 1024, std::move(ringList)));
    }
    void setControls(AudioMixSnapshot snapshot) { tap.controls().publish(std::make_shared<const AudioMixSnapshot>(std::move(snapshot))); }
    // Builds a snapshot without guest ranges or a soundboard range. A test that needs those fills
    // in an AudioMixSnapshot itself and uses the other overload.
    void setControls(std::vector<AudioMixEntry> entries, std::vector<AudioMixSnapshot::Meter> meters = {},
                     std::vector<AudioMixSnapshot::Timeline> timelines = {})
    {
        AudioMixSnapshot snapshot;
        snapshot.entries = std::move(entries);
        snapshot.meters = std::move(meters);
        snapshot.timelines = std::move(timelines);
        setControls(std::move(snapshot));
    }

    // Starts a send so that it has a ring (its output plays nothing while the clock stands).
    std::shared_ptr<MonitorOutputRing> activate(AudioInputTap::Send send)
    {
        // The output is started before the send is made active, because the ring handed back here
        // comes from the started output. start() returns something that tests false on success.
        const auto id = *studio.system->idForUID(studio.uid(QStringLiteral("Out")));
        EXPECT_FALSE(tap.output(send).start(id, 48000, 0, false));
        tap.setSendActive(send, true);
        return tap.output(send).ring();
    }

    void process(int frames = kFrames)
    {
        AudioInputBuffer b;
        // The buffer only points at the rig's channels, so tests can compare what was recorded
        // with hardware directly.
        b.channels = pointers.data();
        b.channelCount = static_cast<int>(pointers.size());
        b.frames = frames;
        b.sampleRate = 48000;
        b.hostSeconds = 12.5;
        tap.process(b);
    }

    // Empties the meter queue, so a later call returns just the readings added since. Readings are
    // copied before endRead() gives the frame back, and only the first count entries of a frame
    // are taken.
    std::vector<AudioMeterQueue::Reading> takeMeters()
    {
        std::vector<AudioMeterQueue::Reading> all;
        while (const auto* frame = tap.meters().beginRead()) {
            all.insert(all.end(), frame->readings.begin(), frame->readings.begin() + frame->count);
            tap.meters().endRead();
        }
        return all;
    }

    test::Studio studio;
    std::array<std::shared_ptr<MonitorOutput>, 3> outputs;
    AudioInputTap tap;
    std::vector<std::vector<float>> hardware;
    std::vector<const float*> pointers;
    std::shared_ptr<test::FakeRecordingSink> recorder = std::make_shared<test::FakeRecordingSink>();
};

// Returns all left samples followed by all right ones, twice frames in total, so that loudest()
// covers both sides in one call.
std::vector<float> readStereo(MonitorOutputRing& ring, int frames)
{
    std::vector<float> l(static_cast<std::size_t>(frames)), r(static_cast<std::size_t>(frames));
    ring.read(l.data(), r.data(), frames);
    l.insert(l.end(), r.begin(), r.end());
    return l;
}

TEST(AudioInputTapTest, AZeroFrameBufferReachesTheRecordingSinkAndNothingElse)
{
    TapRig rig({0.5f, 0.5f});
    const QUuid track = QUuid::createUuid();
    rig.setControls({{0, 1, 1.0f, false}}, {{track, 0, 1}});
    const auto monitor = rig.activate(AudioInputTap::Send::monitor);
    auto callReturn = std::make_shared<test::FakeCallReturnSink>();
    rig.tap.callReturnSink().publish(callReturn);

    // The send is active and a meter is set up, so nothing but the missing frames can explain the
    // empty outputs.
    rig.process(0);
    EXPECT_EQ(rig.recorder->calls.load(), 1);
    EXPECT_EQ(rig.recorder->zeroFrameCalls, 1);
    EXPECT_EQ(callReturn->calls, 0);
    EXPECT_EQ(monitor->available(), 0);
    EXPECT_TRUE(rig.takeMeters().empty());

    rig.process();
    EXPECT_EQ(callReturn->calls, 1);
    // available() counts samples, not frames: 256 stereo frames make 512.
    EXPECT_EQ(monitor->available(), 2 * kFrames);
    EXPECT_EQ(rig.takeMeters().size(), 1u);
}

TEST(AudioInputTapTest, WidensWithEveryRingAndSilenceForVacantPlaces)
{
    TapRig rig({0.5f, -0.5f});
    auto guest = std::make_shared<NetworkAudioRing>(QStringLiteral("call:ann"), QStringLiteral("Ann"), 1);
    auto ndi = std::make_shared<NetworkAudioRing>(QStringLiteral("ndi:Cam"), QStringLiteral("Cam"), 2);
    // Only 100 of the 256 frames are supplied, so the guest's ring runs dry in the middle of the
    // buffer.
    const std::vector<float> guestSound(100, 0.25f);
    guest->write(guestSound.data(), 0, 100, 48000, 48000);
    // Planar stereo: 300 left samples, then 300 right ones. The write below gives the distance
    // between the two in bytes, hence 300 * sizeof(float).
    std::vector<float> ndiSound(2 * 300, 0.125f);
    std::fill(ndiSound.begin() + 300, ndiSound.end(), -0.125f);
    ndi->write(ndiSound.data(), 300 * sizeof(float), 300, 48000, 48000);
    // Channels follow the order of the slots: hardware on 0–1, the guest on 2, the vacant place on
    // 3–4 and the NDI source on 5–6, 7 in all. The slot without a ring keeps its two channels,
    // otherwise the later source would move to another recorded channel.
    rig.setLayout({{guest, guest->uid(), 1}, {nullptr, QStringLiteral("call:bob"), 2}, {ndi, ndi->uid(), 2}});

    rig.process();
    ASSERT_EQ(rig.recorder->lastChannels, 7);
    const auto& b = rig.recorder->lastBuffer;
    EXPECT_EQ(b[0], rig.hardware[0]); // hardware unaltered
    EXPECT_EQ(b[1], rig.hardware[1]);
    // Index 99 is the last sample the guest wrote and 100 the first one missing.
    EXPECT_EQ(b[2][99], 0.25f); // the guest, then its underrun as silence
    EXPECT_EQ(b[2][100], 0.0f);
    EXPECT_EQ(test::loudest(b[3]) + test::loudest(b[4]), 0.0f); // the vacant place
    EXPECT_EQ(b[5][0], 0.125f);
    EXPECT_EQ(b[6][0], -0.125f);
}

// A restart during a recording: the input's channels go to their recorded places, an
// absent device's places are silent, and a device that had none follows the rings.
TEST(AudioInputTapTest, PutsTheInputsChannelsWhereTheLayoutSays)
{
    TapRig rig({0.5f, -0.5f, 0.25f});
    auto ndi = std::make_shared<NetworkAudioRing>(QStringLiteral("ndi:Cam"), QStringLiteral("Cam"), 1);
    const std::vector<float> ndiSound(kFrames, 0.125f);
    ndi->write(ndiSound.data(), 0, kFrames, 48000, 48000);
    // Two places fed from input channel 2 onwards. The input has channels 0 to 2, so the first
    // place gets channel 2 and the second has no source.
    AudioRingSlot late{nullptr, QStringLiteral("virtual:Late"), 2, true, 2};
    // The -1 marks a device that is not part of the input; its place is kept but stays silent.
    AudioRingSlot away{nullptr, QStringLiteral("virtual:Away"), 1, true, -1};
    // The list holds one input channel for each leading place, with -1 for silence: place 2 takes
    // input channel 1 and place 3 takes channel 0. With 4 such places, 1 for the NDI source, 2 for
    // Late and 1 for Away, the recorder sees 8 channels.
    rig.tap.layout().publish(std::make_shared<WidenedLayout>(3, std::vector<int>{-1, -1, 1, 0}, 1024,
                                                             std::vector<AudioRingSlot>{{ndi, ndi->uid(), 1}, late, away}));
    rig.process();
    ASSERT_EQ(rig.recorder->lastChannels, 8);
    const auto& b = rig.recorder->lastBuffer;
    EXPECT_EQ(test::loudest(b[0]) + test::loudest(b[1]), 0.0f);
    EXPECT_EQ(b[2], rig.hardware[1]);
    EXPECT_EQ(b[3], rig.hardware[0]);
    EXPECT_EQ(b[4][0], 0.125f);
    EXPECT_EQ(b[5], rig.hardware[2]);
    EXPECT_EQ(test::loudest(b[6]), 0.0f); // beyond the input's channels
    EXPECT_EQ(test::loudest(b[7]), 0.0f); // away

    // A layout that only keeps the input as it is hands over the input itself.
    rig.setLayout({});
    rig.process();
    EXPECT_EQ(rig.recorder->lastChannels, 3);
    EXPECT_EQ(rig.recorder->lastBuffer[2], rig.hardware[2]);
}

TEST(AudioInputTapTest, AMutedTrackIsMeteredAndRecordedButInNoMix)
{
    TapRig rig({0.75f, 0.5f});
    const QUuid muted = QUuid::createUuid();
    const QUuid heard = QUuid::createUuid();
    // The muted track has the louder level, 0.75, so any leak into a mix would show above the
    // other track's 0.5 × 0.5 = 0.25.
    rig.setControls({{0, 1, 1.0f, true}, {1, 1, 0.5f, false}}, {{muted, 0, 1}, {heard, 1, 1}});
    const auto monitor = rig.activate(AudioInputTap::Send::monitor);
    auto callReturn = std::make_shared<test::FakeCallReturnSink>();
    rig.tap.callReturnSink().publish(callReturn);

    rig.process();
    EXPECT_EQ(rig.recorder->lastBuffer[0], rig.hardware[0]);
    const auto played = readStereo(*monitor, kFrames);
    EXPECT_EQ(test::loudest(played), 0.25f); // only the other track, at its gain
    EXPECT_EQ(test::loudest(callReturn->left), 0.25f);
    EXPECT_EQ(test::loudest(callReturn->right), 0.25f);
    const auto meters = rig.takeMeters();
    ASSERT_EQ(meters.size(), 2u);
    EXPECT_EQ(meters[0].trackID, muted);
    EXPECT_EQ(meters[0].peak, 0.75f);
    // The RMS of a constant signal equals its level. Both readings are taken from the channel
    // itself, so muting does not change them.
    EXPECT_FLOAT_EQ(meters[0].rms, 0.75f);
    EXPECT_FALSE(meters[0].stereo);
}

TEST(AudioInputTapTest, SendsAreWrittenOnlyWhileActiveAndTheSoundboardOnlyWithItsRing)
{
    TapRig rig({0.5f, 0.0f, 0.25f, 0.125f, 0.125f});
    // A hardware track, a guest on channel 2, the soundboard on 3–4.
    AudioMixSnapshot controls;
    controls.entries = {{0, 1, 1.0f, false}, {2, 1, 1.0f, false}, {3, 2, 1.0f, false}};
    // Ranges include their first channel and exclude their end: {2, 3} is channel 2 alone, and {3,
    // 5} below is channels 3 and 4.
    controls.guestRanges = {{2, 3}};
    rig.setControls(controls);
    const auto guestSend = rig.activate(AudioInputTap::Send::call);
    const auto soundboardSend = rig.activate(AudioInputTap::Send::soundboard);
    const auto monitor = rig.activate(AudioInputTap::Send::monitor);
    // The monitor is started and then switched off, so it does have a ring. That it stays empty
    // shows that the active flag decides, not the lack of somewhere to write.
    rig.tap.setSendActive(AudioInputTap::Send::monitor, false);

    rig.process();
    EXPECT_EQ(monitor->available(), 0);
    EXPECT_EQ(soundboardSend->available(), 0); // no soundboard ring registered
    // 0.25 is the guest alone; the hardware track would have added 0.5 and the soundboard 0.125.
    EXPECT_EQ(test::loudest(readStereo(*guestSend, kFrames)), 0.25f);

    // The snapshot was passed by value, so changing this local has no effect on the tap until it
    // is published again.
    controls.soundboardRange = AudioChannelRange{3, 5};
    rig.setControls(controls);
    rig.process();
    EXPECT_EQ(test::loudest(readStereo(*soundboardSend, kFrames)), 0.125f);
}

TEST(AudioInputTapTest, TimelinesGrowOnlyWhileARecordingRuns)
{
    TapRig rig({0.2f, 0.6f, 0.1f});
    auto stereo = std::make_shared<PeakTimeline>();
    auto beyond = std::make_shared<PeakTimeline>();
    stereo->reset();
    beyond->reset();
    // The second timeline asks for channels 2 and 3, but the input ends at 2. It gets nothing at
    // all, not a point made from the one channel that exists.
    rig.setControls({}, {}, {{stereo, 0, 2}, {beyond, 2, 2}});

    rig.process();
    EXPECT_EQ(stereo->count(), 0);
    rig.tap.setTimelineActive(true);
    rig.process();
    rig.process();
    // Three buffers were processed, but the first came before timelines were switched on; the
    // other two added a point each.
    EXPECT_EQ(stereo->count(), 2);
    EXPECT_EQ(beyond->count(), 0); // its second channel is not in the buffer
    const auto drawn = stereo->downsampled(10, 0);
    EXPECT_FLOAT_EQ(drawn.peaks[0], 0.6f); // the louder of its two channels
    EXPECT_FLOAT_EQ(drawn.rms[0], 0.6f);
}

TEST(AudioInputTapTest, ABufferTheLayoutDoesNotFitReachesTheSinkUnwidenedAndAsksForALayout)
{
    TapRig rig({0.5f, 0.5f, 0.5f, 0.5f});
    auto guest = std::make_shared<NetworkAudioRing>(QStringLiteral("call:ann"), QStringLiteral("Ann"), 1);
    // The layout expects 2 hardware channels while the buffer brings 4. Recording goes on with the
    // plain hardware channels, and the guest is left out until a fitting layout is published.
    rig.setLayout({{guest, guest->uid(), 1}}, 2);
    const QUuid track = QUuid::createUuid();
    rig.setControls({}, {{track, 0, 1}});

    rig.process();
    EXPECT_EQ(rig.recorder->lastChannels, 4);
    // Metering is withheld even though channel 0 is there, since the channel numbers in the
    // controls belong to the widened layout.
    EXPECT_TRUE(rig.takeMeters().empty());
    const auto request = rig.tap.takeLayoutRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->channels, 4);
    EXPECT_EQ(request->frames, kFrames);
    // Taking the request clears it, so one mismatch is not answered twice.
    EXPECT_FALSE(rig.tap.takeLayoutRequest());

    rig.setLayout({{guest, guest->uid(), 1}}, 4);
    rig.process();
    // Four hardware channels plus the guest; the meters come back with the fitting layout.
    EXPECT_EQ(rig.recorder->lastChannels, 5);
    EXPECT_EQ(rig.takeMeters().size(), 1u);
}

TEST(AudioInputTapTest, AStalledMainThreadLosesMeterFramesNotTime)
{
    TapRig rig({0.5f});
    rig.setControls({}, {{QUuid::createUuid(), 0, 1}});
    // Nothing reads the meters during the loop, so the queue fills up and the last 6 buffers find
    // no room. process() has to return all the same, without waiting for a reader.
    for (int i = 0; i < AudioMeterQueue::kCapacity + 6; ++i)
        rig.process();
    EXPECT_EQ(rig.tap.meters().droppedFrames(), 6u);
    // One track is metered, so each frame holds one reading and the two counts agree. Once
    // drained, the queue accepts new frames again.
    EXPECT_EQ(rig.takeMeters().size(), std::size_t(AudioMeterQueue::kCapacity));
    rig.process();
    EXPECT_EQ(rig.takeMeters().size(), 1u);
}

} // namespace
} // namespace kb
