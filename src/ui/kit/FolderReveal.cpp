/*
 * Tries the file manager first and falls back to a notice with a copyable path. The existence
 * check made at the start decides both whether the file manager is tried and which of the two
 * messages appears.
 */
#include "ui/kit/FolderReveal.h"

#include "ui/kit/ByHandNotice.h"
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
    // An existing file is replaced by its parent, so /a/b.wav gives /a. A missing path is never
    // reported as a directory, hence the separate test that keeps it whole.
    const QString folder =
        QDir::toNativeSeparators(info.isDir() || !exists ? info.absoluteFilePath() : info.absolutePath());
    if (exists) {
        const QString details = tr("No file manager could be started for this folder. You can find it here:\n%1");
        ByHandNotice::show(services, tr("The file manager could not be opened"), details.arg(folder), tr("Copy Path"),
                           folder, context);
    } else {
        ByHandNotice::show(services, tr("The folder no longer exists"), tr("It was moved or deleted:\n%1").arg(folder),
                           tr("Copy Path"), folder, context);
    }
    return false;
}

} // namespace kb::FolderReveal
