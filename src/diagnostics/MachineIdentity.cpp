#include "diagnostics/MachineIdentity.h"

#include <QFile>
#include <QStringList>

namespace kb::MachineIdentity {
namespace {

// The first line of a small system file, trimmed; empty when it cannot be read.
QString firstLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine(512)).simplified();
}

} // namespace

QString firmwareModel()
{
    return QStringList{firstLine(QStringLiteral("/sys/class/dmi/id/sys_vendor")),
                       firstLine(QStringLiteral("/sys/class/dmi/id/product_name"))}
        .join(QLatin1Char(' '))
        .trimmed();
}

QString processorModel()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The first processor's entry is enough; the file lists one per core.
    for (int lines = 0; lines < 64 && !file.atEnd(); ++lines) {
        const QString line = QString::fromUtf8(file.readLine(1024));
        if (line.startsWith(QLatin1String("model name"))) {
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            return colon < 0 ? QString() : line.mid(colon + 1).simplified();
        }
    }
    return {};
}

QString machineModel()
{
    QStringList parts;
    if (const QString firmware = firmwareModel(); !firmware.isEmpty())
        parts << firmware;
    if (const QString cpu = processorModel(); !cpu.isEmpty())
        parts << cpu;
    return parts.isEmpty() ? QStringLiteral("unknown") : parts.join(QStringLiteral(" / "));
}

} // namespace kb::MachineIdentity
