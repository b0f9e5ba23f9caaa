// Soundboard playback through the real engine on a manual-clocked virtual device:
// triggers and their refusals, sound events, the poll, and engine rate changes.

#include "capture/audio/SoundboardEngine.h"

#include "EngineTestSupport.h"
#include "SoundFiles.h"
#include "platform/MainThread.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

using test::preset;

// The engine on a silent stereo "Desk", a soundboard attached before the start, and two
// sounds: a one-second tone and a looping half-second tone at another pitch.
struct PlaybackRig {
    explicit PlaybackRig(bool soundboardTrack = true)
        : studio(QStringLiteral("Desk:2~silence"))
        , engine(&studio.defaults)
        , board(&studio.defaults)
    {
        // Track order fixes the channels: stereo Desk takes 0 and 1, so a soundboard track after
        // it gets 2 and 3, where the tests listen.
        std::vector<AudioTrackPreset> tracks{preset(QStringLiteral("Desk"), studio.uid(QStringLiteral("Desk")), 0)};
        if (soundboardTrack) {
            AudioTrackPreset soundboard = preset(QStringLiteral("Soundboard"), QStringLiteral("sb:soundboard"), 0, 2);
            soundboard.isSoundboard = true;
            tracks.push_back(soundboard);
        }
        test::storeTracks(studio.defaults, tracks);
        const QString sting = studio.dir.filePath(QStringLiteral("Sting.wav"));
        const QString bed = studio.dir.filePath(QStringLiteral("Bed.wav"));
        // The checks here are EXPECT because ASSERT can't be used in a constructor; a failure is
        // recorded and the setup goes on. Bed's 24000 frames hold 250 whole cycles of 500 Hz (96
        // frames each), so its loop joins without a jump.
        EXPECT_TRUE(test::writeWav(sting, 48000, 1, 48000, test::sine(1000, 48000)));
        EXPECT_TRUE(test::writeWav(bed, 48000, 2, 24000, test::sine(500, 48000)));
        stingID = board.addSound(sting);
        bedID = board.addSound(bed);
        board.setLoop(bedID, true);
        // Events are kept as action and name in one string, such as "start Sting". The handler
        // captures this, so a rig must stay where it was built.
        board.onSoundEvent = [this](const SoundboardSound& sound, const QString& action) {
            events.push_back(action + QStringLiteral(" ") + sound.name);
        };
        board.attach(engine);
        recorder = std::make_shared<test::FakeRecordingSink>();
        engine.setRecordingSink(recorder);
        engine.start();
        EXPECT_TRUE(engine.isRunning()) << qPrintable(engine.errorMessageText());
        // Sounds become available some time after the start, and trigger refuses one that isn't,
        // so both must be ready before a test begins. Index 0 is Sting and 1 is Bed, the order
        // they were added in.
        EXPECT_TRUE(test::waitUntil([this] { return board.sounds()[0].available && board.sounds()[1].available; },
                                    std::chrono::seconds(60)));
    }

    // Engine and board are given a pointer to studio.defaults, so studio comes before them: it is
    // built first and destroyed last.
    test::Studio studio;
    AudioCaptureEngine engine;
    SoundboardEngine board;
    std::shared_ptr<test::FakeRecordingSink> recorder;
    QUuid stingID;
    QUuid bedID;
    QStringList events;
};

