// The operator's track operations on a running engine: where added tracks go, their names
// and colours, default tracks, the stored set-up and the soundboard track.

#include "capture/audio/AudioCaptureEngine.h"

#include "EngineTestSupport.h"
#include "recording/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kb {
namespace {

using test::preset;
using Input = std::optional<AudioInputSelection>;

struct TrackRig {
    explicit TrackRig(const QString& devices, std::optional<std::vector<AudioTrackPreset>> stored = std::nullopt)
        : studio(devices)
        , engine(&studio.defaults)
    {
        if (stored)
            test::storeTracks(studio.defaults, *stored);
        engine.onEngineStarted = [this](double) { ++starts; };
        engine.start();
        EXPECT_TRUE(engine.isRunning()) << qPrintable(engine.errorMessageText());
    }
    QString uid(const QString& name) const { return studio.uid(name); }
    std::vector<AudioTrackPreset> stored() const
    {
        const auto data = studio.defaults.data(QStringLiteral("audioTrackPreset"));
        return data ? AudioTrackPreset::decodeList(*data).value() : std::vector<AudioTrackPreset>{};
    }

    test::Studio studio;
    AudioCaptureEngine engine;
    int starts = 0;
};

// Added tracks take the first free place over the open devices in order; only a track's
// first channel counts as taken, and stereo tracks start on even channels.
TEST(AudioCaptureEngineTracksTest, AddedTracksTakeTheFirstFreeChannels)
{
    const QString desk = VirtualAudioSystem::uidForName(QStringLiteral("Desk"));
    const QString a = VirtualAudioSystem::uidForName(QStringLiteral("A"));
    const QString b = VirtualAudioSystem::uidForName(QStringLiteral("B"));
    struct Case {
        const char* what;
        const char* devices;
        std::vector<AudioTrackPreset> before;
        std::function<void(AudioCaptureEngine&)> arrange;
        std::vector<std::int64_t> adds;
        std::vector<Input> expected; // the added tracks' inputs, in order
    };
    const Case cases[] = {
        {"three stereo adds on four channels", "Desk:4", {}, {}, {2, 2, 2},
         {AudioInputSelection{desk, 0}, AudioInputSelection{desk, 2}, std::nullopt}},
        {"a stereo track on 0 leaves 1 for a mono add", "Desk:4", {preset(QStringLiteral("S"), desk, 0, 2)}, {}, {1, 1},
         {AudioInputSelection{desk, 1}, AudioInputSelection{desk, 2}}},
        {"a stereo add starts on an even channel", "Desk:4", {preset(QStringLiteral("M"), desk, 0)}, {}, {2},
         {AudioInputSelection{desk, 2}}},
        {"a full first device gives the second's first channel", "A:2,B:2",
         {preset(QStringLiteral("A1"), a, 0), preset(QStringLiteral("A2"), a, 1), preset(QStringLiteral("B1"), b, 0)},
         [](AudioCaptureEngine& e) { e.removeTrack(e.tracks().back()->id()); }, // B stays open, now free
         {1},
         {AudioInputSelection{b, 0}}},
    };
    for (const auto& c : cases) {
        TrackRig rig(QString::fromLatin1(c.devices), c.before);
        if (c.before.empty())
            rig.engine.applyTrackPresets({});
        if (c.arrange)
            c.arrange(rig.engine);
        const std::size_t first = rig.engine.tracks().size();
        for (const auto n : c.adds)
            rig.engine.addTrack(n);
        ASSERT_EQ(rig.engine.tracks().size(), first + c.adds.size()) << c.what;
        for (std::size_t i = 0; i < c.adds.size(); ++i) {
            const auto& t = *rig.engine.tracks()[first + i];
            EXPECT_EQ(t.input(), c.expected[i]) << c.what << ", add " << i;
            EXPECT_EQ(t.channelCount(), c.adds[i]) << c.what;
            EXPECT_EQ(t.resolvedInput().has_value(), c.expected[i].has_value()) << c.what;
            EXPECT_TRUE(t.isArmed());
        }
        EXPECT_EQ(rig.starts, 1) << c.what << ": adding never restarts";
        EXPECT_EQ(rig.stored().size(), rig.engine.tracks().size()) << c.what << ": every add is stored";
    }
}

TEST(AudioCaptureEngineTracksTest, AddedTracksAreNumberedAndColouredByTheirPlace)
{
    TrackRig rig(QStringLiteral("Desk:4"));
    rig.engine.applyTrackPresets({});
    for (int i = 0; i < 9; ++i)
        rig.engine.addTrack(1);
    const auto& tracks = rig.engine.tracks();
    ASSERT_EQ(tracks.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(tracks[i]->name(), QStringLiteral("Track %1").arg(i + 1));
        EXPECT_EQ(tracks[i]->colorIndex(), qint64(i % 8)) << i;
    }
    EXPECT_FALSE(tracks[4]->input()); // four channels, four mono tracks
    const auto stored = rig.stored();
    ASSERT_EQ(stored.size(), 9u);
    EXPECT_EQ(stored[8].name, QStringLiteral("Track 9"));
    EXPECT_EQ(stored[8].colorIndex, 0);
    EXPECT_FALSE(stored[8].input);
}

// Default tracks: one mono track per channel, at most eight, named by the first 14
// user-perceived characters of the device's name.
TEST(AudioCaptureEngineTracksTest, DefaultTrackNamesAndCount)
{
    const struct {
        QString name;
        int channels;
        std::size_t count;
        QString firstName;
    } cases[] = {
        {QStringLiteral("Desk Microphone Array"), 4, 4, QStringLiteral("Desk Microphon 1")},
        {QStringLiteral("Eighteen Channel Desk"), 18, 8, QStringLiteral("Eighteen Chann 1")},
        {QStringLiteral("Mic"), 1, 1, QStringLiteral("Mic 1")},
        // Combining accents stay with their letters: 14 characters are 15 code units here.
        {QStringLiteral("Re\u0301gie Mikrofon Zwei"), 2, 2, QStringLiteral("Re\u0301gie Mikrofon 1")},
        // An emoji outside the basic plane, or a joined emoji sequence, is never cut.
        {QStringLiteral("Studio Desk A\U0001F399 Left"), 2, 2, QStringLiteral("Studio Desk A\U0001F399 1")},
        {QStringLiteral("Podcast Desk \U0001F469\u200D\U0001F469\u200D\U0001F467 Mix"), 2, 2,
         QStringLiteral("Podcast Desk \U0001F469\u200D\U0001F469\u200D\U0001F467 1")},
    };
    for (const auto& c : cases) {
        test::Studio studio(QStringLiteral("Out:2/out"));
        VirtualDeviceSetup spec;
        spec.name = c.name;
        spec.inputChannels = c.channels;
        studio.system->addDevice(spec);
        AudioCaptureEngine engine(&studio.defaults);
        engine.start();
        const auto& tracks = engine.tracks();
        ASSERT_EQ(tracks.size(), c.count) << qPrintable(c.name);
        EXPECT_EQ(tracks.front()->name(), c.firstName) << qPrintable(tracks.front()->name());
        const QString prefix = c.firstName.chopped(2);
        for (std::size_t d = 0; d < c.count; ++d) {
            EXPECT_EQ(tracks[d]->name(), prefix + QStringLiteral(" %1").arg(d + 1));
            EXPECT_EQ(tracks[d]->input(), Input(AudioInputSelection{studio.uid(c.name), std::int64_t(d)}));
            EXPECT_EQ(tracks[d]->colorIndex(), qint64(d));
            EXPECT_EQ(tracks[d]->channelCount(), 1);
        }
        EXPECT_FALSE(studio.defaults.contains(QStringLiteral("audioTrackPreset"))); // defaults are not stored
    }
}

// What the store holds decides the first tracks: an empty list or an unreadable value
// gives default tracks; an unreadable value is logged and left until the next store.
TEST(AudioCaptureEngineTracksTest, StoredSetUpTable)
{
    const struct {
        const char* what;
        QByteArray stored;
        bool logged;
    } cases[] = {
        {"empty list", QByteArrayLiteral("[]"), false},
        {"not JSON", QByteArrayLiteral("{nope"), true},
        {"entry without a name", QByteArrayLiteral(R"([{"isArmed":true,"gainDB":0}])"), true},
    };
    for (const auto& c : cases) {
        test::Studio studio(QStringLiteral("Desk:2"));
        studio.defaults.setData(QStringLiteral("audioTrackPreset"), c.stored);
        test::LogCapture log;
        AudioCaptureEngine engine(&studio.defaults);
        engine.start();
        ASSERT_EQ(engine.tracks().size(), 2u) << c.what;
        EXPECT_EQ(engine.tracks()[0]->name(), QStringLiteral("Desk 1")) << c.what;
        EXPECT_EQ(log.count(QStringLiteral("audioTrackPreset kunne ikke afkodes (%1 bytes): ").arg(c.stored.size())),
                  c.logged ? 1 : 0)
            << c.what;
        EXPECT_EQ(studio.defaults.data(QStringLiteral("audioTrackPreset")), c.stored) << c.what;
    }

    // Removing every track stores exactly "[]" as data; guests are never stored.
    TrackRig rig(QStringLiteral("Desk:2"));
    rig.engine.addCallGuestTrack(QStringLiteral("call:ann"), QStringLiteral("Ann"), 1, false);
    while (rig.engine.tracks().size() > 1)
        rig.engine.removeTrack(rig.engine.tracks().front()->id());
    EXPECT_EQ(rig.studio.defaults.data(QStringLiteral("audioTrackPreset")), QByteArrayLiteral("[]"));
    EXPECT_EQ(rig.engine.tracks().front()->name(), QStringLiteral("Ann"));
    EXPECT_EQ(rig.starts, 1);
}

// A guest's track is transient only when the call adds it: from a preset it is an
// ordinary track that is stored and that the guest's leaving does not remove.
TEST(AudioCaptureEngineTracksTest, AGuestInputFromAPresetMakesAnOrdinaryTrack)
{
    TrackRig rig(QStringLiteral("Desk:2"));
    rig.engine.applyTrackPresets({preset(QStringLiteral("Ann"), QStringLiteral("call:ann"), 0)});
    rig.engine.addCallGuestTrack(QStringLiteral("call:ann"), QStringLiteral("Ann (call)"), 1, false); // uid in use
    rig.engine.removeCallGuestTrack(QStringLiteral("call:ann"));
    ASSERT_EQ(rig.engine.tracks().size(), 1u);
    EXPECT_EQ(rig.engine.tracks()[0]->name(), QStringLiteral("Ann"));
    EXPECT_FALSE(rig.engine.tracks()[0]->isTransient);
    ASSERT_EQ(rig.stored().size(), 1u);
    EXPECT_EQ(rig.stored()[0].input, Input(AudioInputSelection{QStringLiteral("call:ann"), 0}));
}

TEST(AudioCaptureEngineTracksTest, OneSoundboardTrackWhoseRemovalNeedsNoRestart)
{
    TrackRig rig(QStringLiteral("Desk:2~silence"), std::vector{preset(QStringLiteral("Voice"), QStringLiteral("virtual:Desk"), 0)});
    rig.engine.setSoundboardSource(std::make_shared<test::ConstantRing>(QStringLiteral("sb:soundboard"),
                                                                        QStringLiteral("Soundboard"), 2, 0.1f));
    rig.engine.addSoundboardTrack();
    rig.engine.addSoundboardTrack();
    ASSERT_EQ(rig.engine.tracks().size(), 2u);
    const auto& board = *rig.engine.tracks().back();
    EXPECT_EQ(board.name(), QStringLiteral("Soundboard"));
    EXPECT_TRUE(board.isSoundboard());
    EXPECT_EQ(board.channelCount(), 2);
    EXPECT_EQ(board.colorIndex(), 1);
    EXPECT_EQ(board.input(), Input(AudioInputSelection{QStringLiteral("sb:soundboard"), 0}));
    EXPECT_EQ(board.resolvedInput(), std::optional<std::int64_t>(2));
    EXPECT_EQ(rig.engine.networkAudioDevices().size(), 1u);
    ASSERT_EQ(rig.stored().size(), 2u);
    EXPECT_EQ(rig.stored()[1].isSoundboard, true);

    rig.engine.removeTrack(board.id());
    EXPECT_EQ(rig.starts, 1);
    EXPECT_TRUE(rig.engine.networkAudioDevices().empty());
    EXPECT_EQ(rig.engine.inputChannelCount(), 2);
    EXPECT_EQ(rig.stored().size(), 1u);

    // An id no track has removes nothing, and still stores.
    rig.studio.defaults.remove(QStringLiteral("audioTrackPreset"));
    rig.engine.removeTrack(QUuid::createUuid());
    EXPECT_EQ(rig.engine.tracks().size(), 1u);
    EXPECT_EQ(rig.stored().size(), 1u);
    EXPECT_EQ(rig.starts, 1);
}

} // namespace
} // namespace kb
