/*
 * Turns the application state into what the soundboard tile shows. read() copies the accent and
 * the playing sound into plain values, while of() wraps read() and the renderer's snapshot in
 * functions for the tile to call.
 */
#include "ui/multiview/SoundboardTileModel.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "capture/audio/SoundboardEngine.h"
#include "ui/kit/DesignSystem.h"

#include <algorithm>

namespace kb {

SoundboardTileContent SoundboardTileModel::read(const AppState& state)
{
    SoundboardTileContent content;
    content.accent = DesignSystem::playbackAccent();
    for (const auto& track : state.audioEngine().tracks()) {
        if (track->isSoundboard()) {
            content.accent = DesignSystem::trackColor(track->colorIndex());
            // The first soundboard track in list order decides; without the break a later one
            // would overwrite its colour.
            break;
        }
    }
    const SoundboardEngine& soundboard = state.soundboard();
    if (const auto& id = soundboard.playingID()) {
        const auto& sounds = soundboard.sounds();
        const auto found = std::find_if(sounds.begin(), sounds.end(), [&](const auto& sound) { return sound.id == *id; });
        if (found != sounds.end())
            content.playing = SoundboardTileContent::Sound{found->id, found->name, found->loop};
    }
    return content;
}

SoundboardTileModel SoundboardTileModel::of(const AppState& state)
{
    const AppState* studio = &state;
    // Both functions capture a pointer, not data, so each call sees the state as it is then.
    return {[studio] { return read(*studio); },
            [studio] { return studio->soundboard().renderer().playingSnapshot(); }};
}

} // namespace kb
