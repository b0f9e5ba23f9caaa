/*
 * Decides by the text alone whether a folder setting is absolute or home-relative, and expands it;
 * the disk is not consulted.
 */
#include "app/state/StorageFolder.h"

#include <QDir>

namespace kb::StorageFolder {
namespace {

bool isHomeRelative(const QString& path)
{
    return path == QLatin1String("~") || path.startsWith(QLatin1String("~/"));
}

} // namespace

bool isAbsolute(const QString& storagePath)
{
    return storagePath.startsWith(QLatin1Char('/')) || isHomeRelative(storagePath);
}

QString expand(const QString& storagePath)
{
    QString path = storagePath;
    // Cutting just the "~" keeps the slash: "~/Movies" becomes the home path plus "/Movies".
    if (isHomeRelative(path))
        path = QDir::homePath() + path.mid(1);
    return QDir::cleanPath(path);
}

std::optional<QString> problem(const QString& storagePath)
{
    if (isAbsolute(storagePath))
        return std::nullopt;
    return QString::fromUtf8(kNotAbsoluteText);
}

} // namespace kb::StorageFolder
