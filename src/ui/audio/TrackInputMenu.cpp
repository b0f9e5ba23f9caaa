/*
 * Turns the lists of physical and network sources into a label for a track's current input and a
 * menu for choosing another. fill() builds one submenu per source; channelEntries() decides which
 * channels fit the track, and addChannels() makes each of them an action that calls setInput().
 * Nothing is kept between calls: label, entries and check mark reflect the track and the sources
 * at the moment of the call, so both have to be built again after a change.
 */
#include "ui/audio/TrackInputMenu.h"

#include "capture/audio/AudioTrack.h"
#include "platform/Graphemes.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/OutsideText.h"
#include "ui/kit/SymbolIcon.h"

#include <QCoreApplication>
#include <QMenu>

#include <algorithm>

namespace kb::TrackInputMenu {
namespace {

// Free functions have no tr() of their own class, so the translation context is named here; the
// translation files look the texts up under this exact string.
constexpr const char* kContext = "kb::TrackInputMenu";
constexpr int kCheckSize = 14;

QString tr(const char* text)
{
    return QCoreApplication::translate(kContext, text);
}

bool isStereo(const AudioTrack& track)
{
    return track.channelCount() == 2;
}

void addChannels(QMenu& submenu, AudioTrack& track, const QString& uid, std::int64_t channels,
                 const QString& prefix, QObject* context)
{
    const std::optional<AudioInputSelection>& current = track.input();
    for (const ChannelEntry& entry : channelEntries(track.channelCount(), channels, prefix)) {
        const AudioInputSelection choice{uid, entry.channel};
        // The choice is captured by value because the entry it is made from is gone when the
        // action fires.
        QAction* action = submenu.addAction(entry.title, context, [&track, choice] { track.setInput(choice); });
        if (current && *current == choice) {
            action->setIcon(SymbolIcon::icon(QStringLiteral("checkmark"), DesignSystem::primaryText(), kCheckSize));
            action->setProperty("symbol", QStringLiteral("checkmark"));
        }
    }
}

} // namespace

// Only the prefix decides: every uid without "call:" counts as NDI.
QString networkKind(const QString& uid)
{
    return uid.startsWith(QLatin1String("call:")) ? tr("Call") : tr("NDI");
}

QString inputLabel(const AudioTrack& track, const Sources& sources)
{
    const std::optional<AudioInputSelection>& input = track.input();
    if (!input)
        return isStereo(track) ? tr("In \u2013 ST") : tr("In \u2013");
    // Stays when the uid is in neither list, for example when the chosen device is no longer among
    // the sources.
    QString name = QStringLiteral("?");
    const auto device = std::find_if(sources.devices.begin(), sources.devices.end(),
                                     [&](const AudioInputDeviceInfo& d) { return d.uid == input->deviceUID; });
    const auto network = std::find_if(sources.networkDevices.begin(), sources.networkDevices.end(),
                                      [&](const NetworkAudioDeviceInfo& d) { return d.uid == input->deviceUID; });
    // Physical devices are looked at first and win if a uid is in both lists. A network source's
    // kind is joined to the name before the cut below, so it counts toward the kept characters:
    // "Cam (NDI)" has nine and stays whole.
    if (device != sources.devices.end())
        name = device->name;
    else if (network != sources.networkDevices.end())
        name = network->name + QStringLiteral(" (") + networkKind(network->uid) + QLatin1Char(')');
    // Channels count from 0 but are shown from 1: a stereo track on channel 2 of "Built-in
    // Microphone" reads "Built-in M 3-4", a mono track "Built-in M 3".
    const std::int64_t c = input->channel;
    const QString channel = isStereo(track) ? QStringLiteral("%1-%2").arg(c + 1).arg(c + 2) : QString::number(c + 1);
    return leadingGraphemes(name, kLabelNameLength) + QLatin1Char(' ') + channel;
}

bool inputValid(const AudioTrack& track)
{
    return !track.input() || track.resolvedInput().has_value();
}

std::vector<ChannelEntry> channelEntries(std::int64_t trackChannels, std::int64_t sourceChannels,
                                         const QString& prefix)
{
    std::vector<ChannelEntry> entries;
    // A negative channel count is treated as 0 and gives no entries.
    const std::int64_t n = std::max<std::int64_t>(sourceChannels, 0);
    if (trackChannels == 2) {
        // The pair's first channel must leave room for a second: five channels give 0 and 2, a
        // single channel gives none. Passing all strings to one arg() call fills the places in one
        // pass, so a '%' sequence inside the prefix is not filled again.
        for (std::int64_t c = 0; c < std::max<std::int64_t>(n - 1, 0); c += 2)
            entries.push_back({c, QStringLiteral("%1 %2-%3").arg(prefix, QString::number(c + 1), QString::number(c + 2))});
        return entries;
    }
    for (std::int64_t c = 0; c < n; ++c)
        entries.push_back({c, QStringLiteral("%1 %2").arg(prefix, QString::number(c + 1))});
    return entries;
}

void fill(QMenu& menu, AudioTrack& track, const Sources& sources, QObject* context)
{
    // clear() removes a submenu's action but does not delete the submenu, which would stay a child
    // of the menu and add up with each filling. This has to run before clear(), while the actions
    // still lead to the submenus.
    for (QAction* action : menu.actions())
        if (QMenu* submenu = action->menu())
            submenu->deleteLater();
    menu.clear();
    // Qt otherwise hides separators that follow one another or end the menu, as happens here when
    // there are no physical devices.
    menu.setSeparatorsCollapsible(false);
    menu.addAction(tr("No input"), context, [&track] { track.setInput(std::nullopt); });
    menu.addSeparator();
    for (const AudioInputDeviceInfo& device : sources.devices) {
        QMenu* submenu = menu.addMenu(
            tr("%1 (%2)").arg(OutsideText::menuEntry(device.name), QString::number(device.inputChannelCount)));
        addChannels(*submenu, track, device.uid, device.inputChannelCount, tr("Input"), context);
    }
    if (sources.networkDevices.empty())
        return;
    menu.addSeparator();
    for (const NetworkAudioDeviceInfo& source : sources.networkDevices) {
        QMenu* submenu = menu.addMenu(tr("%1 \u2013 %2 (%3)")
                                          .arg(OutsideText::menuEntry(source.name), networkKind(source.uid),
                                               QString::number(source.channelCount)));
        addChannels(*submenu, track, source.uid, source.channelCount, tr("Channel"), context);
    }
}

} // namespace kb::TrackInputMenu
