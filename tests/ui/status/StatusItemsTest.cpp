// The status bar's items worked out from plain snapshots: thresholds, texts, the order,
// what gives way to the writer failure, and figures that are not finite.

#include "ui/status/StatusItems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kb {
namespace {

using Kind = StatusItem::Kind;
using Tone = StatusItem::Tone;

// Each test fills a StatusSnapshot by hand, mostly from running(), has statusItems() turn it into
// a row of items, and compares their kinds, texts, tones and symbols. No widget is involved, and a
// snapshot may be changed and evaluated again, since each call works the row out anew. itemOf() is
// for a kind that must be there, findItem() returning null shows that one is absent, and kinds()
// reduces the row to its order.
const StatusItem* findItem(const std::vector<StatusItem>& items, Kind kind)
{
    for (const StatusItem& item : items) {
        if (item.kind == kind)
            return &item;
    }
    return nullptr;
}

// Returns a copy because the vector found points into is local. A missing kind is recorded as a
// failure and gives a default item, so the test goes on to its other checks without dereferencing
// null.
StatusItem itemOf(const StatusSnapshot& snapshot, Kind kind)
{
    const auto items = statusItems(snapshot);
    const StatusItem* found = findItem(items, kind);
    EXPECT_NE(found, nullptr);
    return found ? *found : StatusItem{};
}

// Order and repeats are kept, so comparing whole lists catches a missing, extra, doubled or
// misplaced item.
std::vector<Kind> kinds(const StatusSnapshot& snapshot)
{
    std::vector<Kind> all;
    for (const StatusItem& item : statusItems(snapshot))
        all.push_back(item.kind);
    return all;
}

// A healthy idle state. What is not set here keeps its default, and with those defaults no
// warning, error, demo, drift or export item appears, so a test sets just the fields it is about.
StatusSnapshot running()
{
    StatusSnapshot s;
    s.isAudioEngineRunning = true;
    s.inputChannelCount = 8;
    s.sampleRate = 48000;
    s.deckLinkStatus = QStringLiteral("No DeckLink devices");
    return s;
}

TEST(StatusItemsTest, FreeSpaceColourAndRemainingMinutes)
{
    struct Case {
        std::optional<qint64> bytes;
        std::optional<double> remaining;
        bool recording;
        Tone tone;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Red starts strictly below 20,000,000,000 bytes or strictly below 900 seconds, and goes by
    // the raw figure: 19,999,999,999 bytes already reads "20 GB" but is red. Zero bytes with no
    // estimate stays secondary, while zero bytes with 10 seconds left is red. Minutes are cut
    // down, 899 / 60 = 14.98 giving 14, and appear only while recording. An estimate that is NaN
    // or infinite adds no minutes and no red.
    const std::vector<Case> cases{
        {0, std::nullopt, false, Tone::secondary, "Free space: 0 bytes"},
        {19'999'999'999, std::nullopt, false, Tone::red, "Free space: 20 GB"},
        {20'000'000'000, std::nullopt, false, Tone::secondary, "Free space: 20 GB"},
        {500'000'000'000, 899.9, false, Tone::red, "Free space: 500 GB"},
        {500'000'000'000, 899.0, true, Tone::red, "Free space: 500 GB  (~14 min left)"},
        {500'000'000'000, 900.0, true, Tone::secondary, "Free space: 500 GB  (~15 min left)"},
        {500'000'000'000, nan, true, Tone::secondary, "Free space: 500 GB"},
        {500'000'000'000, inf, true, Tone::secondary, "Free space: 500 GB"},
        {0, 10.0, false, Tone::red, "Free space: 0 bytes"},
        {std::nullopt, std::nullopt, false, Tone::secondary, "Free space: \u2013"},
    };
    for (const Case& c : cases) {
        StatusSnapshot s = running();
        s.freeBytes = c.bytes;
        s.remainingSeconds = c.remaining;
        s.isRecording = c.recording;
        const StatusItem item = itemOf(s, Kind::freeSpace);
        EXPECT_EQ(item.tone, c.tone) << c.text;
        EXPECT_EQ(item.text, QString::fromUtf8(c.text));
        EXPECT_EQ(item.symbol, QStringLiteral("internaldrive"));
    }
}

TEST(StatusItemsTest, CPUAndNetworkFigures)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The text drops the fraction, but the tone looks at the full value: 65 is secondary, and 65.5
    // still reads 65 yet is yellow; 85 is yellow and 85.1 red. NaN counts as 0, and a load too
    // large for a 64-bit integer is held at the largest one, since converting it directly would be
    // undefined.
    const std::vector<std::tuple<double, const char*, Tone>> cpu{
        {37.9, "CPU 37 %", Tone::secondary}, {65, "CPU 65 %", Tone::secondary}, {65.5, "CPU 65 %", Tone::yellow},
        {85, "CPU 85 %", Tone::yellow},      {85.1, "CPU 85 %", Tone::red},     {nan, "CPU 0 %", Tone::secondary},
        {1e300, "CPU 9223372036854775807 %", Tone::red}};
    for (const auto& [load, text, tone] : cpu) {
        StatusSnapshot s = running();
        s.cpuPercent = load;
        const StatusItem item = itemOf(s, Kind::cpu);
        EXPECT_EQ(item.text, QString::fromUtf8(text));
        EXPECT_EQ(item.tone, tone) << text;
        EXPECT_EQ(item.help, QStringLiteral("Total CPU load (all cores)"));
    }
    // Below 10 there is one decimal, from 10 on none. The choice is made before rounding, so 9.99
    // becomes "10.0" while 10.0 becomes "10". A half goes up, 10.5 giving 11, and NaN reads as
    // zero.
    const std::vector<std::pair<double, const char*>> rates{
        {0, "0.0"}, {2.4, "2.4"}, {9.99, "10.0"}, {10.0, "10"}, {10.5, "11"}, {12.3, "12"}, {nan, "0.0"}};
    for (const auto& [rate, text] : rates)
        EXPECT_EQ(StatusText::mbps(rate), QString::fromUtf8(text)) << rate;
    StatusSnapshot s = running();
    s.networkInMbps = 2.4;
    s.networkOutMbps = 12.3;
    // The down arrow carries the incoming rate and the up arrow the outgoing one, each formatted
    // by itself: 2.4 keeps its decimal, 12.3 loses it.
    EXPECT_EQ(itemOf(s, Kind::network).text, QStringLiteral("\u21932.4 \u219112"));
}

TEST(StatusItemsTest, DriftOnlyWhileRecordingWithAFiniteValue)
{
    // The limit of 40 ms holds in both directions and is itself still allowed: -40.0 is secondary,
    // -40.1 red. The tone uses the value before rounding, so 40.05 reads +40.0 but is red. The
    // sign is written for zero and positive values too.
    const std::vector<std::tuple<double, const char*, Tone>> cases{
        {-40.0, "Drift: -40.0 ms", Tone::secondary}, {-40.1, "Drift: -40.1 ms", Tone::red},
        {0, "Drift: +0.0 ms", Tone::secondary},      {40.05, "Drift: +40.0 ms", Tone::red},
        {12.34, "Drift: +12.3 ms", Tone::secondary}};
    for (const auto& [drift, text, tone] : cases) {
        StatusSnapshot s = running();
        s.isRecording = true;
        s.clockDriftMs = drift;
        const StatusItem item = itemOf(s, Kind::clockDrift);
        EXPECT_EQ(item.text, QString::fromUtf8(text));
        EXPECT_EQ(item.tone, tone) << text;
    }
    // The drift is an ordinary number here, so the item can be missing only because nothing is
    // being recorded.
    StatusSnapshot idle = running();
    idle.clockDriftMs = 3.0;
    EXPECT_EQ(findItem(statusItems(idle), Kind::clockDrift), nullptr);
    StatusSnapshot nan = running();
    nan.isRecording = true;
    nan.clockDriftMs = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(findItem(statusItems(nan), Kind::clockDrift), nullptr);
}

TEST(StatusItemsTest, WriterFailureHidesWarningsAndTheRecordingError)
{
    StatusSnapshot s = running();
    s.diskSpeedWarning = QStringLiteral("Disk too slow");
    s.encoderCapacityWarning = QStringLiteral("Encoder too slow");
    s.recordingError = QStringLiteral("Could not write");
    s.playbackError = QStringLiteral("Could not open");
    // With no writer failure all four messages have their own item, and the dropped-frames item is
    // there although no count was set.
    const std::vector<Kind> warned{Kind::freeSpace,      Kind::droppedFrames,  Kind::cpu,
                                   Kind::network,        Kind::diskWarning,    Kind::encoderWarning,
                                   Kind::recordingError, Kind::playbackError,  Kind::spacer,
                                   Kind::audioSummary,   Kind::deckLink};
    EXPECT_EQ(kinds(s), warned);
    // The messages stay set in the snapshot, so they are passed over and not cleared. One writer
    // error takes the place of three items, which turns the eleven above into nine; the playback
    // error stays.
    s.hasWriterFailure = true;
    const std::vector<Kind> failed{Kind::freeSpace,    Kind::droppedFrames, Kind::cpu,   Kind::network,
                                   Kind::writerError,  Kind::playbackError, Kind::spacer, Kind::audioSummary,
                                   Kind::deckLink};
    EXPECT_EQ(kinds(s), failed);
    const StatusItem failure = itemOf(s, Kind::writerError);
    EXPECT_EQ(failure.text, QStringLiteral("WRITER ERROR \u2013 the recording may be incomplete!"));
    EXPECT_TRUE(failure.bold);
    EXPECT_EQ(failure.tone, Tone::red);
}

TEST(StatusItemsTest, EveryOptionalItemInTableOrder)
{
    StatusSnapshot s = running();
    // Needed for the drift item below, which is left out when nothing is being recorded.
    s.isRecording = true;
    s.droppedFrames = 3;
    s.diskSpeedWarning = QStringLiteral("Disk too slow");
    s.playbackError = QStringLiteral("Could not open");
    s.isDemoDirectorActive = true;
    s.clockDriftMs = 1.0;
    s.exportMessage = QStringLiteral("Session exported: a.zip");
    // The encoder warning and recording error are not set in this test; their places are fixed by
    // the writer failure test above.
    const std::vector<Kind> all{Kind::freeSpace,     Kind::droppedFrames, Kind::cpu,        Kind::network,
                                Kind::diskWarning,   Kind::playbackError, Kind::demo,       Kind::clockDrift,
                                Kind::exportResult,  Kind::spacer,        Kind::audioSummary, Kind::deckLink};
    EXPECT_EQ(kinds(s), all);
    const StatusItem dropped = itemOf(s, Kind::droppedFrames);
    EXPECT_EQ(dropped.text, QStringLiteral("Dropped frames: 3"));
    EXPECT_EQ(dropped.tone, Tone::yellow);
    EXPECT_EQ(dropped.symbol, QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(itemOf(s, Kind::demo).help,
              QStringLiteral("Demo Director is switching sources automatically (Ctrl+Alt+Meta+D to stop)"));
    EXPECT_EQ(itemOf(s, Kind::diskWarning).maxWidth, 340);
    EXPECT_EQ(itemOf(s, Kind::playbackError).maxWidth, 320);
    // The DeckLink status is cut by the row alone, never at a width of its own.
    const StatusItem deckLink = itemOf(s, Kind::deckLink);
    EXPECT_TRUE(deckLink.oneLine);
    EXPECT_EQ(deckLink.maxWidth, 0);
    // The help repeats the whole status, so it can still be read when the row has had to cut the
    // text.
    EXPECT_EQ(deckLink.help, deckLink.text);
}

TEST(StatusItemsTest, ExportResultAndAudioSummary)
{
    StatusSnapshot s = running();
    // The message is all the snapshot says about the export, so tone and symbol have to be derived
    // from its wording: this one gives red, "Session exported: show.zip" green.
    s.exportMessage = QStringLiteral("Export failed: disk full");
    StatusItem result = itemOf(s, Kind::exportResult);
    EXPECT_EQ(result.tone, Tone::red);
    EXPECT_EQ(result.symbol, QStringLiteral("exclamationmark.triangle.fill"));
    s.exportMessage = QStringLiteral("Session exported: show.zip");
    result = itemOf(s, Kind::exportResult);
    EXPECT_EQ(result.tone, Tone::green);
    EXPECT_EQ(result.symbol, QStringLiteral("checkmark.circle.fill"));

    // Track counts that were never set read as 0/0; the summary is not left out. The 8 inputs and
    // 48000 Hz come from running().
    EXPECT_EQ(itemOf(s, Kind::audioSummary).text, QStringLiteral("0/0 tracks armed \u00b7 8 inputs @ 48000 Hz"));
    s.armedTrackCount = 2;
    s.trackCount = 3;
    // A rate that is not a number is written as 0 Hz, and the rest of the summary is unaffected.
    s.sampleRate = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(itemOf(s, Kind::audioSummary).text, QStringLiteral("2/3 tracks armed \u00b7 8 inputs @ 0 Hz"));
    // Exactly one channel takes the singular "input".
    s.inputChannelCount = 1;
    EXPECT_EQ(itemOf(s, Kind::audioSummary).text, QStringLiteral("2/3 tracks armed \u00b7 1 input @ 0 Hz"));
    // The track and input figures are still set, but a stopped engine replaces the whole summary
    // with its own text, tone and symbol.
    s.isAudioEngineRunning = false;
    const StatusItem stopped = itemOf(s, Kind::audioSummary);
    EXPECT_EQ(stopped.text, QStringLiteral("Audio engine stopped"));
    EXPECT_EQ(stopped.tone, Tone::red);
    EXPECT_EQ(stopped.symbol, QStringLiteral("waveform.slash"));
}

} // namespace
} // namespace kb
