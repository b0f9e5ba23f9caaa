#pragma once

namespace kb {

// Which editor projects a session export writes. The settings keep one Boolean per kind
// ("nleExportPremiere", "nleExportResolve", "nleExportFinalCut", "nleExportSoMe"); a
// missing or unreadable value counts as true, hence the defaults. The application's
// settings hand a filled value to the exporters; nothing here reads settings itself.
struct NLEExportSelection {
    bool premiere = true; // Premiere Pro interchange XML
    bool resolve = true;  // DaVinci Resolve interchange XML
    bool finalCut = true; // Final Cut Pro FCPXML
    bool soMe = true;     // the vertical social-media sequence

    bool operator==(const NLEExportSelection&) const = default;
};

// How much of the program a social-media clip takes around each marker, in seconds. The
// settings store "someClipPreSeconds" and "someClipPostSeconds"; a stored value of 0 or
// less, or none, reads as the default (fromStored).
struct SoMeClipLengths {
    double preSeconds = 30;
    double postSeconds = 15;

    static SoMeClipLengths fromStored(double storedPreSeconds, double storedPostSeconds)
    {
        return {storedPreSeconds > 0 ? storedPreSeconds : 30.0, storedPostSeconds > 0 ? storedPostSeconds : 15.0};
    }

    bool operator==(const SoMeClipLengths&) const = default;
};

} // namespace kb
