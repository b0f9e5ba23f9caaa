/*
 * Builds a two-button warning and hands it to the prompt service with a callback that runs once
 * the operator has answered.
 */
#include "ui/kit/ByHandNotice.h"

#include "ui/kit/Clipboard.h"
#include "ui/kit/UiPrompts.h"

#include <QCoreApplication>

namespace kb::ByHandNotice {

void show(const UiServices& services, const QString& message, const QString& details, const QString& copyButton,
          const QString& text, QObject* context)
{
    UiPrompts::Alert alert;
    alert.style = UiPrompts::AlertStyle::warning;
    alert.message = message;
    alert.informativeText = details;
    alert.buttons = {QCoreApplication::translate("kb::ByHandNotice", "OK"), copyButton};
    alert.cancelButton = 0;
    // The callback can run after this function returns, so it copies the text but only refers to
    // the clipboard, which must outlive the alert.
    Clipboard& clipboard = services.clipboard;
    services.prompts.showAlert(alert, context, [&clipboard, text](int button) {
        if (button == 1)
            clipboard.setText(text);
    });
}

} // namespace kb::ByHandNotice