TEST(SoundboardPlaybackTest, TriggersPlayOnTheSoundboardChannelsAndReportStopThenStart)
{
    PlaybackRig rig;
    ASSERT_EQ(rig.engine.soundboardChannelRange(), (AudioChannelRange{2, 4}));
    // trigger returns the text of a refusal, so nullopt means accepted; its second argument asks
    // for a toggle. The start event arrives inside the call, before the device clock moves.
    EXPECT_EQ(rig.board.trigger(rig.stingID, false), std::nullopt);
    EXPECT_EQ(rig.events, QStringList{QStringLiteral("start Sting")});
    EXPECT_EQ(rig.board.playingID(), rig.stingID);
    EXPECT_TRUE(rig.board.isPollTimerRunning());
    rig.studio.advance(0.1);
    ASSERT_EQ(rig.recorder->lastChannels, 4);
    EXPECT_NEAR(test::toneAmplitude(rig.recorder->history[2], 1000), 0.5, 0.02);
    EXPECT_NEAR(test::toneAmplitude(rig.recorder->history[3], 1000), 0.5, 0.02);

    rig.events.clear();
    EXPECT_EQ(rig.board.trigger(rig.bedID, true), std::nullopt); // toggle of another sound: a start
    EXPECT_EQ(rig.events, (QStringList{QStringLiteral("stop Sting"), QStringLiteral("start Bed")}));
    // A cross-fade takes 12000 frames, 0.25 s at 48 kHz, so after 0.4 s Sting has faded out and
    // Bed's 500 Hz is left.
    rig.studio.advance(0.4);
    EXPECT_NEAR(test::toneAmplitude(rig.recorder->history[2], 500), 0.5, 0.02);
    EXPECT_LT(test::toneAmplitude(rig.recorder->history[2], 1000), 0.01);

    rig.events.clear();
    EXPECT_EQ(rig.board.trigger(rig.bedID, true), std::nullopt); // toggle of the playing sound
    EXPECT_EQ(rig.events, QStringList{QStringLiteral("stop Bed")});
    // The board forgets the sound and stops its timer at once, while the renderer still fades it
    // over 14400 frames (0.3 s). Advancing 0.4 s goes past that, so exact zero can be expected.
    EXPECT_EQ(rig.board.playingID(), std::nullopt);
    EXPECT_FALSE(rig.board.isPollTimerRunning());
    rig.studio.advance(0.4);
    EXPECT_EQ(test::loudest(rig.recorder->history[2]), 0.0f);

    rig.events.clear();
    rig.board.stopPlayback(); // nothing plays: no event
    EXPECT_TRUE(rig.events.isEmpty());
}

TEST(SoundboardPlaybackTest, ARefusedTriggerChangesNothing)
{
    PlaybackRig rig;
    ASSERT_EQ(rig.board.trigger(rig.bedID, false), std::nullopt);
    // The renderer takes up a trigger only when it is pulled, so time must pass before its
    // snapshot can show Bed.
    rig.studio.advance(0.1);
    rig.events.clear();

    const QUuid missing = rig.board.addSound(rig.studio.dir.filePath(QStringLiteral("Gone.wav")));
    ASSERT_TRUE(test::waitUntil([&] { return rig.board.lastError().has_value(); }, std::chrono::seconds(60)));
    const struct {
        QUuid id;
        const char* text;
    } cases[] = {
        {QUuid::createUuid(), SoundboardEngine::kUnknownSoundText},
        {missing, SoundboardEngine::kUnavailableText},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rig.board.trigger(c.id, false), QString::fromLatin1(c.text));
        EXPECT_EQ(rig.board.trigger(c.id, true), QString::fromLatin1(c.text));
    }
    // Sting is known and was decoded, so the stopped engine is the ground left for refusing it.
    rig.engine.stop();
    EXPECT_EQ(rig.board.trigger(rig.stingID, false), QString::fromLatin1(SoundboardEngine::kEngineNotRunningText));
    SoundboardEngine detached(&rig.studio.defaults);
    EXPECT_EQ(detached.trigger(rig.stingID, false), QString::fromLatin1(SoundboardEngine::kEngineNotRunningText));

    EXPECT_TRUE(rig.events.isEmpty());
    EXPECT_EQ(rig.board.playingID(), rig.bedID);
    ASSERT_TRUE(rig.board.renderer().playingSnapshot());
    EXPECT_EQ(rig.board.renderer().playingSnapshot()->soundID, rig.bedID);
}

