#pragma once

#include "ui/kit/UiServices.h"

#include <QString>

class QObject;

namespace kb::FolderReveal {

// Shows a folder (or the folder holding a file) in the file manager for the operator, and
// says so when that cannot be done: when the folder is gone, or when the desktop has
// nothing that opens it (no file manager, no launcher), a warning names the folder and
// offers "Copy Path", so the operator can go there by hand. Never blocks; the answer is
// dropped with `context` (as for UiPrompts). Returns whether the folder was shown.
//
// Main thread only.
bool reveal(const UiServices& services, const QString& path, QObject* context);

} // namespace kb::FolderReveal
