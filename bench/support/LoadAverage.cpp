/*
 * Reads the first line of /proc/loadavg and keeps fields 0 to 2, dropping the process figures
 * after them.
 */
#include "support/LoadAverage.h"

#include <QFile>

namespace kb::bench {

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 2);
}

} // namespace kb::bench
