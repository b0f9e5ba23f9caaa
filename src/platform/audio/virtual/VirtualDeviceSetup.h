#pragma once

#include "platform/audio/AudioResult.h"

#include <QString>

#include <vector>

namespace kb {

// What a simulated input device captures.
enum class VirtualSignal {
    silence,
    tone,     // channel c: a sine of toneHz × (c + 1) Hz at amplitude 0.25, on the host clock
    noise,    // deterministic white noise at amplitude 0.25, one generator per channel
    impulses, // one sample of 0.9 at the first sample at or after every whole host second
};

// One simulated device. A device with input channels appears in the input list, one with
// output channels in the output list, one with both in both (same UID and id).
struct VirtualDeviceSetup {
    QString name;
    int inputChannels = 0;
    int outputChannels = 0;
    double sampleRate = 48000;  // nominal rate, Hz
    bool fixedRate = false;     // runs only at sampleRate (else also 44.1, 48, 88.2 and 96 kHz)
    double skewPpm = 0;         // the device clock runs at rate × (1 + skew / 1e6) host seconds
    VirtualSignal signal = VirtualSignal::tone;
    // The widest input format the device can be raised to; 0 or less: inputChannels.
    int widestInputChannels = 0;
    // The tone's pitch on the first channel, whole hertz (so that every device's tone is
    // told apart from the others' in what it records).
    int toneHz = 220;

    bool operator==(const VirtualDeviceSetup&) const = default;
};

// The device list of KESTRELBLOOM_VIRTUAL_AUDIO: entries separated by commas, each
// "Name:channels" followed by any of "@rate" (with "!": that rate only), "+Nppm" or "-Nppm", "~silence", "~tone",
// "~toneN" (a tone of N Hz on the first channel), "~noise", "~impulses", "/in", "/out", "/io" (direction, default
// in) and "^widest".
// Example: "Studio Mic:2~tone330,Interface:8@96000+100ppm~noise,Speakers:2/out".
// Fails with an English message naming the entry it cannot read.
AudioResult<std::vector<VirtualDeviceSetup>> parseVirtualDevices(const QString& text);

// One stereo input ("Virtual Input") and one stereo output ("Virtual Output").
std::vector<VirtualDeviceSetup> defaultVirtualDevices();

// The name of a signal as the device list writes it ("tone", ...).
QString virtualSignalName(VirtualSignal signal);

} // namespace kb
