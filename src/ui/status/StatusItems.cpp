/*
 * Turns the application state into the ordered symbols, texts and tones of the status row, in two
 * steps. The values are first copied out of the state into a snapshot; the items are then built
 * from that snapshot alone, without another look at the state. The measurements come first, then
 * the problems and notices that apply, then the spacer, the audio summary and the DeckLink status.
 * Floating-point readings are checked for NaN and infinity before they are compared with a limit
 * or printed.
 */
#include "ui/status/StatusItems.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "playback/SessionPlayer.h"
#include "platform/FileSizeFormat.h"
#include "recording/DiskSpaceMonitor.h"
#include "recording/RecordingCoordinator.h"
#include "recording/SystemStatsMonitor.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>

namespace kb {
namespace {

// 900 seconds are 15 minutes.
constexpr double kLowRemainingSeconds = 900;
constexpr qint64 kLowFreeBytes = 20'000'000'000;
constexpr double kCPURed = 85;
constexpr double kCPUYellow = 65;
constexpr double kDriftRedMs = 40;
constexpr int kWarningWidth = 340;
constexpr int kErrorWidth = 320;

// Looks texts up under the context "StatusBarView", so the translations of this row must be filed
// under that name although the functions here belong to no class.
QString tr(const char* text)
{
    return QCoreApplication::translate("StatusBarView", text);
}

// Treats NaN and infinity like a missing value, so callers have a single case to test for.
std::optional<double> finite(const std::optional<double>& value)
{
    if (value && std::isfinite(*value))
        return value;
    return std::nullopt;
}

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0;
}

StatusItem item(StatusItem::Kind kind, QString symbol, QString text, StatusItem::Tone tone)
{
    StatusItem made;
    made.kind = kind;
    made.symbol = std::move(symbol);
    made.text = std::move(text);
    made.tone = tone;
    return made;
}

// A text from elsewhere on one line, cut off within `width` (0: only by the row), with
// itself as the help.
StatusItem oneLine(StatusItem::Kind kind, QString symbol, const QString& text, StatusItem::Tone tone, int width)
{
    StatusItem made = item(kind, std::move(symbol), text, tone);
    made.oneLine = true;
    made.maxWidth = width;
    made.help = text;
    return made;
}

// The time left is judged first: 600 seconds left are red however many bytes are free. With more
// time, or none known, the bytes decide: below 20,000,000,000 is red, exactly that is not. A
// missing reading or one below 1 stays secondary rather than raising an alarm.
StatusItem::Tone freeSpaceTone(const StatusSnapshot& s)
{
    const std::optional<double> remaining = finite(s.remainingSeconds);
    if (remaining && *remaining < kLowRemainingSeconds)
        return StatusItem::Tone::red;
    if (!s.freeBytes || *s.freeBytes < 1)
        return StatusItem::Tone::secondary;
    return *s.freeBytes < kLowFreeBytes ? StatusItem::Tone::red : StatusItem::Tone::secondary;
}

void addMeasurements(const StatusSnapshot& s, std::vector<StatusItem>& items)
{
    using Kind = StatusItem::Kind;
    using Tone = StatusItem::Tone;
    items.push_back(item(Kind::freeSpace, QStringLiteral("internaldrive"), StatusText::freeSpace(s), freeSpaceTone(s)));

    const bool dropped = s.droppedFrames >= 1;
    items.push_back(item(Kind::droppedFrames,
                         dropped ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.circle"),
                         tr("Dropped frames: %1").arg(s.droppedFrames), dropped ? Tone::yellow : Tone::secondary));

    const double cpu = finiteOrZero(s.cpuPercent);
    // The tone follows the exact value while the text drops the fraction: 85.5 shows as "CPU 85 %"
    // in red, but 85.0 is still yellow. Likewise yellow starts just above 65.
    StatusItem load = item(Kind::cpu, QStringLiteral("cpu"), tr("CPU %1 %").arg(StatusText::truncated(cpu)),
                           cpu > kCPURed ? Tone::red : cpu > kCPUYellow ? Tone::yellow : Tone::secondary);
    // Marks the figure for the monospaced font, so its digits keep their width as the load
    // changes.
    load.fixedDigits = true;
    load.help = tr("Total CPU load (all cores)");
    items.push_back(load);

    StatusItem network = item(Kind::network, QStringLiteral("network"),
                              tr("\u2193%1 \u2191%2").arg(StatusText::mbps(s.networkInMbps), StatusText::mbps(s.networkOutMbps)),
                              Tone::secondary);
    network.fixedDigits = true;
    network.help = tr("Network traffic in/out in Mbit/s");
    items.push_back(network);
}

void addProblems(const StatusSnapshot& s, std::vector<StatusItem>& items)
{
    using Kind = StatusItem::Kind;
    using Tone = StatusItem::Tone;
    // Only the warnings and the recording error depend on this choice; the playback error and the
    // notices further down are added in both cases.
    if (s.hasWriterFailure) {
        StatusItem failure = item(Kind::writerError, QStringLiteral("xmark.octagon.fill"),
                                  tr("WRITER ERROR \u2013 the recording may be incomplete!"), Tone::red);
        failure.bold = true;
        items.push_back(failure);
    } else {
        // The writer failure says it all: the warnings and the error give way to it.
        if (s.diskSpeedWarning)
            items.push_back(oneLine(Kind::diskWarning, QStringLiteral("gauge.with.needle"), *s.diskSpeedWarning,
                                    Tone::orange, kWarningWidth));
        if (s.encoderCapacityWarning)
            items.push_back(oneLine(Kind::encoderWarning, QStringLiteral("cpu"), *s.encoderCapacityWarning,
                                    Tone::orange, kWarningWidth));
        if (s.recordingError)
            items.push_back(oneLine(Kind::recordingError, QStringLiteral("exclamationmark.octagon.fill"),
                                    *s.recordingError, Tone::red, kErrorWidth));
    }
    if (s.playbackError)
        items.push_back(oneLine(Kind::playbackError, QStringLiteral("play.slash.fill"), *s.playbackError, Tone::red,
                                kErrorWidth));
    if (s.isDemoDirectorActive) {
        StatusItem demo = item(Kind::demo, QStringLiteral("wand.and.stars"), tr("DEMO"), Tone::orange);
        demo.help = tr("Demo Director is switching sources automatically (Ctrl+Alt+Meta+D to stop)");
        items.push_back(demo);
    }
    // Shown only while recording and once a finite drift is known. The sign is printed for both
    // directions and the limit applies to the size alone: -41.5 shows as "Drift: -41.5 ms" in red,
    // +12.0 stays secondary.
    if (const std::optional<double> drift = finite(s.clockDriftMs); s.isRecording && drift) {
        StatusItem clock = item(Kind::clockDrift, QStringLiteral("clock.arrow.2.circlepath"),
                                QString::asprintf("Drift: %+.1f ms", *drift),
                                std::abs(*drift) > kDriftRedMs ? Tone::red : Tone::secondary);
        clock.help = tr("Offset between the audio interface clock and the system clock since record start");
        items.push_back(clock);
    }
    if (s.exportMessage) {
        // Success and failure arrive in the same message and are told apart by its opening words
        // in the current language, so a failed export's message has to begin with this translated
        // phrase to turn red.
        const bool failed = s.exportMessage->startsWith(tr("Export failed"));
        items.push_back(item(Kind::exportResult,
                             failed ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.circle.fill"),
                             *s.exportMessage, failed ? Tone::red : Tone::green));
    }
}

} // namespace

