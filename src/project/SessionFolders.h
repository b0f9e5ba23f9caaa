#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The names of a session folder's sub-folders. Each is a translatable text (context
// "SessionFolders", the English name as source text) looked up once per process on first
// use, so a record's paths keep the names in force when it was recorded. Thread-safe.
namespace kb::SessionFolders {

const std::string& videoISO(); // "Video ISO": the per-source movies
const std::string& program();  // "Program": the program movie
const std::string& audioISO(); // "Audio ISO": the WAV files
const std::string& markers();  // "Markers": the marker lists
const std::string& projects(); // "Project files": the editor projects

// The three media folders the recorder creates at start: videoISO, program, audioISO.
std::array<std::string, 3> all();

// Whether `relativePath` (a record's `fileName`, '/'-separated) stays inside the session
// folder: not empty, not absolute, and no ".." component. Records written by other
// programs are checked with this before any path is built from them.
bool isContainedRelativePath(std::string_view relativePath);

// `sessionFolder` / `relativePath`, or none when the path would leave the folder.
std::optional<std::filesystem::path> resolve(const std::filesystem::path& sessionFolder,
                                             std::string_view relativePath);

} // namespace kb::SessionFolders
