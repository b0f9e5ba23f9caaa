/*
 * Runs the engine on virtual devices and checks how the channels of registered rings are laid out
 * behind those of the open device, and how tracks, callbacks, sends and the recorder follow that
 * layout. RingRig stores the tracks, starts the engine and collects what its callbacks report; the
 * tests then register or drop rings and compare channel numbers, counts and levels. Registering or
 * dropping a ring leaves work for the main thread, so the tests flush it before they look at the
 * layout. Sound moves when the studio's clock is advanced by hand, except in the last test, which
 * runs on a real clock with a second thread.
 */
#include "capture/audio/AudioCaptureEngine.h"

#include "EngineTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <tuple>

namespace kb {
namespace {

using test::preset;
using Resolved = std::optional<std::int64_t>;

// An engine running on a two-channel virtual device ("Desk"), silent unless asked.
struct RingRig {
    // The tracks must be in the store and the callbacks set before the engine starts, so that the
    // start itself already runs with both. The studio comes first in the initialiser list because
    // the engine is given the address of its defaults.
    explicit RingRig(const QString& devices = QStringLiteral("Desk:2~silence"), std::vector<AudioTrackPreset> tracks = {})
        : studio(devices)
        , engine(&studio.defaults)
    {
        // Without tracks of its own a test gets a single track on channel 0 of Desk, so the device
        // is in use and takes channels 0 and 1. Rings then begin at channel 2.
        if (tracks.empty())
            tracks = {preset(QStringLiteral("Desk"), studio.uid(QStringLiteral("Desk")), 0)};
        test::storeTracks(studio.defaults, tracks);
        engine.onCallGuestResolved = [this](const QString& uid, std::int64_t channel, std::int64_t count, const QString& name) {
            resolutions.emplace_back(uid, channel, count, name);
        };
        engine.callGuestMuteChanged = [this](const QString& uid, bool muted) { muteReports.emplace_back(uid, muted); };
        engine.start();
        EXPECT_TRUE(engine.isRunning()) << qPrintable(engine.errorMessageText());
    }

    // Registers a ring and lets the main thread finish the refresh that follows, so the caller can
    // check the new layout at once. The display name is the part of the uid after the colon:
    // "ndi:Cam" gives "Cam".
    std::shared_ptr<NetworkAudioRing> add(const QString& uid, std::int64_t channels)
    {
        auto ring = engine.registerNetworkAudio(uid, uid.section(QLatin1Char(':'), 1), channels);
        test::flushMainThread();
        return ring;
    }
    // Finds the first track of that name. A missing one throws, which fails the test there instead
    // of handing back a reference to nothing.
    AudioTrack& track(const QString& name) const
    {
        for (const auto& t : engine.tracks())
            if (t->name() == name)
                return *t;
        throw std::runtime_error("no such track");
    }

