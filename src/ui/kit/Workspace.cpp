#include "ui/kit/Workspace.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace kb {

bool DesktopWorkspace::openUrl(const QUrl& url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

bool DesktopWorkspace::revealInFileManager(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // The freedesktop file managers share no "select this file" call that every desktop
    // answers; opening the folder that holds it is what works everywhere.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace kb