StatusSnapshot StatusSnapshot::of(const AppState& state)
{
    StatusSnapshot s;
    const DiskSpaceMonitor& disk = state.diskMonitor();
    // Without a reading the value stays empty, which the text shows as a dash and the tone treats
    // as unknown, not as a full disk.
    if (disk.hasReading())
        s.freeBytes = disk.freeBytes();
    s.remainingSeconds = disk.remainingSeconds();
    const RecordingCoordinator& recorder = state.recorder();
    s.isRecording = recorder.isRecording();
    s.droppedFrames = recorder.totalDroppedFrames();
    s.hasWriterFailure = recorder.hasWriterFailure();
    s.recordingError = recorder.lastError();
    s.clockDriftMs = recorder.audioClockDriftMs();
    const SystemStatsMonitor& stats = state.systemStats();
    s.cpuPercent = stats.cpuPercent();
    s.networkInMbps = stats.networkInMbps();
    s.networkOutMbps = stats.networkOutMbps();
    s.diskSpeedWarning = state.diskSpeedWarning();
    s.encoderCapacityWarning = state.encoderCapacityWarning();
    s.playbackError = state.sessionPlayer().lastError();
    s.isDemoDirectorActive = state.isDemoDirectorActive();
    s.exportMessage = state.exportMessage();
    const AudioCaptureEngine& engine = state.audioEngine();
    s.isAudioEngineRunning = engine.isRunning();
    // Arming is counted here at the moment of the snapshot; the snapshot keeps the number and not
    // the tracks.
    for (const auto& track : engine.tracks())
        s.armedTrackCount += track->isArmed() ? 1 : 0;
    s.trackCount = qint64(engine.tracks().size());
    s.inputChannelCount = engine.inputChannelCount();
    s.sampleRate = engine.sampleRate();
    s.deckLinkStatus = state.deckLinkStatus();
    return s;
}

