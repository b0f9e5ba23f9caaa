/*
 * Checks one track's state: its channel count, meter levels, waveform history, clip indication,
 * change signals and conversion to and from a preset. Meter updates and setup changes take
 * separate paths. Setters emit a signal when the value changes and call onControlChange each time,
 * whereas updateMeter leaves that hook alone. Clipping is the one state here that ends by itself
 * after a while, so its test has to wait.
 */
#include "capture/audio/AudioTrack.h"

#include "support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kb {
namespace {

using namespace std::chrono_literals;

// The starting values matter to the tests that change fields: the track begins armed and on input
// channel 0, so setting it to unarmed or to channel 1 is a real change.
std::unique_ptr<AudioTrack> track(std::int64_t channels = 1)
{
    return std::make_unique<AudioTrack>(QStringLiteral("Track 1"), AudioInputSelection{QStringLiteral("virtual:A"), 0},
                                        channels, false, true);
}

TEST(AudioTrackTest, ChannelCountIsMonoOrStereo)
{
    // Anything below 1 becomes mono and anything above 2 becomes stereo, so the track has no other
    // count to deal with.
    for (const auto& [given, expected] : {std::pair{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {6, 2}})
        EXPECT_EQ(track(given)->channelCount(), expected) << given;
}

TEST(AudioTrackTest, MeterUpdateShiftsWaveformsAndMirrorsMono)
{
    auto t = track();
    EXPECT_EQ(t->waveform().size(), AudioTrack::kWaveformLength);
    // With no right-hand values the right peak takes the left one, so a stereo meter shows a mono
    // track evenly.
    t->updateMeter(0.5f, 0.2f);
    EXPECT_EQ(t->peakLevel(), 0.5f);
    EXPECT_EQ(t->peakLevelRight(), 0.5f);
    EXPECT_EQ(t->waveform().size(), 240);
    EXPECT_EQ(t->waveform().back(), 0.5f);
    EXPECT_EQ(t->waveformRMS().back(), 0.2f);

    auto s = track(2);
    // The arguments are left peak, left RMS, right peak, right RMS. The waveforms keep the louder
    // side of each: 0.3 of 0.1 and 0.3, and 0.4 of 0.05 and 0.4.
    s->updateMeter(0.1f, 0.05f, 0.3f, 0.4f);
    EXPECT_EQ(s->peakLevel(), 0.1f);
    EXPECT_EQ(s->peakLevelRight(), 0.3f);
    EXPECT_EQ(s->waveform().back(), 0.3f);
    EXPECT_EQ(s->waveformRMS().back(), 0.4f);
    s->updateMeter(0.6f, 0.1f, 0.2f, 0.0f);
    // The new value went in at index 239 and moved the previous one to 238; the length stays at
    // 240.
    EXPECT_EQ(s->waveform()[238], 0.3f); // oldest first
    EXPECT_EQ(s->waveformRMS().back(), 0.1f);
    EXPECT_EQ(s->waveformRMS().size(), 240);
}

TEST(AudioTrackTest, ClipIndicationFromPointNinetyNineAndItsHold)
{
    struct Case {
        float left;
        std::optional<float> right;
        bool clips;
    };
    // The limit of 0.99 is itself clipping, and either channel is enough: 0.995 on the right
    // counts although the left is at 0.1. Mono cases pass no right values.
    for (const auto& c : {Case{0.1f, 0.995f, true}, Case{0.989f, 0.989f, false}, Case{0.99f, std::nullopt, true},
                          Case{0.98999f, std::nullopt, false}}) {
        auto t = track(c.right ? 2 : 1);
        t->updateMeter(c.left, 0.0f, c.right, c.right ? std::optional(0.0f) : std::nullopt);
        EXPECT_EQ(t->isClipping(), c.clips) << c.left;
    }
    auto t = track();
    QSignalSpy changes(t.get(), &AudioTrack::isClippingChanged);
    t->updateMeter(1.0f, 0.5f);
    t->updateMeter(1.0f, 0.5f); // a second clipping buffer extends, it does not toggle
    // One signal for two loud buffers; the second comes at the release, which makes 2 in the end.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(test::waitUntil([&] { return !t->isClipping(); }, 10s)); // released after the hold
    EXPECT_EQ(changes.count(), 2);
}

TEST(AudioTrackTest, SetupFieldsNotifyOnChangeAndAlwaysCallTheHook)
{
    auto t = track();
    int hookCalls = 0;
    t->onControlChange = [&] { ++hookCalls; };
    struct Field {
        const char* name;
        std::function<void()> assign;
        void (AudioTrack::*signal)();
    };
    // Each assigned value must differ from the one the track starts with, otherwise the first call
    // would emit no signal and the count of 1 would fail.
    const Field fields[] = {
        {"name", [&] { t->setName(QStringLiteral("Host")); }, &AudioTrack::nameChanged},
        {"input", [&] { t->setInput(AudioInputSelection{QStringLiteral("virtual:A"), 1}); }, &AudioTrack::inputChanged},
        {"isArmed", [&] { t->setIsArmed(false); }, &AudioTrack::isArmedChanged},
        {"colorIndex", [&] { t->setColorIndex(5); }, &AudioTrack::colorIndexChanged},
        {"gainDB", [&] { t->setGainDB(-6); }, &AudioTrack::gainDBChanged},
        {"isMuted", [&] { t->setIsMuted(true); }, &AudioTrack::isMutedChanged},
        {"isSolo", [&] { t->setIsSolo(true); }, &AudioTrack::isSoloChanged},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        // A new spy and a reset counter for each field keep one field's calls out of the next
        // one's counts.
        QSignalSpy spy(t.get(), f.signal);
        hookCalls = 0;
        f.assign();
        f.assign(); // the same value again
        EXPECT_EQ(spy.count(), 1);
        // The hook runs even when the value is unchanged, so code attached to it must cope with
        // repeated calls.
        EXPECT_EQ(hookCalls, 2);
    }
    hookCalls = 0;
    t->updateMeter(0.5f, 0.1f);
    EXPECT_EQ(hookCalls, 0); // meters never call it
}

TEST(AudioTrackTest, PresetRoundTripAndBuildingRules)
{
    auto t = track(2);
    t->setColorIndex(3);
    t->setGainDB(-4.5);
    t->setIsMuted(true); // not part of the preset
    const auto p = t->preset();
    EXPECT_EQ(p.name, QStringLiteral("Track 1"));
    EXPECT_EQ(p.input, (AudioInputSelection{QStringLiteral("virtual:A"), 0}));
    EXPECT_EQ(p.colorIndex, 3);
    EXPECT_EQ(p.channelCount, 2);
    EXPECT_EQ(p.isSoundboard, false);
    EXPECT_EQ(p.gainDB, -4.5);

    struct Case {
        std::optional<std::int64_t> channelCount;
        std::int64_t channels;
    };
    // An absent count and 0 both build a mono track, and 6 builds a stereo one, the same limits as
    // when a track is constructed directly.
    for (const auto& c : {Case{std::nullopt, 1}, Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{6, 2}}) {
        AudioTrackPreset preset;
        preset.name = QStringLiteral("Guest");
        preset.input = AudioInputSelection{QStringLiteral("call:guest:1"), 0};
        preset.channelCount = c.channelCount;
        preset.colorIndex = 11; // kept as stored; the palette wraps it
        const auto built = AudioTrack::fromPreset(preset);
        EXPECT_EQ(built->channelCount(), c.channels);
        EXPECT_EQ(built->colorIndex(), 11);
        EXPECT_FALSE(built->isSoundboard());
        EXPECT_FALSE(built->isTransient); // even on a guest's input
    }
    // Without a colour the track gets index 0. A missing input stays missing instead of becoming
    // some default device.
    AudioTrackPreset bare;
    bare.name = QStringLiteral("Bare");
    EXPECT_EQ(AudioTrack::fromPreset(bare)->colorIndex(), 0);
    EXPECT_FALSE(AudioTrack::fromPreset(bare)->input().has_value());
}

} // namespace
} // namespace kb
