#pragma once

#include "platform/audio/AudioBufferOps.h"
#include "platform/audio/AudioSystem.h"

#include <QString>

#include <optional>
#include <vector>

namespace kb::alsa {

// One ALSA PCM device (card + device number) as found by enumeration.
struct PcmDevice {
    QString uid;       // "alsa:<card id>:<device>", stable across restarts and re-plugging
    QString pcmName;   // "hw:CARD=<card id>,DEV=<device>", what snd_pcm_open takes
    QString name;      // "<card name>: <pcm name>"
    bool hasCapture = false;
    bool hasPlayback = false;
};

// Enumerates every card's PCM devices (snd_ctl), in card and device order.
std::vector<PcmDevice> enumerate();

// The card ids present, for hot-plug detection.
std::vector<QString> cardIds();

// Opens the PCM for one direction and reads what it can do: channels (its widest),
// accepted standard rates and sample formats. None when it cannot be opened (busy,
// vanished) or offers nothing usable.
struct Capabilities {
    int maxChannels = 0;
    std::vector<double> rates;
    std::vector<AudioBufferOps::SampleLayout> layouts; // in order of preference
};
std::optional<Capabilities> probe(const QString& pcmName, AudioScope scope);

// The formats list of a description: the widest channel count at every rate in every
// sample size the device takes.
std::vector<AudioStreamFormat> formatsOf(const Capabilities& caps);

// 48000 when accepted, else 44100, else the first accepted rate; 0 with none.
double preferredRate(const std::vector<double>& rates);

} // namespace kb::alsa
