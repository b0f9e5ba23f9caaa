#include "diagnostics/MachineIdentity.h"

#include <QFile>
#include <QStringList>

#include <array>

namespace kb::MachineIdentity {
namespace {

// Enough of /proc/cpuinfo for the first processor's entry, which comes first.
constexpr qint64 kMaxCpuinfoBytes = 64 * 1024;

// The first line of a small system file, trimmed; empty when it cannot be read.
QString firstLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine(512)).simplified();
}

// The start of a file, at most `maxBytes`, read until the end of its data: files under
// /proc give their size as 0, so neither the size nor QFile::atEnd() says where they end.
QByteArray leadingBytes(const QString& path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    QByteArray bytes;
    while (bytes.size() < maxBytes) {
        const QByteArray chunk = file.read(maxBytes - bytes.size());
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    return bytes;
}

struct Named {
    unsigned id;
    const char* name;
};

// Designers by their "CPU implementer" code.
constexpr std::array kImplementers{
    Named{0x41, "ARM"},    Named{0x42, "Broadcom"}, Named{0x43, "Cavium"},    Named{0x48, "HiSilicon"},
    Named{0x4e, "NVIDIA"}, Named{0x51, "Qualcomm"}, Named{0x61, "Apple"},     Named{0x6d, "Microsoft"},
    Named{0xc0, "Ampere"},
};

// ARM's own cores by their "CPU part" code: those of the boards, laptops and servers
// that run a desktop.
constexpr std::array kArmParts{
    Named{0xd03, "Cortex-A53"},  Named{0xd04, "Cortex-A35"},  Named{0xd05, "Cortex-A55"},
    Named{0xd07, "Cortex-A57"},  Named{0xd08, "Cortex-A72"},  Named{0xd09, "Cortex-A73"},
    Named{0xd0a, "Cortex-A75"},  Named{0xd0b, "Cortex-A76"},  Named{0xd0c, "Neoverse-N1"},
    Named{0xd0d, "Cortex-A77"},  Named{0xd40, "Neoverse-V1"}, Named{0xd41, "Cortex-A78"},
    Named{0xd44, "Cortex-X1"},   Named{0xd46, "Cortex-A510"}, Named{0xd47, "Cortex-A710"},
    Named{0xd48, "Cortex-X2"},   Named{0xd49, "Neoverse-N2"}, Named{0xd4b, "Cortex-A78C"},
    Named{0xd4d, "Cortex-A715"}, Named{0xd4e, "Cortex-X3"},   Named{0xd4f, "Neoverse-V2"},
};

const char* nameOf(const auto& table, unsigned id)
{
    for (const Named& entry : table)
        if (entry.id == id)
            return entry.name;
    return nullptr;
}

// The designer and part of an entry without a model name.
QString designedPart(const QString& implementer, const QString& part)
{
    bool implementerRead = false;
    bool partRead = false;
    const unsigned implementerID = implementer.toUInt(&implementerRead, 0);
    const unsigned partID = part.toUInt(&partRead, 0);
    if (!implementerRead)
        return {};
    const char* designer = nameOf(kImplementers, implementerID);
    QString text = designer ? QString::fromLatin1(designer)
                            : QStringLiteral("CPU implementer 0x%1").arg(implementerID, 2, 16, QLatin1Char('0'));
    if (!partRead)
        return text;
    if (const char* core = implementerID == 0x41 ? nameOf(kArmParts, partID) : nullptr)
        return text + QLatin1Char(' ') + QString::fromLatin1(core);
    return text + QStringLiteral(" part 0x%1").arg(partID, 3, 16, QLatin1Char('0'));
}

} // namespace

QString firmwareModel()
{
    return QStringList{firstLine(QStringLiteral("/sys/class/dmi/id/sys_vendor")),
                       firstLine(QStringLiteral("/sys/class/dmi/id/product_name"))}
        .join(QLatin1Char(' '))
        .trimmed();
}

QString processorModelOf(const QByteArray& cpuinfo)
{
    QString implementer;
    QString part;
    bool inEntry = false;
    for (const QByteArray& raw : cpuinfo.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            // A blank line ends the first processor's entry.
            if (inEntry && line.trimmed().isEmpty())
                break;
            continue;
        }
        inEntry = true;
        const QString field = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).simplified();
        if (field == QLatin1String("model name") && !value.isEmpty())
            return value;
        if (field == QLatin1String("CPU implementer"))
            implementer = value;
        else if (field == QLatin1String("CPU part"))
            part = value;
    }
    return designedPart(implementer, part);
}

QString processorModel()
{
    return processorModelOf(leadingBytes(QStringLiteral("/proc/cpuinfo"), kMaxCpuinfoBytes));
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
