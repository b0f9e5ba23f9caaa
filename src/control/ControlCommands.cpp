/*
 * Carries out decoded commands against the application state. run() answers the few commands that
 * concern the client or the reply itself, and looks up the others by name in a table of handlers.
 * A handler checks its arguments, calls into AppState or an engine, and returns an empty Result
 * for success or the error text. Positions in commands count from 1 and are turned into zero-based
 * ones after the range check, while levels and durations outside their limits are clamped instead
 * of refused.
 */
#include "control/ControlCommands.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/SoundboardEngine.h"

#include <algorithm>
#include <functional>
#include <map>

namespace kb::ControlCommands {
namespace {

using Result = std::optional<QString>;
using TransitionStyle = AppSettings::TransitionStyle;

constexpr double kMinGainDb = -24;
constexpr double kMaxGainDb = 12;
constexpr double kMinFadeSeconds = 0.1;
constexpr double kMaxFadeSeconds = 5.0;

// A missing number counts as out of range, so callers need one check for both. The count is
// converted to signed because the number may be negative; compared as unsigned, -1 would become a
// huge value.
bool inRange(const std::optional<std::int64_t>& number, std::size_t count)
{
    return number && *number >= 1 && *number <= std::int64_t(count);
}

// A hard cut or a dissolve for this one call. The transition setting is left alone: it is
// neither stored nor shown changing for a remote command.
Result cut(AppState& state, const ControlCommand& command, TransitionStyle style)
{
    if (!inRange(command.source, state.sources().size()))
        return rangeError("source", std::int64_t(state.sources().size()));
    state.cutToIndex(*command.source - 1, style);
    return std::nullopt;
}

// Start and stop act only when they would change something, so repeating either does not flip the
// recording. Without an action the command toggles.
Result record(AppState& state, const ControlCommand& command)
{
    const QString action = command.action.value_or(QStringLiteral("toggle"));
    const bool recording = state.recorder().isRecording();
    if ((action == QLatin1String("start") && !recording) || (action == QLatin1String("stop") && recording) ||
        action == QLatin1String("toggle"))
        state.toggleRecording();
    // The state is read again after the toggle, because a start that failed shows up as an error
    // with no recording running. A stop does not pass on the recorder's error.
    const RecordingCoordinator& recorder = state.recorder();
    if (recorder.lastError() && !recorder.isRecording() && action != QLatin1String("stop"))
        return recorder.lastError();
    return std::nullopt;
}

Result marker(AppState& state, const ControlCommand& command)
{
    // Checked before the index, so while nothing is recording even a wrong index gets the
    // not-recording reply.
    if (!state.recorder().isRecording())
        return QString::fromLatin1(kNotRecording);
    const std::size_t count = state.settings().markerDefinitions().size();
    // The floor of 0 lets an empty marker list read "index must be 1-0".
    if (!inRange(command.index, count))
        return rangeError("index", std::int64_t(count), 0);
    state.addMarker(*command.index - 1);
    return std::nullopt;
}

Result syncSlate(AppState& state, const ControlCommand&)
{
    if (!state.recorder().isRecording())
        return QString::fromLatin1(kNotRecording);
    state.insertSyncMarker();
    return std::nullopt;
}

// The audio track at a 1-based position, or the range error.
AudioTrack* trackAt(AppState& state, const ControlCommand& command, Result& error)
{
    const auto& tracks = state.audioEngine().tracks();
    if (!inRange(command.track, tracks.size())) {
        error = rangeError("track", std::int64_t(tracks.size()));
        return nullptr;
    }
    // The engine's track list keeps ownership; the pointer is meant for use within the current
    // command.
    return tracks[std::size_t(*command.track - 1)].get();
}

Result volume(AppState& state, const ControlCommand& command)
{
    Result error;
    AudioTrack* track = trackAt(state, command, error);
    if (!track)
        return error;
    // An absolute `db` wins over `deltaDb`, and with neither the current gain is used. A track at
    // 10 dB with a delta of 5 asks for 15 and gets 12.
    const double gain = command.db ? *command.db : track->gainDB() + command.deltaDb.value_or(0);
    track->setGainDB(std::clamp(gain, kMinGainDb, kMaxGainDb));
    return std::nullopt;
}

Result mute(AppState& state, const ControlCommand& command)
{
    Result error;
    AudioTrack* track = trackAt(state, command, error);
    // Without `muted` the current state is flipped, so the same command can set or toggle. solo()
    // follows this pattern.
    if (track)
        track->setIsMuted(command.muted.value_or(!track->isMuted()));
    // Still empty when the track was found, filled by trackAt() when it was not.
    return error;
}

Result solo(AppState& state, const ControlCommand& command)
{
    Result error;
    AudioTrack* track = trackAt(state, command, error);
    if (track)
        track->setIsSolo(command.solo.value_or(!track->isSolo()));
    return error;
}

Result monitorVolume(AppState& state, const ControlCommand& command)
{
    AudioCaptureEngine& engine = state.audioEngine();
    // Works like volume() on a scale from 0 to 1: at 0.9 a delta of 0.3 gives 1.2, which is stored
    // as 1.0.
    const double value = command.volume ? *command.volume : engine.monitorVolume() + command.delta.value_or(0);
    engine.setMonitorVolume(std::clamp(value, 0.0, 1.0));
    return std::nullopt;
}

// The style is checked (and stored) before the duration, so a wrong style stores nothing.
Result transition(AppState& state, const ControlCommand& command)
{
    AppSettings& settings = state.settings();
    if (command.style) {
        if (*command.style == QLatin1String("cut"))
            settings.setTransitionStyle(TransitionStyle::cut);
        else if (*command.style == QLatin1String("fade"))
            settings.setTransitionStyle(TransitionStyle::dissolve);
        else
            return QString::fromLatin1(kStyleError);
    }
    // A duration of 0 becomes 0.1 and one of 10 becomes 5. Style and duration are independent, and
    // one that is absent keeps its stored value.
    if (command.duration)
        settings.setFadeDuration(std::clamp(*command.duration, kMinFadeSeconds, kMaxFadeSeconds));
    return std::nullopt;
}

using Handler = std::function<Result(AppState&, const ControlCommand&)>;

// The table is built on the first call and shared afterwards. Names must match exactly, including
// case. "cut" and "fade" share one function and differ only in the style passed to it.
const std::map<QString, Handler>& handlers()
{
    static const std::map<QString, Handler> table{
        {QStringLiteral("cut"), [](AppState& s, const ControlCommand& c) { return cut(s, c, TransitionStyle::cut); }},
        {QStringLiteral("fade"),
         [](AppState& s, const ControlCommand& c) { return cut(s, c, TransitionStyle::dissolve); }},
        {QStringLiteral("record"), record},
        {QStringLiteral("marker"), marker},
        {QStringLiteral("syncSlate"), syncSlate},
        {QStringLiteral("volume"), volume},
        {QStringLiteral("mute"), mute},
        {QStringLiteral("solo"), solo},
        {QStringLiteral("monitorVolume"), monitorVolume},
        {QStringLiteral("transition"), transition},
        {QStringLiteral("assignOutput"), assignOutput},
        {QStringLiteral("soundPlay"), [](AppState& s, const ControlCommand& c) { return playSound(s, c, false); }},
        {QStringLiteral("soundToggle"), [](AppState& s, const ControlCommand& c) { return playSound(s, c, true); }},
        {QStringLiteral("soundStop"),
         [](AppState& s, const ControlCommand&) {
             s.soundboard().stopPlayback();
             return Result();
         }},
    };
    return table;
}

} // namespace

QString rangeError(const char* what, std::int64_t count, std::int64_t floor)
{
    // The larger of count and floor is shown as the upper end: a count of 3 with floor 0 gives
    // "source must be 1-3".
    return QStringLiteral("%1 must be 1-%2").arg(QLatin1String(what)).arg(std::max(count, floor));
}

// The first member of the outcome is set for "status" alone; the second carries the error text, if
// there is one.
Outcome run(AppState& state, ControlClient& client, const ControlCommand& command)
{
    if (command.command == QLatin1String("status"))
        return {true, std::nullopt};
    // Accepted without any effect here; without this branch it would be answered as an unknown
    // command.
    if (command.command == QLatin1String("auth"))
        return {};
    if (command.command == QLatin1String("subscribe")) {
        // Leaving out `levels` subscribes, and only an explicit false ends the subscription. This
        // changes the client rather than the application, which is why it is not in the table.
        client.wantsLevels = command.levels.value_or(true);
        return {};
    }
    const auto& table = handlers();
    const auto found = table.find(command.command);
    if (found == table.end())
        return {false, QString::fromLatin1(kUnknownCommand)};
    return {false, found->second(state, command)};
}

} // namespace kb::ControlCommands
