#include "ui/kit/FolderReveal.h"

#include "ui/kit/Clipboard.h"
#include "ui/kit/UiPrompts.h"
#include "ui/kit/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kb::FolderReveal {
namespace {

constexpr const char* kContext = "kb::FolderReveal";

QString tr(const char* text)
{
    return QCoreApplication::translate(kContext, text);
}

} // namespace

bool reveal(const UiServices& services, const QString& path, QObject* context)
{
    const QFileInfo info(path);
    const bool exists = info.exists();
    if (exists && services.workspace.revealInFileManager(path))
        return true;
    const QString folder =
        QDir::toNativeSeparators(info.isDir() || !exists ? info.absoluteFilePath() : info.absolutePath());
    UiPrompts::Alert alert;
    alert.style = UiPrompts::AlertStyle::warning;
    if (exists) {
        alert.message = tr("The file manager could not be opened");
        alert.informativeText =
            tr("No file manager could be started for this folder. You can find it here:\n%1").arg(folder);
    } else {
        alert.message = tr("The folder no longer exists");
        alert.informativeText = tr("It was moved or deleted:\n%1").arg(folder);
    }
    alert.buttons = {tr("OK"), tr("Copy Path")};
    alert.cancelButton = 0;
    Clipboard& clipboard = services.clipboard;
    services.prompts.showAlert(alert, context, [&clipboard, folder](int button) {
        if (button == 1)
            clipboard.setText(folder);
    });
    return false;
}

} // namespace kb::FolderReveal
