/*
 * Ties each settings tab to its raw word, label and symbol through one table, and picks the tab to
 * open from the process arguments. Both directions of the raw word read that table, so a word is
 * spelled in one place.
 */
#include "ui/settings/SettingsTab.h"

#include <QCoreApplication>

namespace kb {
namespace {

struct TabEntry {
    const char* raw;
    const char* label;
    const char* symbol;
};

// In the order of SettingsTab.
constexpr std::array<TabEntry, 7> kTabEntries{{
    {"optagelse", QT_TRANSLATE_NOOP("SettingsTab", "Recording"), "record.circle"},
    {"lyd", QT_TRANSLATE_NOOP("SettingsTab", "Audio"), "waveform"},
    {"markoerer", QT_TRANSLATE_NOOP("SettingsTab", "Markers"), "bookmark"},
    {"kilder", QT_TRANSLATE_NOOP("SettingsTab", "Sources"), "video"},
    {"output", QT_TRANSLATE_NOOP("SettingsTab", "Output"), "tv"},
    {"support", QT_TRANSLATE_NOOP("SettingsTab", "Support"), "lifepreserver"},
    {"fjernstyring", QT_TRANSLATE_NOOP("SettingsTab", "Remote"), "dot.radiowaves.left.and.right"},
}};

const TabEntry& entry(SettingsTab tab)
{
    // The enumerator is the index: a row moved without the enum would give tabs each other's
    // texts.
    return kTabEntries[static_cast<std::size_t>(tab)];
}

} // namespace

QString rawValue(SettingsTab tab)
{
    return QString::fromLatin1(entry(tab).raw);
}

std::optional<SettingsTab> settingsTabFromRawValue(const QString& raw)
{
    for (const SettingsTab tab : kAllSettingsTabs) {
        if (raw == QLatin1String(entry(tab).raw))
            return tab;
    }
    return std::nullopt;
}

QString settingsTabLabel(SettingsTab tab)
{
    // Looked up at each call, under the context the table marks its texts with, so the translator
    // installed by then counts.
    return QCoreApplication::translate("SettingsTab", entry(tab).label);
}

QString settingsTabSymbol(SettingsTab tab)
{
    return QString::fromLatin1(entry(tab).symbol);
}

SettingsTab openingSettingsTab(const QStringList& arguments)
{
    const qsizetype option = arguments.indexOf(QStringLiteral("--vis-indstillinger"));
    // Two arguments with the option last give option 1 and 2 >= 2, so Recording, not a read past
    // the end.
    if (option < 0 || option + 1 >= arguments.size())
        return SettingsTab::optagelse;
    return settingsTabFromRawValue(arguments[option + 1]).value_or(SettingsTab::optagelse);
}

} // namespace kb
