/*
 * Captures a whole set-up as a preset, changes each part of it, applies the preset and compares a
 * new capture with the first. The preset applied is the one read back from disk: it goes through
 * capture, write and reload before apply. Comparison is by encoded text, which covers whatever the
 * encoding stores without a list of fields here. All captures share one name and ID, so that only
 * the set-up can make them differ.
 */
#include "AppStateTestSupport.h"

#include "app/presets/PresetManager.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/SoundboardEngine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kb {
namespace {

// The rig offers this camera and the test adds the same one, so the device named in the preset can
// be found again when it is applied.
const CaptureDeviceInfo kEndToEndCamera{QStringLiteral("usb-cam-7"), QStringLiteral("Wide Cam"),
                                        QStringLiteral("/dev/video7")};

// A capture as its file holds it (run-time sound fields are not stored). Applying keeps
// the sources that stay where they are and appends the missing ones, so the list comes
// back as a set: the manual sources are compared in a fixed order.
std::string asStored(ShowPreset preset)
{
    // The preset came in by value, so sorting leaves the caller's copy in its own order. Kind is
    // compared first and the identifier settles ties.
    if (preset.manualSources) {
        std::sort(preset.manualSources->begin(), preset.manualSources->end(), [](const auto& a, const auto& b) {
            return std::pair(int(a.kind), a.identifier) < std::pair(int(b.kind), b.identifier);
        });
    }
    return preset.encode().toStdString();
}

// The channel also serves as the colour index, so "Host" and "Guest" differ in name, input, gain
// and colour, and tracks that were swapped on the way back would show.
AudioTrackPreset trackPreset(const char* name, std::int64_t channel, double gainDB)
{
    AudioTrackPreset preset;
    preset.name = QString::fromLatin1(name);
    preset.input = AudioInputSelection{QStringLiteral("virtual"), channel};
    preset.isArmed = true;
    preset.gainDB = gainDB;
    preset.colorIndex = channel;
    preset.channelCount = 1;
    return preset;
}

TEST(AppStatePresetEndToEndTest, ApplyingACaptureBringsTheSetUpBack)
{
    test::AppStateRigOptions options;
    options.cameras = {kEndToEndCamera};
    test::AppStateRig rig(options);
    AppState& state = *rig.state;
    state.setUp();
    ASSERT_TRUE(test::waitUntil([&] { return state.audioEngine().isRunning(); }, std::chrono::seconds(20)))
        << state.audioEngine().errorMessageText().toStdString();

    // The show: settings, two tracks, a pattern, a camera and an NDI source, one sound.
    AppSettings& settings = state.settings();
    settings.setSessionName(QStringLiteral("Morning"));
    settings.setCodec(VideoCodecOption::hevc);
    settings.setTransitionStyle(AppSettings::TransitionStyle::dissolve);
    settings.setFadeDuration(0.8);
    state.audioEngine().applyTrackPresets({trackPreset("Host", 0, -2), trackPreset("Guest", 1, 3)});
    state.addTestPatternSource(64, 36, 10);
    state.addCameraSource(kEndToEndCamera);
    state.addNDISource(QStringLiteral("STUDIO (Slides)"));
    SoundboardSound jingle;
    jingle.id = QUuid::createUuid();
    jingle.name = QStringLiteral("Jingle");
    // Nothing here writes jingle.wav: the sound takes part through its stored name, path and gain
    // alone.
    jingle.filePath = rig.dir.filePath(QStringLiteral("jingle.wav"));
    jingle.gainDB = -6;
    state.soundboard().applyPreset(SoundboardPreset{{jingle}});

    PresetManager& manager = state.presetManager();
    const ShowPreset show = manager.capture(QStringLiteral("Morning Show"), QUuid::createUuid());
    ASSERT_TRUE(manager.write(show));
    // Rereads the stored presets, so that presets() below holds what the file gave.
    manager.reload();

    // Everything changed.
    settings.setSessionName(QStringLiteral("Evening"));
    settings.setCodec(VideoCodecOption::proResProxy);
    settings.setTransitionStyle(AppSettings::TransitionStyle::cut);
    settings.setFadeDuration(2);
    state.audioEngine().applyTrackPresets({trackPreset("Solo", 0, 0)});
    // The pattern, first in the list, goes and two new ones come: 3 - 1 + 2 = 4 sources. Applying
    // the preset therefore has to remove sources as well as bring one back.
    state.removeSource(state.sources().front()->id());
    state.addTestPatternSource(64, 36, 10);
    state.addTestPatternSource(64, 36, 10);
    state.soundboard().applyPreset(std::nullopt);
    // Guards the comparison below: if the changes did not show in a capture, the test would pass
    // even when apply did nothing.
    ASSERT_NE(asStored(manager.capture(show.name, show.id)), asStored(show));

    manager.apply(manager.presets().at(0));
    EXPECT_EQ(asStored(manager.capture(show.name, show.id)), asStored(show));
    EXPECT_EQ(manager.activePresetID(), show.id);
    EXPECT_EQ(settings.sessionName(), QStringLiteral("Morning"));
    // The surplus pattern is gone and the camera and NDI source are not doubled.
    EXPECT_EQ(state.sources().size(), 3u);
    state.shutdown();
}

} // namespace
} // namespace kb