    // Declared before the engine, which keeps using the defaults inside: members are destroyed in
    // reverse order, so the engine goes before the studio does.
    test::Studio studio;
    AudioCaptureEngine engine;
    std::vector<std::tuple<QString, std::int64_t, std::int64_t, QString>> resolutions;
    std::vector<std::pair<QString, bool>> muteReports;
};

TEST(AudioCaptureEngineRingsTest, RegisteringTheSameRingAgainReturnsItAndChangesNothing)
{
    RingRig rig;
    const auto first = rig.add(QStringLiteral("ndi:Cam"), 2);
    EXPECT_EQ(rig.engine.inputChannelCount(), 4);
    ASSERT_EQ(rig.engine.networkAudioDevices().size(), 1u);
    EXPECT_EQ(rig.engine.networkAudioDevices()[0], (NetworkAudioDeviceInfo{QStringLiteral("ndi:Cam"), QStringLiteral("Cam"), 2}));
    // The generation stands for the published mix state. If it is unchanged after a flush, the
    // call before it caused no rebuild.
    const auto generation = rig.engine.mixSnapshot()->generation;

    EXPECT_EQ(rig.add(QStringLiteral("ndi:Cam"), 2), first);
    EXPECT_EQ(rig.engine.mixSnapshot()->generation, generation); // no refresh was scheduled

    // Dropping a uid that was never registered must be as quiet as registering a known one: the
    // generation stays where it was.
    rig.engine.unregisterNetworkAudio(QStringLiteral("ndi:Nobody"));
    test::flushMainThread();
    EXPECT_EQ(rig.engine.mixSnapshot()->generation, generation);

    // A producer asking for absurdly many channels gets a ring of bounded width.
    const auto wide = rig.add(QStringLiteral("call:wide"), 100000);
    EXPECT_EQ(wide->channelCount(), AudioCaptureEngine::kMaxRingChannels);
    // The same oversized request must find the ring again, so the width asked for has to be
    // compared after it is bounded. Comparing 100000 with the ring's real width would look like a
    // new channel count and replace the ring on each call.
    EXPECT_EQ(rig.add(QStringLiteral("call:wide"), 100000), wide);
}

TEST(AudioCaptureEngineRingsTest, HardwareTwoNdiTwoGuestOne)
{
    RingRig rig;
    rig.add(QStringLiteral("ndi:Cam"), 2);
    rig.add(QStringLiteral("call:ann"), 1);
    rig.engine.addCallGuestTrack(QStringLiteral("call:ann"), QStringLiteral("Ann"), 1, false);
    // The range runs from the first channel to one past the last. Desk has 0 and 1, Cam 2 and 3,
    // so Ann's one channel is 4 to 5, and the total is 2 + 2 + 1 = 5.
    EXPECT_EQ(rig.engine.callGuestChannelRanges(), (std::vector<AudioChannelRange>{{4, 5}}));
    EXPECT_EQ(rig.engine.inputChannelCount(), 5);
    EXPECT_EQ(rig.track(QStringLiteral("Ann")).resolvedInput(), Resolved(4));
    // A ChannelSpan holds a start and a count, unlike the start and end of an AudioChannelRange:
    // {2, 2} means channels 2 and 3 here, but would be empty as a range.
    EXPECT_EQ(rig.engine.virtualChannelRange(QStringLiteral("ndi:Cam")), (AudioCaptureEngine::ChannelSpan{2, 2}));
    EXPECT_FALSE(rig.engine.virtualChannelRange(QStringLiteral("ndi:Nobody")));
    EXPECT_FALSE(rig.engine.soundboardChannelRange());
}

TEST(AudioCaptureEngineRingsTest, ANewChannelCountMovesTheRingToTheEndAndTheOthersDown)
{
    // Both tracks are stored with inputs on rings that do not exist yet. They have no channel
    // until their ring is registered.
    RingRig rig(QStringLiteral("Desk:2~silence"),
                {preset(QStringLiteral("Cam"), QStringLiteral("ndi:Cam"), 0), preset(QStringLiteral("Bob"), QStringLiteral("call:bob"), 0)});
    const auto first = rig.add(QStringLiteral("ndi:Cam"), 1);
    rig.add(QStringLiteral("call:bob"), 1);
    EXPECT_EQ(rig.track(QStringLiteral("Cam")).resolvedInput(), Resolved(2));
    EXPECT_EQ(rig.track(QStringLiteral("Bob")).resolvedInput(), Resolved(3));

    // The width of a ring is fixed, so another channel count means a new ring object under the
    // same uid. The old place, channel 2, is closed up and the new ring goes to the end: Bob moves
    // from 3 to 2, Cam takes 3 and 4, and the total is 5.
    const auto second = rig.add(QStringLiteral("ndi:Cam"), 2);
    EXPECT_NE(second, first);
    EXPECT_EQ(rig.track(QStringLiteral("Bob")).resolvedInput(), Resolved(2));
    EXPECT_EQ(rig.track(QStringLiteral("Cam")).resolvedInput(), Resolved(3));
    EXPECT_EQ(rig.engine.inputChannelCount(), 5);
    EXPECT_EQ(rig.engine.networkAudioDevices().back().uid, QStringLiteral("ndi:Cam"));

    rig.engine.unregisterNetworkAudio(QStringLiteral("call:bob"));
    test::flushMainThread();
    // Bob's track outlives its ring and merely loses its channel, while Cam closes the gap and
    // moves from 3 to 2.
    EXPECT_FALSE(rig.track(QStringLiteral("Bob")).resolvedInput());
    EXPECT_EQ(rig.track(QStringLiteral("Cam")).resolvedInput(), Resolved(2));
}

// How a track's input becomes a channel of the widened buffer. Desk (4 channels) is
// open; Room (2) is connected but was not opened; ndi:Cam is a one-channel ring.
TEST(AudioCaptureEngineRingsTest, ResolutionRules)
{
    // The uids come from VirtualAudioSystem here, as the rig and its studio do not exist until
    // these arguments have been evaluated.
    RingRig rig(QStringLiteral("Desk:4,Room:2"),
                {preset(QStringLiteral("mono"), VirtualAudioSystem::uidForName(QStringLiteral("Desk")), 0),
                 preset(QStringLiteral("stereo"), VirtualAudioSystem::uidForName(QStringLiteral("Desk")), 0, 2)});
    rig.add(QStringLiteral("ndi:Cam"), 1);
    auto& mono = rig.track(QStringLiteral("mono"));
    auto& stereo = rig.track(QStringLiteral("stereo"));
    mono.onControlChange = nullptr; // resolve by hand, without re-routing the engine
    stereo.onControlChange = nullptr;
    const QString desk = rig.studio.uid(QStringLiteral("Desk")), room = rig.studio.uid(QStringLiteral("Room"));
    // A selection resolves when all the channels the track needs lie within its source. On the
    // 4-channel Desk a pair at 2 fits, as 2 + 2 = 4, and a pair at 3 does not. The ring starts
    // behind Desk, so its channel 0 becomes channel 4 of the widened buffer.
    const struct {
        const char* what;
        AudioTrack& track;
        std::optional<AudioInputSelection> input;
        Resolved expected;
    } cases[] = {
        {"device channel", mono, AudioInputSelection{desk, 3}, 3},
        {"stereo pair on the device", stereo, AudioInputSelection{desk, 2}, 2},
        {"stereo pair past the device's last channel", stereo, AudioInputSelection{desk, 3}, std::nullopt},
        {"connected device that is not open", mono, AudioInputSelection{room, 0}, std::nullopt},
        {"unknown device", mono, AudioInputSelection{QStringLiteral("virtual:Ghost"), 0}, std::nullopt},
        {"negative channel", mono, AudioInputSelection{desk, -1}, std::nullopt},
        {"ring channel", mono, AudioInputSelection{QStringLiteral("ndi:Cam"), 0}, 4},
        {"stereo track on a one-channel ring", stereo, AudioInputSelection{QStringLiteral("ndi:Cam"), 0}, std::nullopt},
        {"ring channel past its width", mono, AudioInputSelection{QStringLiteral("ndi:Cam"), 1}, std::nullopt},
        {"no input", mono, std::nullopt, std::nullopt},
    };
    // The cases share two tracks and run in order, so each one also shows that the result of the
    // one before is replaced, including by no channel at all.
    for (const auto& c : cases) {
        c.track.setInput(c.input);
        rig.engine.resolveTracks();
        EXPECT_EQ(c.track.resolvedInput(), c.expected) << c.what;
    }
    // Devices the tracks use, known ones only: rings and absent devices drop out.
    mono.setInput(AudioInputSelection{room, 1});
    stereo.setInput(AudioInputSelection{QStringLiteral("ndi:Cam"), 0});
    // Room counts although it is not open: being connected is enough to be listed. The stereo
    // track's ring is left out because it is no device.
    EXPECT_EQ(rig.engine.referencedDeviceUIDs(), std::vector<QString>{room});
    mono.setInput(AudioInputSelection{QStringLiteral("virtual:Ghost"), 0});
    EXPECT_TRUE(rig.engine.referencedDeviceUIDs().empty());
}

TEST(AudioCaptureEngineRingsTest, GuestResolutionsAreReportedOncePerChannel)
{
    RingRig rig(QStringLiteral("Desk:2~silence"), {preset(QStringLiteral("Stored guest"), QStringLiteral("call:zed"), 0)});
    rig.engine.addCallGuestTrack(QStringLiteral("call:ann"), QStringLiteral("Ann"), 1, false);
    rig.engine.addCallGuestTrack(QStringLiteral("ndi:Cam"), QStringLiteral("Cam"), 1, false); // transient, not a guest
    // Neither track has a ring yet, so there is no channel to report.
    EXPECT_TRUE(rig.resolutions.empty());

    rig.add(QStringLiteral("call:zed"), 1); // its track is stored, not transient
    rig.add(QStringLiteral("ndi:Cam"), 1);
    rig.add(QStringLiteral("call:ann"), 1);
    using R = std::tuple<QString, std::int64_t, std::int64_t, QString>;
    // The rings lie behind Desk in the order they were registered: zed on 2, Cam on 3, Ann on 4. A
    // report needs both a transient track and a call uid; zed fails the first condition and Cam
    // the second.
    EXPECT_EQ(rig.resolutions, (std::vector<R>{{QStringLiteral("call:ann"), 4, 1, QStringLiteral("Ann")}}));

    // Here the ring comes before the track, the reverse of Ann's order. The report must come
    // either way, and the extra refresh below must not repeat it.
    rig.add(QStringLiteral("call:bob"), 2);
    rig.engine.addCallGuestTrack(QStringLiteral("call:bob"), QStringLiteral("Bob"), 2, false);
    rig.engine.refreshNetworkTopology();
    EXPECT_EQ(rig.resolutions.size(), 2u);
    EXPECT_EQ(rig.resolutions.back(), (R{QStringLiteral("call:bob"), 5, 2, QStringLiteral("Bob")}));

    // With channel 3 gone, Ann moves from 4 to 3 and Bob from 5 to 4. A moved channel counts as a
    // new resolution, so both are reported again and the total goes from 2 to 4.
    rig.engine.unregisterNetworkAudio(QStringLiteral("ndi:Cam")); // Ann and Bob move down
    test::flushMainThread();
    EXPECT_EQ(rig.resolutions.size(), 4u);
    EXPECT_EQ(rig.resolutions[2], (R{QStringLiteral("call:ann"), 3, 1, QStringLiteral("Ann")}));
    EXPECT_EQ(rig.resolutions[3], (R{QStringLiteral("call:bob"), 4, 2, QStringLiteral("Bob")}));

    // A guest whose track goes is forgotten and reported afresh when it comes back.
    rig.engine.removeCallGuestTrack(QStringLiteral("call:ann"));
    // This refresh falls between the removal and the return. Ann gets channel 3 again, the same as
    // before, so the fifth report can come only from her earlier one having been forgotten.
    rig.engine.refreshNetworkTopology();
    rig.engine.addCallGuestTrack(QStringLiteral("call:ann"), QStringLiteral("Ann"), 1, false);
    rig.engine.refreshNetworkTopology();
    EXPECT_EQ(rig.resolutions.size(), 5u);
    EXPECT_EQ(rig.resolutions.back(), (R{QStringLiteral("call:ann"), 3, 1, QStringLiteral("Ann")}));
}

TEST(AudioCaptureEngineRingsTest, GuestMuteStatesReachTheCall)
{
    RingRig rig;
    // Adding a guest reports the mute state straight away, before there is a ring or any change to
    // the state.
    rig.engine.addCallGuestTrack(QStringLiteral("call:ann"), QStringLiteral("Ann"), 1, true);
    using M = std::pair<QString, bool>;
    EXPECT_EQ(rig.muteReports, (std::vector<M>{{QStringLiteral("call:ann"), true}}));
    // A second add for a uid that has a track leaves that track alone: it keeps the name Ann and
    // stays muted, and nothing is reported. The tracks remain Desk and Ann.
    rig.engine.addCallGuestTrack(QStringLiteral("call:ann"), QStringLiteral("Ann again"), 1, false); // already there
    EXPECT_EQ(rig.engine.tracks().size(), 2u);
    rig.track(QStringLiteral("Ann")).setIsMuted(false);
    rig.track(QStringLiteral("Ann")).setGainDB(3); // no mute change: no report
    EXPECT_EQ(rig.muteReports.back(), (M{QStringLiteral("call:ann"), false}));
    EXPECT_EQ(rig.muteReports.size(), 2u);
    rig.engine.removeCallGuestTrack(QStringLiteral("call:ann"));
    // The new track is reported although it is not muted, so the call learns the state of a
    // returning guest whatever it is.
    rig.engine.addCallGuestTrack(QStringLiteral("call:ann"), QStringLiteral("Ann"), 1, false);
    EXPECT_EQ(rig.muteReports.size(), 3u);
    EXPECT_EQ(rig.muteReports.back(), (M{QStringLiteral("call:ann"), false}));
    // Guest tracks never reach the stored set-up.
    const auto stored = AudioTrackPreset::decodeList(*rig.studio.defaults.data(QStringLiteral("audioTrackPreset")));
    ASSERT_TRUE(stored);
    // The one stored track is Desk; Ann is in the engine's list at this point but not in the
    // stored one.
    EXPECT_EQ(stored.value().size(), 1u);
}

TEST(AudioCaptureEngineRingsTest, TheSoundboardRingFollowsTheSoundboardTrack)
{
    RingRig rig;
    const QString desk = rig.studio.uid(QStringLiteral("Desk"));
    rig.engine.syncSoundboardRegistration(); // no source yet: nothing happens
    EXPECT_TRUE(rig.engine.networkAudioDevices().empty());

    rig.engine.setSoundboardSource(std::make_shared<test::ConstantRing>(QStringLiteral("sb:soundboard"),
                                                                        QStringLiteral("Soundboard"), 2, 0.1f));
    AudioTrackPreset soundboard = preset(QStringLiteral("Soundboard"), QStringLiteral("sb:soundboard"), 0, 2);
    soundboard.isSoundboard = true;
    // Applying the presets registers the soundboard's ring by itself, since one of them is marked
    // as the soundboard and a source is set. The checks follow without a flush, so this has to be
    // done by the time the call returns.
    rig.engine.applyTrackPresets({preset(QStringLiteral("Voice"), desk, 0), soundboard});
    ASSERT_EQ(rig.engine.networkAudioDevices().size(), 1u);
    EXPECT_EQ(rig.engine.networkAudioDevices()[0].name, QStringLiteral("Soundboard"));
    // The ring's two channels lie behind Desk's two: 2 to 4, with the end not included.
    EXPECT_EQ(rig.engine.soundboardChannelRange(), (AudioChannelRange{2, 4}));
    EXPECT_EQ(rig.track(QStringLiteral("Soundboard")).resolvedInput(), Resolved(2));

    // A restart keeps it; a preset without the soundboard track drops it.
    rig.engine.start();
    EXPECT_EQ(rig.engine.inputChannelCount(), 4);
    // Without a soundboard track the ring goes although the source is still set, which leaves
    // Desk's 2 channels.
    rig.engine.applyTrackPresets({preset(QStringLiteral("Voice"), desk, 0)});
    EXPECT_TRUE(rig.engine.networkAudioDevices().empty());
    EXPECT_FALSE(rig.engine.soundboardChannelRange());
    EXPECT_EQ(rig.engine.inputChannelCount(), 2);
}

// Guests (0.5) on channel 2, the soundboard (0.1) on 3–4, the studio silent: the guest
// send hears only the guest, the mix-minus everything but the guest.
TEST(AudioCaptureEngineRingsTest, GuestsAreNeverInTheMixMinus)
{
    RingRig rig(QStringLiteral("Desk:2~silence,Out:2/out"));
    rig.engine.setSoundboardSource(std::make_shared<test::ConstantRing>(QStringLiteral("sb:soundboard"),
                                                                        QStringLiteral("Soundboard"), 2, 0.1f));
    AudioTrackPreset soundboard = preset(QStringLiteral("Soundboard"), QStringLiteral("sb:soundboard"), 0, 2);
    soundboard.isSoundboard = true;
    rig.engine.applyTrackPresets({preset(QStringLiteral("Desk"), rig.studio.uid(QStringLiteral("Desk")), 0), soundboard});
    const auto ann = rig.add(QStringLiteral("call:ann"), 1);
    rig.engine.addCallGuestTrack(QStringLiteral("call:ann"), QStringLiteral("Ann"), 1, false);
    auto call = std::make_shared<test::FakeCallReturnSink>();
    rig.engine.setCallReturnSink(call);
    rig.engine.setSendRoute(AudioCaptureEngine::Send::call, AudioCaptureEngine::SendRoute{rig.studio.uid(QStringLiteral("Out"))});
    ASSERT_TRUE(rig.engine.isSendActive(AudioCaptureEngine::Send::call));
    // At full volume the levels can be compared directly with what was fed in; a lower volume
    // would scale the 0.5 expected on Out.
    rig.engine.callSendOutput().setVolume(1.0);

    test::feed(*ann, 0.5f);
    rig.studio.advance(0.2);
    // Checked first, because the levels below mean nothing if the sink was never called.
    ASSERT_GT(call->calls, 0);
    // Both sources are constant, so a leak would show in the peak: with the guest mixed in, this
    // would be well above 0.1. In the same way the soundboard would lift the 0.5 on Out.
    EXPECT_FLOAT_EQ(test::loudest(call->left), 0.1f);
    EXPECT_FLOAT_EQ(test::loudest(call->right), 0.1f);
    EXPECT_FLOAT_EQ(test::loudest(rig.studio.system->lastRendered(rig.studio.uid(QStringLiteral("Out")))), 0.5f);
}

// While a recording runs, no recorded channel may change source: a guest who leaves
// leaves silence, one who comes back wider gets new channels at the end; the layout is
// compacted once the recording has stopped.
TEST(AudioCaptureEngineRingsTest, TheChannelLayoutStaysPutDuringARecording)
{
    RingRig rig;
    const auto ann = rig.add(QStringLiteral("call:ann"), 1);
    const auto bob = rig.add(QStringLiteral("call:bob"), 1);
    rig.engine.addCallGuestTrack(QStringLiteral("call:ann"), QStringLiteral("Ann"), 1, false);
    rig.engine.addCallGuestTrack(QStringLiteral("call:bob"), QStringLiteral("Bob"), 1, false);
    // Settles the layout before the recording begins: Desk on 0 and 1, Ann on 2, Bob on 3. These
    // are the places that must hold from here on.
    rig.engine.refreshNetworkTopology();
    auto recorder = std::make_shared<test::FakeRecordingSink>();
    rig.engine.setRecordingSink(recorder);
    // The timelines are emptied before they are switched on, so the count checked for Bob further
    // down comes from this recording alone.
    for (const auto& t : rig.engine.tracks())
        t->timeline().reset();
    rig.engine.setTimelineActive(true);
    ASSERT_EQ(rig.track(QStringLiteral("Bob")).resolvedInput(), Resolved(3));

    // Ann leaves: Bob's sound stays on channel 3, Ann's channel falls silent.
    rig.engine.unregisterNetworkAudio(QStringLiteral("call:ann"));
    test::flushMainThread();
    rig.engine.removeCallGuestTrack(QStringLiteral("call:ann")); // refused while recording
    // Ann's old ring is still held here and still written to, which shows that her channel is
    // silent because the engine no longer reads the ring, not because the ring is empty.
    test::feed(*ann, 0.25f);
    test::feed(*bob, 0.5f);
    rig.studio.advance(0.1);
    EXPECT_EQ(rig.engine.inputChannelCount(), 4);
    EXPECT_EQ(rig.track(QStringLiteral("Bob")).resolvedInput(), Resolved(3));
    // The track is still in the list, as its removal was refused, but it has no channel until a
    // ring for its uid returns.
    EXPECT_FALSE(rig.track(QStringLiteral("Ann")).resolvedInput());
    ASSERT_EQ(recorder->lastChannels, 4);
    EXPECT_EQ(test::loudest(recorder->lastBuffer[2]), 0.0f);
    EXPECT_EQ(test::loudest(recorder->lastBuffer[3]), 0.5f);

    // Ann comes back in stereo: new channels at the end, reported for a file of its own.
    const auto annStereo = rig.add(QStringLiteral("call:ann"), 2);
    // Channel 2 is not given back to her: one channel cannot hold a stereo ring, and widening it
    // would push Bob off 3. She gets 4 and 5 instead, and the silent place keeps counting, which
    // makes 4 + 2 = 6.
    EXPECT_EQ(rig.track(QStringLiteral("Ann")).resolvedInput(), Resolved(4));
    EXPECT_EQ(rig.track(QStringLiteral("Bob")).resolvedInput(), Resolved(3));
    EXPECT_EQ(rig.engine.inputChannelCount(), 6);
    EXPECT_EQ(std::get<1>(rig.resolutions.back()), 4);

    // Bob drops out and rejoins as before: he takes his own channel again, unreported.
    const auto reports = rig.resolutions.size();
    rig.engine.unregisterNetworkAudio(QStringLiteral("call:bob"));
    // The same uid with the same width fits the place that was left, so the recorded channel
    // carries on with Bob. The sound below goes into the ring returned here, as the earlier one
    // was unregistered.
    const auto bobAgain = rig.add(QStringLiteral("call:bob"), 1);
    EXPECT_EQ(rig.track(QStringLiteral("Bob")).resolvedInput(), Resolved(3));
    EXPECT_EQ(rig.resolutions.size(), reports);
    test::feed(*bobAgain, 0.75f);
    test::feed(*annStereo, 0.25f);
    rig.studio.advance(0.1);
    ASSERT_EQ(recorder->lastChannels, 6);
    EXPECT_EQ(test::loudest(recorder->lastBuffer[3]), 0.75f);
    EXPECT_EQ(test::loudest(recorder->lastBuffer[4]), 0.25f);
    EXPECT_GT(rig.track(QStringLiteral("Bob")).timeline().count(), 0);

    // The recording stops: the silent place goes, everyone moves down.
    rig.engine.setTimelineActive(false);
    // Switching the timeline off does not compact the layout within the call; the move waits for
    // the main thread, so the count is still 6 here.
    EXPECT_EQ(rig.engine.inputChannelCount(), 6); // not before the recorder has let go
    test::flushMainThread();
    // Only the silent channel 2 is removed, 6 - 1 = 5: Bob moves from 3 to 2 and Ann from 4 to 3.
    EXPECT_EQ(rig.engine.inputChannelCount(), 5);
    EXPECT_EQ(rig.track(QStringLiteral("Bob")).resolvedInput(), Resolved(2));
    EXPECT_EQ(rig.track(QStringLiteral("Ann")).resolvedInput(), Resolved(3));

    // Without a recording a leaving ring's channels are given up at once.
    rig.engine.unregisterNetworkAudio(QStringLiteral("call:bob"));
    test::flushMainThread();
    // Bob's single channel goes with the first flush, leaving Desk's two and Ann's two, which now
    // start at 2.
    EXPECT_EQ(rig.engine.inputChannelCount(), 4);
    EXPECT_EQ(rig.track(QStringLiteral("Ann")).resolvedInput(), Resolved(2));
}


// The real clock: the input runs on the backend's thread while a guest's producer thread
// registers and writes its ring and the main thread changes the tracks. Nothing here
// depends on speed; it shows the threads meet only where they should.
TEST(AudioCaptureEngineRingsTest, RunsOnTheRealClockWithAProducerThread)
{
    // Built without test::Studio, whose clock stands still until a test advances it; here the
    // devices have to run on their own.
    auto system = std::make_shared<VirtualAudioSystem>(parseVirtualDevices(QStringLiteral("Desk:2,Out:2/out")).value());
    // Must be in place before the engine is created and stay until it is gone. Being declared
    // earlier, it is destroyed later.
    AudioSystem::ScopedOverride installed(system);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    AudioCaptureEngine engine(&defaults);
    auto recorder = std::make_shared<test::FakeRecordingSink>();
    engine.start();
    ASSERT_TRUE(engine.isRunning());
    engine.setSendRoute(AudioCaptureEngine::Send::monitor, AudioCaptureEngine::SendRoute{VirtualAudioSystem::uidForName(QStringLiteral("Out"))});
    engine.addCallGuestTrack(QStringLiteral("call:ann"), QStringLiteral("Ann"), 1, false);

    std::atomic<bool> quit{false};
    // The guest asks for its ring on each round instead of keeping it, so registration runs
    // against the main thread's changes all the time; with the uid and width unchanged this gives
    // the existing ring. A block of 480 samples at 48000 Hz is 10 ms of sound, written about every
    // 5 ms, so the ring does not run dry.
    std::thread guest([&] {
        std::vector<float> block(480, 0.5f);
        std::int64_t channels = 1;
        while (!quit.load()) {
            auto ring = engine.registerNetworkAudio(QStringLiteral("call:ann"), QStringLiteral("Ann"), channels);
            ring->write(block.data(), 0, 480, 48000, engine.sampleRate());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // The guest track was added last, so it is at the back. The reference is used until the end of
    // the test, so this track must not be removed before then.
    const auto& ann = *engine.tracks().back();
    // EXPECT, not ASSERT, while the thread runs: an early return would destroy a std::thread that
    // has not been joined, which ends the whole program. The level is constant at 0.5, so 0.4
    // leaves some room.
    EXPECT_TRUE(test::waitUntil([&] { return ann.resolvedInput() && ann.peakLevel() > 0.4f; }, std::chrono::seconds(30)));
    // The sink is set on odd rounds and the timeline is active on multiples of 3. Within six
    // rounds all four combinations occur, for example active without a sink at 0 and active with
    // one at 3.
    for (int i = 0; i < 20; ++i) {
        engine.tracks().front()->setGainDB(i % 2 ? -6 : 0);
        engine.setRecordingSink(i % 2 ? recorder : nullptr);
        engine.setTimelineActive(i % 3 == 0);
        // The condition never holds, so this waits out the full 10 ms and gives the other threads
        // time to meet each change.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(10));
    }
    // The loop ends with the settings of its last round, so both are set again to a known state
    // before the recorder is awaited.
    engine.setTimelineActive(false);
    engine.setRecordingSink(recorder);
    EXPECT_TRUE(test::waitUntil([&] { return recorder->calls.load() > 0; }, std::chrono::seconds(30)));
    quit.store(true);
    // The guest must have ended before its ring is dropped. Another round of its loop would
    // register the ring again, and the wait for Ann to lose her channel could fail.
    guest.join();
    engine.unregisterNetworkAudio(QStringLiteral("call:ann"));
    EXPECT_TRUE(test::waitUntil([&] { return !ann.resolvedInput(); }, std::chrono::seconds(30)));
    engine.stop();
}

} // namespace
} // namespace kb
