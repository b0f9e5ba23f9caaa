#pragma once

#include "diagnostics/SupportSnapshot.h"

#include <QString>

#include <cstdint>

namespace kb {

// Facts of the machine that "system.txt" reports, read from the system on the calling
// thread; each is empty (or 0) when it cannot be read.
struct SystemFacts {
    QString osText;         // "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"
    QString model;          // the firmware's vendor and product name
    QString cpu;            // the first processor's model name
    std::int64_t ramBytes = 0;
    double uptimeSeconds = 0;

    static SystemFacts read();
    // The operating system's name from os-release (PRETTY_NAME) and the kernel release,
    // on one line without control characters; what the upload's version header carries.
    static QString readOSText();
};

// The plain-text reports of a support package, each line ending in a line feed. Pure;
// any thread.
namespace SupportReports {

// "Kestrelbloom support package — <UTC time>", the application's version, the system,
// model, processor, memory in whole GiB, uptime in whole hours and one "Display:" line
// per screen.
QString systemText(const SupportSnapshot& snapshot, const SystemFacts& facts);

// The video sources, the DeckLink and NDI status, the audio engine's devices and tracks.
QString hardwareText(const SupportSnapshot& snapshot);

// "<key> = <value>" per setting.
QString settingsText(const SupportSnapshot& snapshot);

// A rate as a decimal number that always shows a fractional part: 48000 → "48000.0".
QString decimalText(double value);

} // namespace SupportReports
} // namespace kb
