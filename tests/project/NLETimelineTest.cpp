/*
 * Checks how a recorded session's switch events become clips on an editing timeline, mostly
 * through tables of cases whose name is printed on a mismatch. The path under test has two steps:
 * cutSegments turns event times in seconds into segments in whole frames, and placeCutSegments
 * fits those segments to the frames that the media files really hold. The remaining tests cover
 * what an export needs around that: picture size, frame rate, file name stems, and the choices
 * read from the settings. The functions are given plain values, so just the settings test touches
 * the disk.
 */
#include "platform/UserDefaults.h"
#include "project/NLEExportSelection.h"
#include "project/NLEProjectExporter.h"

#include "ProjectTestSupport.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

using NLEProjectExporter::CutSegment;
using NLEProjectExporter::MediaEntry;
using NLEProjectExporter::Placement;
using Event = SessionManifest::SwitchEvent;

// Fills in just the duration and the events, leaving the rest of the manifest at its defaults. The
// events keep the order given here, so a case can hand over an unsorted list and leave the sorting
// to the code under test.
SessionManifest record(double seconds, std::vector<Event> events)
{
    SessionManifest m;
    m.durationSeconds = seconds;
    m.switchEvents = std::move(events);
    return m;
}

TEST(NLETimelineTest, CutSegments)
{
    // A segment reads as source, first frame, end frame and fade length in frames. The end is
    // exclusive: it equals the start of the next segment, so the segments leave no gap.
    struct Case {
        const char* what;
        SessionManifest manifest;
        std::vector<CutSegment> segments;
    };
    // At 25 frames a second an event at 10 s falls on frame 250, and a 30 s record ends at frame
    // 750. A fade is rounded to whole frames and then raised to an even number so that it can be
    // halved around the cut: 0.2 s is 5 frames and becomes 6. Records without a change of source,
    // or without a duration, give an empty list rather than one long segment.
    const Case cases[] = {
        {"A/B/A with a half-second fade into B: 12.5 frames round to 13, made even",
         record(30, {{0, "A"}, {10, "B", "fade", 0.5}, {20, "A"}}),
         {{"A", 0, 250, 0}, {"B", 250, 500, 14}, {"A", 500, 750, 0}}},
        {"the first event late: its segment still starts at 0",
         record(30, {{5, "A"}, {10, "B"}}),
         {{"A", 0, 250, 0}, {"B", 250, 750, 0}}},
        {"X and Y at the same time: X gets nothing",
         record(30, {{0, "W"}, {5, "X"}, {5, "Y"}}),
         {{"W", 0, 125, 0}, {"Y", 125, 750, 0}}},
        {"events sorted by time, stably",
         record(30, {{20, "C"}, {0, "A"}, {10, "B"}}),
         {{"A", 0, 250, 0}, {"B", 250, 500, 0}, {"C", 500, 750, 0}}},
        {"a fade into the first segment is ignored; only \"fade\" fades",
         record(30, {{0, "A", "fade", 1.0}, {10, "B", "Fade", 1.0}, {20, "C", "fade"}}),
         {{"A", 0, 250, 0}, {"B", 250, 500, 0}, {"C", 500, 750, 0}}},
        {"a repeated source extends its segment and keeps its fade",
         record(30, {{0, "A"}, {10, "B", "fade", 0.2}, {15, "B", "fade", 2.0}, {20, "A"}}),
         {{"A", 0, 250, 0}, {"B", 250, 500, 6}, {"A", 500, 750, 0}}},
        {"an event after the end gives nothing", record(10, {{0, "A"}, {5, "B"}, {12, "C"}}),
         {{"A", 0, 125, 0}, {"B", 125, 250, 0}}},
        {"one event", record(30, {{0, "A"}}), {}},
        {"every event the same source", record(30, {{0, "A"}, {10, "A"}, {20, "A"}}), {}},
        {"no duration", record(0, {{0, "A"}, {10, "B"}}), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NLEProjectExporter::cutSegments(c.manifest, 25), c.segments) << c.what;
}

// A fade of 14 frames needs 7 frames of the outgoing file after the cut and 7 of the incoming file
// before it. The shorter supply sets the half for both sides, and a half of 0 means a plain cut.
TEST(NLETimelineTest, PlacementsFollowTheFiles)
{
    const std::vector<CutSegment> aba = {{"A", 0, 250, 0}, {"B", 250, 500, 14}, {"A", 500, 750, 0}};
    // The media list runs parallel to the segments, one entry each, given as first frame on the
    // timeline and length: {300, 450} covers frames 300 to 750. A placement reads as segment
    // index, start, end, first frame within the file, and half the fade.
    struct Case {
        const char* what;
        std::vector<CutSegment> segments;
        std::vector<MediaEntry> media;
        std::vector<Placement> placements;
    };
    // The frame within the file is the clip's start minus the file's start: a file from frame 248
    // used from frame 250 begins at its frame 2, which also leaves just 2 frames for the dissolve.
    // When a segment is dropped the others keep their index, so 0 is followed by 2. A half must
    // also stay below the length of the neighbouring clip, which is why a clip of one frame allows
    // none.
    const Case cases[] = {
        {"files of the whole session: the fade splits 7 and 7", aba,
         {{0, 750}, {0, 750}, {0, 750}},
         {{0, 0, 250, 0, 0}, {1, 250, 500, 250, 7}, {2, 500, 750, 500, 0}}},
        {"a file that starts late begins the clip at its first frame", aba,
         {{0, 750}, {300, 450}, {0, 750}},
         {{0, 0, 250, 0, 0}, {1, 300, 500, 0, 0}, {2, 500, 750, 500, 0}}},
        {"a file that ends early shortens the clip; the outgoing file has 3 frames left", aba,
         {{0, 253}, {0, 750}, {0, 750}},
         {{0, 0, 250, 0, 0}, {1, 250, 500, 250, 3}, {2, 500, 750, 500, 0}}},
        {"a file wholly outside its segment drops it", aba,
         {{0, 750}, {600, 150}, {0, 750}},
         {{0, 0, 250, 0, 0}, {2, 500, 750, 500, 0}}},
        {"fade 2 after a clip of one frame: no dissolve",
         {{"A", 0, 1, 0}, {"B", 1, 100, 2}},
         {{0, 100}, {0, 100}},
         {{0, 0, 1, 0, 0}, {1, 1, 100, 1, 0}}},
        {"the incoming file holds only 2 frames before the cut",
         {{"A", 0, 250, 0}, {"B", 250, 500, 14}},
         {{0, 750}, {248, 500}},
         {{0, 0, 250, 0, 0}, {1, 250, 500, 2, 2}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NLEProjectExporter::placeCutSegments(c.segments, c.media), c.placements) << c.what;
}

TEST(NLETimelineTest, SequenceDimensions)
{
    using Size = NLEProjectExporter::SequenceSize;
    // With neither a program track nor video tracks the size falls back to 1920 x 1080.
    SessionManifest m;
    EXPECT_EQ(NLEProjectExporter::sequenceDimensions(m), (Size{1920, 1080}));
    SessionManifest::VideoTrack noWidth{"A", "a.mov"};
    SessionManifest::VideoTrack widthOnly{"B", "b.mov"};
    widthOnly.width = 1280;
    SessionManifest::VideoTrack full{"C", "c.mov"};
    full.width = 3840;
    full.height = 2160;
    // The first track that has a width decides, and tracks without one are passed over. Here that
    // is the 3840 x 2160 track. In the next order it is the track with a width but no height,
    // which gives the fallback even though a complete track follows.
    m.videoTracks = {noWidth, full, widthOnly};
    EXPECT_EQ(NLEProjectExporter::sequenceDimensions(m), (Size{3840, 2160}));
    m.videoTracks = {noWidth, widthOnly, full};
    EXPECT_EQ(NLEProjectExporter::sequenceDimensions(m), (Size{1920, 1080}));
    SessionManifest::VideoTrack program{"Program", "p.mov"};
    program.width = 1280;
    m.programTrack = program; // without a height it does not count
    EXPECT_EQ(NLEProjectExporter::sequenceDimensions(m), (Size{1920, 1080}));
    // Once complete, the program track's size wins over the video tracks.
    m.programTrack->height = 720;
    EXPECT_EQ(NLEProjectExporter::sequenceDimensions(m), (Size{1280, 720}));
}

TEST(NLETimelineTest, ExportRateFallsBackTo25)
{
    SessionManifest m;
    EXPECT_EQ(NLEProjectExporter::exportFPS(m), 25);
    // Rates in range come back exactly as stored, with no snapping to a standard rate; 1000 is
    // still accepted.
    for (double fps : {29.97, 50.0, 1000.0}) {
        m.timelineFPS = fps;
        EXPECT_EQ(NLEProjectExporter::exportFPS(m), fps);
    }
    // Zero, negative, absurdly high and non-finite rates count as no rate at all, because a frame
    // number computed from them would be useless.
    for (double fps : {0.0, -25.0, 1e9, std::numeric_limits<double>::infinity(), std::nan("")}) {
        m.timelineFPS = fps;
        EXPECT_EQ(NLEProjectExporter::exportFPS(m), 25) << fps;
    }
}

// Converting a double outside the integer's range is undefined in C++, so times must be limited
// before they become frames. The event at -1e300 collapses onto frame 0, where A replaces it. In
// the NaN case B sorts after C and takes over at C's frame 250, so C gets nothing and B runs to
// 750.
TEST(NLETimelineTest, DamagedTimesSaturateInsteadOfOverflowing)
{
    // A record no recorder writes: times and fades far outside any recording, a NaN.
    const SessionManifest m = record(100, {{-1e300, "D"}, {0, "A"}, {50, "B", "fade", 1e300}});
    const auto segments = NLEProjectExporter::cutSegments(m, 25);
    // Stops here on a wrong count, since the next lines index into the list.
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], (CutSegment{"A", 0, 1250, 0}));
    // The fade saturates at 2 to the power 48 frames, which is already even and leaves ample room
    // for further sums in 64 bits.
    EXPECT_EQ(segments[1], (CutSegment{"B", 1250, 2500, 1ll << 48}));
    // Both files could supply 1250 frames around the cut, but the clips are 1250 frames long and
    // the half must stay one below that, hence 1249.
    const auto placements = NLEProjectExporter::placeCutSegments(segments, {{0, 2500}, {0, 2500}});
    EXPECT_EQ(placements,
              (std::vector<Placement>{{0, 0, 1250, 0, 0}, {1, 1250, 2500, 1250, 1249}}));
    // A NaN time sorts last.
    EXPECT_EQ(NLEProjectExporter::cutSegments(record(30, {{0, "A"}, {std::nan(""), "B"}, {10, "C"}}), 25),
              (std::vector<CutSegment>{{"A", 0, 250, 0}, {"B", 250, 750, 0}}));
    EXPECT_TRUE(NLEProjectExporter::cutSegments(record(1e300, {{0, "A"}, {1e300, "B"}}), 25).empty());
}

TEST(NLETimelineTest, FileNameStems)
{
    struct Case {
        std::string name;
        std::string stem;
    };
    // Each forbidden character becomes one dash, so the length is kept and runs are not merged.
    // Dots stay, which is harmless once the slashes around them are gone. The last name is built
    // with an explicit length of 10, because a plain literal would end at its zero byte.
    const Case cases[] = {
        {"", "Session"},
        {"/", "-"},
        {"a//b", "a--b"},
        {"Show: what? now", "Show- what- now"},
        {"\\%*|\"<>", "-------"},
        {"Q&A <live>", "Q&A -live-"},
        {std::string("Show\0/../x", 10), "Show--..-x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NLEProjectExporter::sanitizeFileName(c.name), c.stem) << c.name;
}

TEST(NLETimelineTest, LongStemsAreCutAtACharacterBoundary)
{
    const std::size_t limit = NLEProjectExporter::kMaxFileStemBytes;
    // The stem limit leaves room for this suffix within 255 bytes, the longest file name that
    // common file systems accept. The suffix takes 24 bytes, so the stem may have 231. A longer
    // suffix would need a lower limit.
    EXPECT_EQ(limit + std::string(" (Resolve SoMe 9-16).xml").size(), 255u);
    EXPECT_EQ(NLEProjectExporter::sanitizeFileName(std::string(limit, 'a')), std::string(limit, 'a'));
    EXPECT_EQ(NLEProjectExporter::sanitizeFileName(std::string(300, 'a')), std::string(limit, 'a'));
    // "ø" is two bytes: with one ASCII byte first, the limit falls inside a character.
    std::string danish = "x";
    for (int i = 0; i < 200; ++i)
        danish += "\u00f8";
    const std::string stem = NLEProjectExporter::sanitizeFileName(danish);
    // After the leading x, whole characters end at odd lengths (1 + 2k). An odd limit is therefore
    // reached exactly, while an even one costs one more byte.
    EXPECT_EQ(stem.size(), limit % 2 == 1 ? limit : limit - 1);
    EXPECT_EQ(stem, danish.substr(0, stem.size()));
    // A four-byte character across the limit goes whole.
    const std::string emoji = std::string(limit - 2, 'a') + "\U0001F3A4" + "tail";
    // Two of the character's four bytes would still fit, but keeping them would leave invalid
    // UTF-8.
    EXPECT_EQ(NLEProjectExporter::sanitizeFileName(emoji), std::string(limit - 2, 'a'));
}

TEST(NLETimelineTest, SelectionAndClipLengthsFromTheSettings)
{
    test::ScratchFolder folder;
    // The settings live in a file inside the scratch folder, so the test neither reads nor changes
    // the user's own. The object is declared after the folder and so is destroyed before the
    // folder is removed.
    UserDefaults defaults(QString::fromStdString((folder / "settings.json").string()));
    // Without stored values each export is on, and a clip runs from 30 seconds before to 15
    // seconds after.
    EXPECT_EQ(NLEExportSelection::current(defaults), (NLEExportSelection{true, true, true, true}));
    EXPECT_EQ(SoMeClipLengths::current(defaults), (SoMeClipLengths{30, 15}));

    defaults.setBoolean(QStringLiteral("nleExportPremiere"), false);
    defaults.setBoolean(QStringLiteral("nleExportResolve"), true);
    defaults.setString(QStringLiteral("nleExportFinalCut"), QStringLiteral("false")); // not a Boolean: true
    defaults.setInteger(QStringLiteral("nleExportSoMe"), 0);                         // not a Boolean: true
    EXPECT_EQ(NLEExportSelection::current(defaults), (NLEExportSelection{false, true, true, true}));
    defaults.setBoolean(QStringLiteral("nleExportSoMe"), false);
    EXPECT_EQ(NLEExportSelection::current(defaults), (NLEExportSelection{false, true, true, false}));

    // A length may be stored as a real or as an integer; both count as numbers.
    defaults.setReal(QStringLiteral("someClipPreSeconds"), 12.5);
    defaults.setInteger(QStringLiteral("someClipPostSeconds"), 5);
    EXPECT_EQ(SoMeClipLengths::current(defaults), (SoMeClipLengths{12.5, 5}));
    // A negative length and a number stored as text each fall back to their own default; the text
    // "20" is not parsed.
    defaults.setReal(QStringLiteral("someClipPreSeconds"), -1);
    defaults.setString(QStringLiteral("someClipPostSeconds"), QStringLiteral("20"));
    EXPECT_EQ(SoMeClipLengths::current(defaults), (SoMeClipLengths{30, 15}));
}

} // namespace
} // namespace kb
