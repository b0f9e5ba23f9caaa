#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace kb {

class AppState;

// Everything the status bar reads, taken at one moment. Plain values, so that the items
// can be worked out (and tested) without an application state.
struct StatusSnapshot {
    std::optional<qint64> freeBytes;         // none: no volume could be measured
    std::optional<double> remainingSeconds;  // recording time left at the current estimate
    bool isRecording = false;
    qint64 droppedFrames = 0;
    bool hasWriterFailure = false;
    std::optional<QString> recordingError;
    std::optional<double> clockDriftMs;
    double cpuPercent = 0;
    double networkInMbps = 0;
    double networkOutMbps = 0;
    std::optional<QString> diskSpeedWarning;
    std::optional<QString> encoderCapacityWarning;
    std::optional<QString> playbackError;
    bool isDemoDirectorActive = false;
    std::optional<QString> exportMessage;
    bool isAudioEngineRunning = false;
    qint64 armedTrackCount = 0;
    qint64 trackCount = 0;
    qint64 inputChannelCount = 0;
    double sampleRate = 0;
    QString deckLinkStatus;

    // Reads the values from the state and its engines. Main thread.
    static StatusSnapshot of(const AppState& state);
};

// One item of the status bar: a symbol and a text in one colour, or the flexible space.
struct StatusItem {
    enum class Kind {
        freeSpace,
        droppedFrames,
        cpu,
        network,
        writerError,
        diskWarning,
        encoderWarning,
        recordingError,
        playbackError,
        demo,
        clockDrift,
        exportResult,
        spacer,
        audioSummary,
        deckLink,
    };
    enum class Tone { secondary, red, orange, yellow, green };

    Kind kind = Kind::spacer;
    QString symbol;  // SymbolIcon name; empty: text only
    QString text;    // plain text, never rich text
    Tone tone = Tone::secondary;
    QString help;    // tooltip; empty: none
    bool oneLine = false; // one line, cut off at its end ("…") when the row is short of room
    int maxWidth = 0;     // > 0 (one-line items): at most this many pixels wide
    bool bold = false;
    bool fixedDigits = false;
};

// The status bar's items for `snapshot`, in the bar's order; items whose condition does
// not hold are left out. Non-finite figures never reach an integer: a remaining time or a
// drift that is not finite counts as none, a CPU load or network rate that is not finite
// reads 0.
std::vector<StatusItem> statusItems(const StatusSnapshot& snapshot);

namespace StatusText {
// "Free space: 16.2 GB", and "  (~14 min left)" while recording with a remaining time;
// "Free space: –" when no volume could be measured.
QString freeSpace(const StatusSnapshot& snapshot);
// A rate in Mbit/s: one decimal below 10 ("9.99" → "10.0"), else the nearest integer,
// halves away from zero ("10.5" → "11").
QString mbps(double rate);
// "2/3 tracks armed · 8 inputs @ 48000 Hz", or "Audio engine stopped".
QString audioSummary(const StatusSnapshot& snapshot);
// Truncation toward zero; 0 for NaN, the integer limits for values beyond them.
qint64 truncated(double value);
} // namespace StatusText

} // namespace kb
