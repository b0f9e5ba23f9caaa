#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Whole-file replacement that a reader never sees half done: the bytes go to a new
// temporary file in the target's folder, are flushed to the disk, and the temporary file
// is renamed over the target. A symbolic link at the target is replaced, not followed.
// The new file gets the default permissions (0666 less the umask).
namespace kb::AtomicFile {

// Writes `bytes` to `target`. Returns none on success, else an English reason
// ("could not create a temporary file in /x: No such file or directory"); on failure the
// target is unchanged and no temporary file is left behind. Any thread; calls for
// different targets may overlap.
std::optional<std::string> write(const std::filesystem::path& target, std::string_view bytes);

// A new, unused path beside `target` for a temporary file ("<dir>/.<name>.<tag>-xxxxxxxx"),
// created empty with O_EXCL so no other writer can take it. None with the reason in
// `error` when the folder cannot take a file.
std::optional<std::filesystem::path> createTemporaryBeside(const std::filesystem::path& target,
                                                           std::string_view tag, std::string* error);

} // namespace kb::AtomicFile
