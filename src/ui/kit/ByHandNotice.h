#pragma once

#include "ui/kit/UiServices.h"

#include <QString>

class QObject;

namespace kb::ByHandNotice {

// What the operator is told when the desktop could not do something for them (show a
// folder, open a web page or a new e-mail): a warning with `message` and `details`, and
// beside "OK" a button `copyButton` that puts `text` (the folder, the address) on the
// clipboard, so they can do it by hand. Never blocks; the answer is dropped with
// `context` (as for UiPrompts).
//
// Main thread only.
void show(const UiServices& services, const QString& message, const QString& details, const QString& copyButton,
          const QString& text, QObject* context);

} // namespace kb::ByHandNotice