std::vector<StatusItem> statusItems(const StatusSnapshot& s)
{
    using Kind = StatusItem::Kind;
    using Tone = StatusItem::Tone;
    std::vector<StatusItem> items;
    addMeasurements(s, items);
    addProblems(s, items);
    // Carries no text or symbol; it only marks where the left group ends and the right one begins.
    items.push_back(item(Kind::spacer, {}, {}, Tone::secondary));
    items.push_back(item(Kind::audioSummary,
                         s.isAudioEngineRunning ? QStringLiteral("waveform") : QStringLiteral("waveform.slash"),
                         StatusText::audioSummary(s), s.isAudioEngineRunning ? Tone::secondary : Tone::red));
    // As wide as the row lets it be: cut only when the row is short of room.
    items.push_back(oneLine(Kind::deckLink, {}, s.deckLinkStatus, Tone::secondary, 0));
    return items;
}

namespace StatusText {

// Drops the fraction toward zero: 42.9 gives 42 and -42.9 gives -42. Converting a double outside
// the range of qint64 is undefined in C++, so large values and infinities end at the type's
// limits. NaN needs its own test first, because it fails both comparisons and would reach the
// conversion.
qint64 truncated(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double limit = 9.2e18; // inside qint64 either way
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value <= -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

QString freeSpace(const StatusSnapshot& s)
{
    const QString amount = s.freeBytes ? formatFileSize(double(*s.freeBytes)) : QStringLiteral("\u2013");
    QString text = tr("Free space: %1").arg(amount);
    // The time is added only while recording and when it is finite. Whole minutes are rounded
    // down: 5,430 seconds are 90.5 minutes and show as 90.
    if (const std::optional<double> remaining = finite(s.remainingSeconds); s.isRecording && remaining)
        text += tr("  (~%1 min left)").arg(truncated(*remaining / 60));
    return text;
}

QString mbps(double rate)
{
    const double x = finiteOrZero(rate);
    // Small rates keep one decimal and larger ones are rounded to whole numbers: 4.27 gives "4.3"
    // and 12.6 gives "13". Rounding comes before truncated(), which would otherwise make 12 of it.
    if (x < 10)
        return QString::asprintf("%.1f", x);
    return QString::number(truncated(std::round(x)));
}

QString audioSummary(const StatusSnapshot& s)
{
    if (!s.isAudioEngineRunning)
        return tr("Audio engine stopped");
    // Only exactly one input takes the singular; zero takes the plural. Two of eight tracks armed
    // with one input at 48000 give "2/8 tracks armed · 1 input @ 48000 Hz".
    const QString pattern = s.inputChannelCount == 1 ? tr("%1/%2 tracks armed \u00b7 %3 input @ %4 Hz")
                                                     : tr("%1/%2 tracks armed \u00b7 %3 inputs @ %4 Hz");
    // Each arg() fills the lowest marker left, so the values must follow in the order of the
    // numbers in the pattern.
    return pattern.arg(s.armedTrackCount)
        .arg(s.trackCount)
        .arg(s.inputChannelCount)
        .arg(truncated(finiteOrZero(s.sampleRate)));
}

} // namespace StatusText

} // namespace kb
