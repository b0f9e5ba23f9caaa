#pragma once

#include <functional>

namespace kb {

class InstanceLock;

// The start-up check that one Kestrelbloom runs per settings file. A second start says
// "Kestrelbloom is already running." and ends before it reads or writes any settings:
// the message is logged (the log also goes to standard error), and shown in a dialog
// only to a plain start (no argument besides the program's path) with a screen to show it
// on; a start with any launch option, or without a screen (the offscreen and minimal
// platforms of scripts and tests), ends at once without waiting for an answer. When no
// lock can be taken at all, the start goes on (logged): a missing runtime folder must not
// keep the studio from running.
//
// Main thread, after the QApplication exists.
namespace SingleInstance {

inline constexpr const char* kAlreadyRunningMessage = "Kestrelbloom is already running.";
// The exit status of a start that found another instance.
inline constexpr int kAlreadyRunningExitStatus = 1;

// Whether this process may go on: false when another instance holds `lock`, after
// telling the operator. `showDialog` (null: a modal message box) is used only for a plain
// start with a screen.
bool claim(InstanceLock& lock, const std::function<void()>& showDialog = {});

// Whether the platform has a screen a person looks at (not offscreen, minimal).
bool hasScreen();

} // namespace SingleInstance
} // namespace kb
