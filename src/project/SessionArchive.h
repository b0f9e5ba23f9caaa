#pragma once

#include "platform/Error.h"

#include <filesystem>
#include <optional>
#include <string>

// Packing a session folder into a ZIP archive in process (libzip).
namespace kb::SessionArchive {

// The folder's own name, also with a trailing slash in `sessionFolder`.
std::string folderName(const std::filesystem::path& sessionFolder);

// Packs `sessionFolder` into `archive`; see SessionExporter::exportSession for the
// archive's form and the error. Blocking; any thread but the main one.
std::optional<Error> pack(const std::filesystem::path& sessionFolder, const std::filesystem::path& archive);

} // namespace kb::SessionArchive
