#pragma once

#include "diagnostics/SupportSnapshot.h"
#include "platform/Error.h"

#include <QString>

#include <optional>

// Collects a support package from a snapshot and packs it, on the calling thread (a
// worker: it reads the log and copies files).
//
// Everything is made in a private folder of its own ("kestrelbloom-support-XXXXXX",
// mode 0700) in the temporary folder: the staging folder "Kestrelbloom-Support-<stamp>"
// with "system.txt", "hardware.txt", "settings.txt", "app-log-24h.txt", "sessions/"
// (the "session.json" and "SESSION-INFO.txt" of the three most recently modified folders
// in the storage folder) and "crashes/" (the five newest regular files whose names begin
// with "Kestrelbloom" in the application's crash folder, CrashReporter's reports), and
// beside it the archive of the same name with ".zip"
// (mode 0600). The staging folder is removed after packing; the private folder and the
// archive stay for the caller. Files are created with mode 0600 and folders 0700; only
// regular files and folders are read, links never followed; every text put into the
// package, and every entry's name, has the snapshot's secrets replaced.
namespace kb::SupportCollector {

inline constexpr const char* kNamePrefix = "Kestrelbloom-Support-";
inline constexpr int kSessionCount = 3;
inline constexpr int kCrashReportCount = 5;
// Copies larger than this are left out (a session record or crash report never is).
inline constexpr qint64 kMaxCopyBytes = 32LL << 20;

struct Options {
    // Where the private folder is made (empty: the system's temporary folder).
    QString temporaryFolder;
    // The application's log file (empty: Log::defaultLogFilePath()).
    QString logFilePath;
    // The application's crash folder (empty: CrashReporter::defaultFolder()).
    QString crashFolder;
};

struct Outcome {
    QString archivePath;
    QString privateFolder;
    std::optional<Error> error;
};

Outcome collect(const SupportSnapshot& snapshot, const Options& options);

// The time stamp of the package's names: UTC as "yyyy-MM-ddTHHmmssZ".
QString stamp(const QDateTime& time);

} // namespace kb::SupportCollector
