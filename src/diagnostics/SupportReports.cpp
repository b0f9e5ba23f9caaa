#include "diagnostics/SupportReports.h"

#include "diagnostics/MachineIdentity.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>

#include <sys/utsname.h>
#include <unistd.h>

namespace kb {
namespace {

QString withoutControlCharacters(QString text)
{
    static const QRegularExpression control(QStringLiteral("[\\x00-\\x1f\\x7f]"));
    return text.replace(control, QStringLiteral(" ")).simplified();
}

// PRETTY_NAME of os-release, unquoted.
QString prettyOSName()
{
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (int lines = 0; lines < 200 && !file.atEnd(); ++lines) {
            const QString line = QString::fromUtf8(file.readLine(1024)).trimmed();
            if (!line.startsWith(QLatin1String("PRETTY_NAME=")))
                continue;
            QString value = line.mid(12);
            if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
                && value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

} // namespace

QString SystemFacts::readOSText()
{
    utsname names{};
    const QString kernel = ::uname(&names) == 0 ? QStringLiteral("Linux %1").arg(QString::fromUtf8(names.release))
                                                 : QString();
    QStringList parts;
    if (const QString name = prettyOSName(); !name.isEmpty())
        parts << name;
    if (!kernel.isEmpty())
        parts << kernel;
    return withoutControlCharacters(parts.join(QStringLiteral(", ")));
}

SystemFacts SystemFacts::read()
{
    SystemFacts facts;
    facts.osText = readOSText();
    facts.model = withoutControlCharacters(MachineIdentity::firmwareModel());
    facts.cpu = withoutControlCharacters(MachineIdentity::processorModel());
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        facts.ramBytes = std::int64_t(pages) * std::int64_t(pageSize);
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (uptime.open(QIODevice::ReadOnly))
        facts.uptimeSeconds = QString::fromLatin1(uptime.readLine(128)).section(QLatin1Char(' '), 0, 0).toDouble();
    return facts;
}

namespace SupportReports {

QString decimalText(double value)
{
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && std::isfinite(value))
        text += QLatin1String(".0");
    return text;
}

QString systemText(const SupportSnapshot& snapshot, const SystemFacts& facts)
{
    QString text;
    text += QStringLiteral("Kestrelbloom support package \u2014 %1\n")
                .arg(snapshot.takenAt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")));
    text += QStringLiteral("App: %1 (build %2)\n").arg(snapshot.appVersion, snapshot.appBuild);
    text += QStringLiteral("OS: %1\n").arg(facts.osText);
    text += QStringLiteral("Model: %1\n").arg(facts.model);
    text += QStringLiteral("CPU: %1\n").arg(facts.cpu);
    text += QStringLiteral("RAM: %1 GB\n").arg(facts.ramBytes / (std::int64_t(1) << 30));
    text += QStringLiteral("Uptime: %1 h\n").arg(std::int64_t(std::trunc(facts.uptimeSeconds / 3600)));
    for (const auto& screen : snapshot.screens)
        text += QStringLiteral("Display: %1x%2 @%3x\n").arg(screen.width).arg(screen.height).arg(screen.scale);
    return text;
}

QString hardwareText(const SupportSnapshot& snapshot)
{
    QString text = QStringLiteral("VIDEO SOURCES\n");
    for (const auto& source : snapshot.sources)
        text += QStringLiteral("  %1 [%2] %3\n").arg(source.name, source.kind, source.formatInfo);
    text += QStringLiteral("\nDECKLINK\n  %1\n").arg(snapshot.deckLinkStatus);
    text += QStringLiteral("\nNDI\n  %1\n").arg(snapshot.ndiStatus);
    text += QStringLiteral("\nAUDIO DEVICES (engine: %1 Hz, %2 ch)\n")
                .arg(decimalText(snapshot.sampleRate))
                .arg(snapshot.inputChannelCount);
    for (const auto& device : snapshot.devices)
        text += QStringLiteral("  %1 [%2]\n").arg(device.name, device.uid);
    text += QStringLiteral("\nAUDIO TRACKS\n");
    for (const auto& track : snapshot.tracks) {
        const QString input = track.inputUID ? QStringLiteral("%1 ch%2").arg(*track.inputUID).arg(track.channel)
                                             : QStringLiteral("-");
        text += QStringLiteral("  %1: input=%2 armed=%3\n")
                    .arg(track.name, input, track.armed ? QStringLiteral("true") : QStringLiteral("false"));
    }
    return text;
}

QString settingsText(const SupportSnapshot& snapshot)
{
    QString text;
    for (const auto& [key, value] : snapshot.settings)
        text += key + QLatin1String(" = ") + value + QLatin1Char('\n');
    return text;
}

} // namespace SupportReports
} // namespace kb
