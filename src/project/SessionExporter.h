#pragma once

#include "platform/Error.h"
#include "project/NLEExportSelection.h"
#include "project/SessionManifest.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// The readable summary of a session ("SESSION-INFO.txt") and the export of a whole
// session folder as one ZIP archive. Stateless.
namespace kb {
class UserDefaults;
}

namespace kb::SessionExporter {

inline constexpr const char* kInfoFileName = "SESSION-INFO.txt";

// What the summary and the export take from the application's settings at the time of
// the call.
struct ExportOptions {
    NLEExportSelection selection;
    SoMeClipLengths someClipLengths;

    // Rewrites the editor projects and marker lists of a session folder from its record
    // with the given selection (the project exporter). When empty, only the marker lists
    // are rewritten (NLEProjectExporter::writeMarkerLists).
    std::function<void(const SessionManifest&, const std::filesystem::path& sessionFolder, const NLEExportSelection&)>
        writeProjects;
};

// The options the settings in `defaults` give now: the stored selection and clip lengths,
// with the editor project exporter (NLEProjectExporter::writeAll) as project writer.
ExportOptions currentOptions(const UserDefaults& defaults);

// "hh:mm:ss" of the whole seconds of `seconds` (truncated; hours do not wrap).
std::string formatDuration(double seconds);

// The summary text: what was recorded, each file's offset on the shared time base, the
// markers, soundboard events, sync slates and cuts, and how to import the projects
// (by `selection`). Movies that hold no picture have no file and are not listed, except
// a failed source movie, which keeps its warning. UTF-8, lines joined and ended by line
// feeds. Any thread.
std::string humanReadableInfo(const SessionManifest& manifest, const std::string& folderName,
                              const NLEExportSelection& selection = {}, const SoMeClipLengths& lengths = {});

// Writes humanReadableInfo into "SESSION-INFO.txt" of `sessionFolder`, atomically;
// a write error is logged and otherwise ignored.
void writeHumanReadableInfo(const SessionManifest& manifest, const std::filesystem::path& sessionFolder,
                            const NLEExportSelection& selection = {}, const SoMeClipLengths& lengths = {});

// Refreshes and packs a session: when "session.json" reads back, rewrites the summary and
// the projects (`options`); then packs the folder into the ZIP archive `archive`, whose
// entries all lie under "<folder name>/". Media files are stored, text files deflated,
// ZIP64 is used when sizes need it. Symbolic links are followed only to regular files
// inside the session folder; other links and special files are left out (logged).
//
// The archive is built in a temporary file beside `archive` and renamed over it only
// when complete, so an earlier archive survives a failed export. Blocks until done; run
// it off the main thread. Returns none on success, else an Error of domain
// "SessionExporter" whose message is "Packaging failed (<reason>)".
std::optional<Error> exportSession(const std::filesystem::path& sessionFolder, const std::filesystem::path& archive,
                                   const ExportOptions& options = {});

} // namespace kb::SessionExporter
