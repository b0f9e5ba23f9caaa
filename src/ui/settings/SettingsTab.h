#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace kb {

// The tabs of the settings window in their on-screen order. The raw value of a tab is
// its Danish case name, the word "--vis-indstillinger" takes; the label and the symbol
// are what the tab bar shows.
enum class SettingsTab { optagelse, lyd, markoerer, kilder, output, support, fjernstyring };

inline constexpr std::array<SettingsTab, 7> kAllSettingsTabs{
    SettingsTab::optagelse, SettingsTab::lyd,     SettingsTab::markoerer,   SettingsTab::kilder,
    SettingsTab::output,    SettingsTab::support, SettingsTab::fjernstyring};

QString rawValue(SettingsTab tab);
// The tab whose raw value is exactly `raw` (letter case included, no trimming), else none.
std::optional<SettingsTab> settingsTabFromRawValue(const QString& raw);
// "Recording", "Audio", "Markers", "Sources", "Output", "Support", "Remote" (translated).
QString settingsTabLabel(SettingsTab tab);
// The painted symbol of the tab ("record.circle", "waveform", …).
QString settingsTabSymbol(SettingsTab tab);

// The tab the window opens on for these process arguments (program path first): the
// argument after the first "--vis-indstillinger" when it is a raw value, else Recording.
// Later occurrences of the option are never looked at.
SettingsTab openingSettingsTab(const QStringList& arguments);

} // namespace kb
