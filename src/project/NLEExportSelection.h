#pragma once

namespace kb {

class UserDefaults;

// Which editor projects a session export writes. The settings keep one Boolean per kind
// ("nleExportPremiere", "nleExportResolve", "nleExportFinalCut", "nleExportSoMe"); a
// missing value, or one that is not a Boolean, counts as true, hence the defaults.
struct NLEExportSelection {
    bool premiere = true; // Premiere Pro interchange XML
    bool resolve = true;  // DaVinci Resolve interchange XML
    bool finalCut = true; // Final Cut Pro FCPXML
    bool soMe = true;     // the vertical social-media sequence

    // The selection stored in `defaults` now, key by key. Any thread.
    static NLEExportSelection current(const UserDefaults& defaults);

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

    // The lengths stored in `defaults` now ("someClipPreSeconds", "someClipPostSeconds",
    // read as real numbers; absent or not a number reads as 0, hence the default).
    static SoMeClipLengths current(const UserDefaults& defaults);

    bool operator==(const SoMeClipLengths&) const = default;
};

} // namespace kb
