#pragma once

#include "capture/audio/SoundboardRenderer.h"

#include <QColor>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace kb {

class AppState;

// What the multiview's soundboard tile shows, read from the studio at one moment.
struct SoundboardTileContent {
    struct Sound {
        QUuid id;
        QString name;
        bool loop = false;
        bool operator==(const Sound&) const = default;
    };
    // The sound that plays: the listed sound whose id is the soundboard's playing id;
    // none when nothing plays or that id is not in the list.
    std::optional<Sound> playing;
    // The colour of the first soundboard track, else the playback accent.
    QColor accent;

    bool operator==(const SoundboardTileContent&) const = default;
};

// The tile's one seam to the soundboard: how it reads its content, and the renderer's
// playing snapshot for the progress. The studio's reads the application state; tests and
// the UI fixture give their own.
//
// The soundboard model publishes no changes yet, so the tile reads `content` again on its
// own once a second (with the progress) and when the tracks change; once the model
// announces its sounds and playing id, the tile follows those instead.
//
// Main thread only; `playingSnapshot` may be answered under the renderer's own lock.
struct SoundboardTileModel {
    std::function<SoundboardTileContent()> content;
    std::function<std::optional<SoundboardRenderer::PlayingSnapshot>()> playingSnapshot;

    // The studio's soundboard and tracks; the state must outlive every copy.
    static SoundboardTileModel of(const AppState& state);
    // The content as the studio holds it now.
    static SoundboardTileContent read(const AppState& state);
};

} // namespace kb
