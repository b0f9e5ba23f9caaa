#pragma once

#include <QString>

// Reports of this process's crashes. Linux keeps no report of a crashed program beyond
// a core dump, so the process writes its own: when SIGSEGV, SIGBUS, SIGILL, SIGFPE or
// SIGABRT arrives, a handler writes "Kestrelbloom-<UTC time>.crash" (mode 0600) into the
// crash folder with the version, the time, the process and thread, the signal with its
// code and fault address (or its sender) and a backtrace of the thread that received it,
// one frame per line as "<module>(<symbol>+<offset>)[<address>]". It then raises the
// signal again with the default action, so the process still ends as it would have
// (with a core dump where the system keeps one). The support package collects the
// newest reports from the same folder.
//
// The handler is async-signal-safe: it allocates nothing and uses only open, write,
// close, clock_gettime, backtrace and backtrace_symbols_fd on texts prepared by
// install(). A second crash while a report is written ends the process at once.
namespace kb::CrashReporter {

inline constexpr const char* kFilePrefix = "Kestrelbloom";
inline constexpr const char* kFileSuffix = ".crash";

// "<data location>/Kestrelbloom/Crashes", beside the log folder.
QString defaultFolder();

// Makes `folder` (mode 0700, with its parents) and installs the handler for the five
// signals, with an alternate signal stack for the calling thread so that a stack
// overflow there is reported too. `version` goes into every report as it stands
// ("0.1.0 (build 0.1.0)"). Main thread, once, early in main(). False when the folder's
// path is too long for a report's name; the handler is then not installed.
bool install(const QString& folder, const QString& version);

} // namespace kb::CrashReporter
