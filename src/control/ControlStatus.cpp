/*
 * Turns the application state into one JSON object that shows the whole studio at a single moment.
 * statusPayload() fills in the plain values itself and asks one helper for each list. The helpers
 * number entries from 1 in the order of the model's list, so a position means the same thing in
 * the status as in a command that takes an index. pushStatusIfChanged() compares the serialised
 * text with the last one sent, so whatever is added here also decides when clients get a new
 * status.
 */
#include "control/ControlStatus.h"

#include "app/output/VideoOutputController.h"
#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/SoundboardEngine.h"

#include <algorithm>

namespace kb {
namespace {

using ControlJson::Json;
using ControlJson::rounded;
using Selection = VideoOutputController::Selection;

Json sourcesOf(const AppState& state)
{
    Json list = Json::array();
    std::int64_t index = 0;
    for (const auto& source : state.sources()) {
        // The reference is taken anew in each round, since adding another entry may move the
        // earlier ones in memory.
        Json& entry = list.emplace_back(Json::object());
        entry["armed"] = source->isArmedForRecording();
        entry["hasSignal"] = source->signalState().isActive();
        // Counted up before it is stored, so the first source gets 1 and not 0.
        entry["index"] = ++index;
        entry["name"] = source->name().toStdString();
        entry["onProgram"] = state.programSourceID() == source->id();
    }
    return list;
}

Json tracksOf(const AppState& state)
{
    Json list = Json::array();
    std::int64_t index = 0;
    for (const auto& track : state.audioEngine().tracks()) {
        Json& entry = list.emplace_back(Json::object());
        entry["armed"] = track->isArmed();
        // Without the rounding, a gain change too small to show would still alter the text and
        // cause another push.
        entry["gainDb"] = rounded(track->gainDB(), 1);
        entry["index"] = ++index;
        entry["muted"] = track->isMuted();
        entry["name"] = track->name().toStdString();
        entry["solo"] = track->isSolo();
    }
    return list;
}

Json markersOf(const AppState& state)
{
    Json list = Json::array();
    std::int64_t index = 0;
    for (const auto& marker : state.settings().markerDefinitions()) {
        Json& entry = list.emplace_back(Json::object());
        entry["color"] = std::string(rawValue(marker.color));
        entry["index"] = ++index;
        entry["name"] = marker.name;
    }
    return list;
}

// Adds the target keys of an output showing `selection` to `entry`.
void addTarget(Json& entry, const std::optional<Selection>& selection, const AppState& state)
{
    // Handled first because the program needs no lookup among the sources.
    if (selection && selection->kind == Selection::Kind::program) {
        entry["target"] = "program";
        return;
    }
    if (selection) {
        const auto& sources = state.sources();
        const auto found = std::find_if(sources.begin(), sources.end(),
                                        [&](const auto& source) { return source->id() == selection->sourceID; });
        // A selected source that has left the list is not found here and falls through to "off",
        // so a client never gets a position that points nowhere.
        if (found != sources.end()) {
            entry["target"] = "source";
            // The distance from the start counts from 0: the third source is at distance 2 and is
            // reported as 3.
            entry["source"] = std::int64_t(found - sources.begin()) + 1;
            return;
        }
    }
    entry["target"] = "off";
}

Json outputsOf(const AppState& state)
{
    const VideoOutputController& outputs = state.videoOutputs();
    Json list = Json::array();
    if (state.ndiFinder().available()) {
        Json entry{{"id", "ndi"}, {"name", "NDI"}};
        addTarget(entry, outputs.ndiSelection(), state);
        list.push_back(std::move(entry));
    }
    for (const QString& screen : outputs.availableScreens()) {
        // The prefix keeps ids apart: a screen named "ndi" becomes "screen:ndi" and cannot be
        // taken for the NDI output.
        Json entry{{"id", "screen:" + screen.toStdString()}, {"name", screen.toStdString()}};
        addTarget(entry, outputs.selection(screen), state);
        list.push_back(std::move(entry));
    }
    for (const auto& device : outputs.availableDeckLinkOutputs()) {
        Json entry{{"id", "decklink:" + std::to_string(device->persistentID())},
                   {"inUse", device->captureActive()},
                   {"name", device->displayName().toStdString() + " (SDI)"}};
        addTarget(entry, outputs.deckLinkSelection(*device), state);
        list.push_back(std::move(entry));
    }
    return list;
}

Json soundboardOf(const AppState& state, std::int64_t trackIndex)
{
    const SoundboardEngine& soundboard = state.soundboard();
    Json sounds = Json::array();
    // Remains a JSON null when no listed sound is the playing one, so the key "playing" is present
    // either way.
    Json playing = nullptr;
    std::int64_t index = 0;
    for (const auto& sound : soundboard.sounds()) {
        Json& entry = sounds.emplace_back(Json::object());
        entry["available"] = sound.available;
        entry["durationSeconds"] = rounded(sound.durationSeconds, 2);
        entry["gainDb"] = rounded(sound.gainDB, 1);
        entry["id"] = ControlJson::idText(sound.id);
        entry["index"] = ++index;
        entry["loop"] = sound.loop;
        entry["name"] = sound.name.toStdString();
        // Runs after the entry has its id, index and name, because it copies them; the null check
        // keeps the first match.
        if (playing.is_null() && soundboard.playingID() == sound.id)
            playing = Json{{"id", entry["id"]}, {"index", index}, {"name", entry["name"]}};
    }
    return Json{{"playing", std::move(playing)}, {"sounds", std::move(sounds)}, {"track", trackIndex}};
}

} // namespace

Json statusPayload(const AppState& state)
{
    const AppSettings& settings = state.settings();
    // Clients see only two styles: dissolve is sent as "fade" and any other style as "cut".
    const bool fade = settings.transitionStyle() == AppSettings::TransitionStyle::dissolve;
    Json status = Json::object();
    status["event"] = "status";
    status["markers"] = markersOf(state);
    status["monitorVolume"] = rounded(state.audioEngine().monitorVolume(), 2);
    status["outputs"] = outputsOf(state);
    status["recording"] = state.recorder().isRecording();
    status["sessionName"] = settings.sessionName().toStdString();
    status["sources"] = sourcesOf(state);
    status["tracks"] = tracksOf(state);
    status["transition"] = Json{{"fadeDuration", settings.fadeDuration()}, {"style", fade ? "fade" : "cut"}};
    const auto& tracks = state.audioEngine().tracks();
    const auto soundboardTrack =
        std::find_if(tracks.begin(), tracks.end(), [](const auto& track) { return track->isSoundboard(); });
    // With no soundboard track the key is left out altogether, not sent as null. If the second
    // track is the soundboard, the distance is 1 and "track" becomes 2.
    if (soundboardTrack != tracks.end())
        status["soundboard"] = soundboardOf(state, std::int64_t(soundboardTrack - tracks.begin()) + 1);
    return status;
}

} // namespace kb
