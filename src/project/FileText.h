#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Reading a whole file into memory, for small files that may come from anywhere (a
// session folder, a preset someone sent): never waits on a pipe or device put in a file's
// place, and never holds more than the caller's bound.
namespace kb::FileText {

// Reads `path` into `out` when it is a regular file of at most `maxBytes`. False with an
// English reason in `error` (when given) when the file cannot be opened or read, is no
// regular file, or is larger than `maxBytes` (then at most `maxBytes` + 1 bytes were read).
bool read(const std::filesystem::path& path, std::string& out, std::uint64_t maxBytes, std::string* error = nullptr);

} // namespace kb::FileText
