// The demonstration step over a real application state: its waits against the task's
// clock, the guest tracks it sets up, and what its recording holds.

#include "LaunchHarness.h"

#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "project/SessionManifest.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

// A 30-second show over two test patterns, with three network sound sources listed as
// B, A and C and no track in the engine: the first device makes the engine add two
// tracks, and B, A and C feed Guest 3, Guest 2 and Guest 4. The recording holds the two
// cuts (the second made as a fade), the sync slate and four markers, the 48-second marker
// running after the show's end; then the folder is shown.
TEST(LaunchDemoTest, ThirtySecondShowWithGuestTracksAndItsRecording)
{
    test::Harness harness({QStringLiteral("--demo-koreografi"), QStringLiteral("30")});
    AppState& state = *harness.rig.state;
    AudioCaptureEngine& engine = state.audioEngine();
    state.addTestPatternSource(320, 180, 25);
    state.addTestPatternSource(320, 180, 25);
    // The engine makes its default tracks as it first starts.
    ASSERT_TRUE(test::waitUntil([&] { return engine.isRunning(); }, std::chrono::seconds(30)));
    while (!engine.tracks().empty())
        engine.removeTrack(engine.tracks().front()->id());
    const std::vector<std::shared_ptr<NetworkAudioRing>> rings{engine.registerNetworkAudio(QStringLiteral("ndi:b"), QStringLiteral("B"), 1),
                        engine.registerNetworkAudio(QStringLiteral("ndi:a"), QStringLiteral("A"), 1),
                        engine.registerNetworkAudio(QStringLiteral("ndi:c"), QStringLiteral("C"), 1)};
    ASSERT_TRUE(test::waitUntil([&] { return engine.networkAudioDevices().size() == 3; }));

    ASSERT_TRUE(harness.run());

    QStringList waits;
    for (const QString& event : harness.events) {
        if (event.startsWith(QLatin1String("wait ")))
            waits.push_back(event.section(QLatin1Char(' '), 1, 1));
    }
    QStringList expected{QStringLiteral("1")};
    for (int reading = 0; reading < 20; ++reading)
        expected.push_back(QStringLiteral("1")); // no NDI source on the network
    expected += QStringList{"0.6", "0.6", "0.6", "5", "9", "4.5", "0.5", "2", "2", "5.5", "0.5", "2", "22", "2"};
    EXPECT_EQ(waits, expected) << waits.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(harness.events.indexOf(QStringLiteral("fill screen")), 1);
    const QString folder = state.recorder().sessionFolderPath();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(harness.events.back(), QStringLiteral("reveal ") + folder);
    EXPECT_FALSE(state.recorder().isRecording());
    EXPECT_TRUE(harness.lines.isEmpty()) << "the demonstration prints nothing";

    QStringList tracks;
    for (const auto& track : engine.tracks())
        tracks.push_back(track->name() + QLatin1Char('=') + (track->input() ? track->input()->deviceUID : QString()));
    ASSERT_EQ(tracks.size(), 4) << tracks.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(tracks.mid(1), (QStringList{QStringLiteral("Guest 2=ndi:a"), QStringLiteral("Guest 3=ndi:b"),
                                          QStringLiteral("Guest 4=ndi:c")}));
    EXPECT_FALSE(tracks.front().startsWith(QLatin1String("Host"))) << "no track to name Host";

    const auto record = SessionManifest::read(folder.toStdString());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->syncMarkers.size(), 1u);
    EXPECT_EQ(record->markers.size(), 4u);
    // The picture the recording opens on, then the show's two cuts.
    ASSERT_EQ(record->switchEvents.size(), 3u);
    const auto& last = record->switchEvents.back();
    const auto& before = record->switchEvents[record->switchEvents.size() - 2];
    EXPECT_EQ(last.transition.value_or("cut"), "fade");
    EXPECT_NE(before.transition.value_or("cut"), "fade");
    EXPECT_EQ(state.settings().transitionStyle(), AppSettings::TransitionStyle::cut) << "fades are off after the show";
}

} // namespace
} // namespace kb
