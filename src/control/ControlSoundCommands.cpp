// The "soundPlay" and "soundToggle" commands: a soundboard sound by id or by position.

#include "control/ControlCommands.h"

#include "app/state/AppState.h"
#include "capture/audio/SoundboardEngine.h"

#include <QUuid>

#include <algorithm>

namespace kb::ControlCommands {
namespace {

// A UUID in its canonical 36-character form (either letter case), nothing around it. The
// nil UUID, which no sound has, counts as none.
std::optional<QUuid> uuidOf(const QString& text)
{
    const QUuid id = text.size() == 36 ? QUuid::fromString(text) : QUuid();
    return id.isNull() ? std::nullopt : std::optional(id);
}

} // namespace

std::optional<QString> playSound(AppState& state, const ControlCommand& command, bool toggle)
{
    if (!state.hasSoundboardTrack())
        return QString::fromLatin1(kNoSoundboardTrack);
    SoundboardEngine& soundboard = state.soundboard();
    const auto& sounds = soundboard.sounds();

    QUuid id;
    if (command.sound) {
        const auto parsed = uuidOf(*command.sound);
        const bool listed = parsed && std::any_of(sounds.begin(), sounds.end(),
                                                  [&](const auto& sound) { return sound.id == *parsed; });
        if (!listed)
            return QStringLiteral("Unknown sound \"%1\"").arg(*command.sound);
        id = *parsed;
    } else if (command.index) {
        if (*command.index < 1 || *command.index > std::int64_t(sounds.size()))
            return rangeError("index", std::int64_t(sounds.size()));
        id = sounds[std::size_t(*command.index - 1)].id;
    } else {
        return QString::fromLatin1(kSoundRequired);
    }
    return soundboard.trigger(id, toggle);
}

} // namespace kb::ControlCommands
