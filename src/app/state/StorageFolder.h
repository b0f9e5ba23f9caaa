#pragma once

#include <QString>

#include <optional>

namespace kb::StorageFolder {

// The recording folder of the setting `storagePath`, as the recorder, the disk test, the
// settings window and the launch automation read it. Pure text rules; any thread.

// What a recording start and the Recording settings refuse: an empty path, or one that
// is neither absolute nor in the home folder, would put recordings in whatever folder
// the program happened to be started from.
inline constexpr const char* kNotAbsoluteText = "Choose an absolute folder (starting with / or ~).";

// Whether the path names one folder wherever the program is started: it begins with "/",
// or it is "~" or begins with "~/" (the home folder). "~name" is not (it is a relative
// folder of that name).
bool isAbsolute(const QString& storagePath);

// The folder itself: a leading "~" or "~/" becomes the home folder, then the path is
// cleaned ("a//b/" → "a/b"). A path that is not absolute comes back cleaned only.
QString expand(const QString& storagePath);

// kNotAbsoluteText for a path that is not absolute, else none.
std::optional<QString> problem(const QString& storagePath);

} // namespace kb::StorageFolder
