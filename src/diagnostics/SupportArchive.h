#pragma once

#include "platform/Error.h"

#include <QString>

#include <optional>

// Packs a support package's staging folder into a ZIP archive in process (libzip): the
// folder's contents at the archive's top level, without an enclosing folder. Only
// folders and regular files are taken, links never followed; entries are stored with
// mode 0700 (folders) and 0600 (files), and the archive file itself gets 0600. Blocking;
// any thread.
namespace kb::SupportArchive {

inline constexpr const char* kErrorDomain = "SupportPackage";

// Writes `archive` (replacing a file there) from `folder`. On failure: code 1
// "Packaging failed (zip error <libzip's code>)", and no archive is left.
std::optional<Error> pack(const QString& folder, const QString& archive);

} // namespace kb::SupportArchive
