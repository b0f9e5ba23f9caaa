/*
 * Hands the build's version, with a fixed name and domain, to QCoreApplication and reads the
 * version back from there, so install() has to run before shortVersion() can return it.
 */
#include "platform/ApplicationInfo.h"

#include <QCoreApplication>

#ifndef KB_BUILD_VERSION
#error "KB_BUILD_VERSION must be defined by the build"
#endif

namespace kb::ApplicationInfo {

QString buildVersion()
{
    return QStringLiteral(KB_BUILD_VERSION);
}

void install()
{
    QCoreApplication::setApplicationName(QStringLiteral("Kestrelbloom"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("kestrelbloom.dk"));
    QCoreApplication::setApplicationVersion(buildVersion());
}

QString shortVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("?") : version;
}

} // namespace kb::ApplicationInfo
