#pragma once

#include "control/ControlClient.h"
#include "control/ControlCommand.h"

#include <QString>

#include <optional>

namespace kb {

class AppState;

// What the commands of an authenticated client do to the studio, and what they answer.
// Every command acts through the application state and its models, exactly as the
// window's controls do; sources, tracks, marker presets and sounds count from 1 on the
// wire. A command whose argument is out of range changes nothing. The status that a
// change leads to reaches the clients through the server's status push, not here.
//
// Main thread only.
namespace ControlCommands {

// The English refusals whose text does not depend on the studio.
inline constexpr const char* kUnknownCommand = "Unknown command";
inline constexpr const char* kNotRecording = "Not recording";
inline constexpr const char* kStyleError = "style must be \"cut\" or \"fade\"";
inline constexpr const char* kOutputRequired =
    "output required \u2013 \"ndi\", \"screen:<name>\" or \"decklink:<id>\" (see status.outputs)";
inline constexpr const char* kTargetError = "target must be \"off\", \"program\" or \"source\"";
inline constexpr const char* kNoNDI = "NDI is not available on this machine";
inline constexpr const char* kNoSoundboardTrack = "No soundboard track";
inline constexpr const char* kSoundRequired = "sound (id) or index required";

// The answer to one command: the status event for "status", otherwise a reply that is ok
// unless `error` is set.
struct Outcome {
    bool sendStatus = false;
    std::optional<QString> error;
};

// Carries out `command` for the authenticated `client` ("subscribe" sets its
// wantsLevels). An unknown name gets kUnknownCommand.
Outcome run(AppState& state, ControlClient& client, const ControlCommand& command);

// The groups run() hands on to (one file each).
std::optional<QString> assignOutput(AppState& state, const ControlCommand& command);
std::optional<QString> playSound(AppState& state, const ControlCommand& command, bool toggle);

// "<what> must be 1-N", N being `count` but at least `floor`.
QString rangeError(const char* what, std::int64_t count, std::int64_t floor = 1);

} // namespace ControlCommands
} // namespace kb
