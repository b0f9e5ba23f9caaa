#pragma once

#include "capture/audio/AudioInputDeviceInfo.h"
#include "capture/audio/NetworkAudioDeviceInfo.h"

#include <QString>

#include <cstdint>
#include <vector>

class QMenu;
class QObject;

namespace kb {

class AudioTrack;

// A track header's input choice: the short label naming the current input and the
// pull-down menu that picks another ("No input", then one submenu per physical device
// with its channels or channel pairs, then, only when there are any, one per network
// source: a guest in the call or an NDI source).
//
// Device and source names are outside text: shown plainly, '&' kept. Main thread only.
namespace TrackInputMenu {

// Characters of a device name the label keeps: user-perceived characters (grapheme
// clusters), so a cut never splits an accent from its letter or a surrogate pair.
inline constexpr int kLabelNameLength = 10;

struct Sources {
    std::vector<AudioInputDeviceInfo> devices;
    std::vector<NetworkAudioDeviceInfo> networkDevices;
};

// "In –" (mono) or "In – ST" (stereo) without an input; otherwise the first ten
// characters of the source's name (a network source's with " (Call)" or " (NDI)", an
// unknown one "?"), a blank, and the channel ("3") or pair ("1-2").
QString inputLabel(const AudioTrack& track, const Sources& sources);
// False only while the track has an input that the engine could not place.
bool inputValid(const AudioTrack& track);
// "Call" for a guest ("call:" uid), "NDI" for any other network source.
QString networkKind(const QString& uid);

// The entries of one device or source: for a stereo track one per channel pair whose
// first channel is 0, 2, 4, … below N - 1 ("Input 1-2", "Input 3-4"; a fifth channel of
// five is not offered); for a mono track one per channel ("Input 1" …).
struct ChannelEntry {
    std::int64_t channel = 0;
    QString title;
    bool operator==(const ChannelEntry&) const = default;
};
std::vector<ChannelEntry> channelEntries(std::int64_t trackChannels, std::int64_t sourceChannels,
                                         const QString& prefix);

// Fills `menu` (emptied first) with the choices for `track`; choosing one sets the
// track's input. The entry of the current input carries the "checkmark" symbol (icon
// and "symbol" property). `context` owns the connections; the track must outlive it.
void fill(QMenu& menu, AudioTrack& track, const Sources& sources, QObject* context);

} // namespace TrackInputMenu
} // namespace kb
