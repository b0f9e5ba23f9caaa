#pragma once

#include <filesystem>
#include <string>

// Reading a whole file into memory, for the small text files of a session folder.
namespace kb::FileText {

// Reads `path` into `out`. False with an English reason in `error` (when given) when the
// file cannot be opened or read.
bool read(const std::filesystem::path& path, std::string& out, std::string* error = nullptr);

} // namespace kb::FileText