TEST(SoundboardPlaybackTest, ThePollReportsTheEndOfASoundAndLoopsNeverEnd)
{
    PlaybackRig rig;
    ASSERT_EQ(rig.board.trigger(rig.stingID, false), std::nullopt);
    rig.studio.advance(0.5);
    rig.board.pollPlayback();
    EXPECT_EQ(rig.board.playingID(), rig.stingID);
    // 0.5 s and 0.6 s make 1.1 s, past Sting's 48000 frames. The renderer frees the voice by
    // itself, but the board reports it from a poll, called by hand here so that the result follows
    // the virtual clock.
    rig.studio.advance(0.6); // past its one second
    rig.events.clear();
    rig.board.pollPlayback();
    EXPECT_EQ(rig.events, QStringList{QStringLiteral("end Sting")});
    EXPECT_EQ(rig.board.playingID(), std::nullopt);
    EXPECT_FALSE(rig.board.isPollTimerRunning());

    ASSERT_EQ(rig.board.trigger(rig.bedID, false), std::nullopt);
    rig.studio.advance(2.0);
    rig.events.clear();
    rig.board.pollPlayback();
    EXPECT_TRUE(rig.events.isEmpty());
    EXPECT_EQ(rig.board.playingID(), rig.bedID);

    // Removing the playing sound stops it first.
    rig.board.removeSound(rig.bedID);
    // A sound cut short reports stop; end is for one that ran out.
    EXPECT_EQ(rig.events, QStringList{QStringLiteral("stop Bed")});
}

TEST(SoundboardPlaybackTest, WithoutASoundboardTrackATriggerStartsAndTheNextPollEnds)
{
    PlaybackRig rig(false);
    EXPECT_FALSE(rig.engine.soundboardChannelRange());
    // Without channels to play on, trigger still accepts the sound and reports its start. The test
    // doesn't advance the device clock; it waits for the timer.
    EXPECT_EQ(rig.board.trigger(rig.stingID, false), std::nullopt);
    EXPECT_EQ(rig.board.playingID(), rig.stingID);
    // The timer's own poll, 0.5 s later on the real clock.
    ASSERT_TRUE(test::waitUntil([&] { return !rig.board.playingID(); }, std::chrono::seconds(20)));
    EXPECT_EQ(rig.events, (QStringList{QStringLiteral("start Sting"), QStringLiteral("end Sting")}));
    EXPECT_FALSE(rig.board.isPollTimerRunning());
}

TEST(SoundboardPlaybackTest, ANewEngineRateSilencesAtOnceAndDecodesEverySoundAgain)
{
    PlaybackRig rig;
    ASSERT_EQ(rig.board.trigger(rig.bedID, false), std::nullopt);
    rig.studio.advance(0.1);
    rig.events.clear();

    rig.engine.start(); // the same rate: what plays plays on
    EXPECT_EQ(rig.board.playingID(), rig.bedID);
    EXPECT_TRUE(rig.board.sounds()[0].available);

    // Called directly to act as a restart at another rate. The renderer plays clips frame for
    // frame, so those decoded for 48 kHz would run at the wrong speed; they are dropped with the
    // playing voice, and no stop event is sent.
    rig.board.engineDidStart(44100);
    EXPECT_EQ(rig.board.playingID(), std::nullopt);
    EXPECT_TRUE(rig.events.isEmpty());
    EXPECT_FALSE(rig.board.renderer().playingSnapshot());
    EXPECT_FALSE(rig.board.sounds()[0].available);
    EXPECT_FALSE(rig.board.sounds()[1].available);
    EXPECT_EQ(rig.board.totalDecodedBytes(), 0);
    rig.studio.advance(0.1);
    EXPECT_EQ(test::loudest(rig.recorder->lastBuffer[2]), 0.0f);
    ASSERT_TRUE(test::waitUntil([&] { return rig.board.sounds()[0].available && rig.board.sounds()[1].available; },
                                std::chrono::seconds(60)));
    EXPECT_EQ(rig.board.clip(rig.stingID)->sampleRate(), 44100.0);
    // About 44100 frames at 44100 Hz are still one second.
    EXPECT_NEAR(rig.board.sounds()[0].durationSeconds, 1.0, 0.01);
}

} // namespace
} // namespace kb
