/*
 * Checks the text lists made from a record's markers, a CSV table and an EDL, along with the
 * social clips cut around markers and the file name stems. Markers and sync points are first
 * merged into one list in time order, and both formats number that list from 1. Offsets in seconds
 * become timecodes by adding the record's start frame. Most tests build a small record with
 * recordAtTen, export it and compare single lines by index, so the number of lines per entry
 * matters.
 */
#include "project/NLEProjectExporter.h"

#include "ProjectTestSupport.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

using NLEProjectExporter::MarkerEntry;

// Builds a record without a duration, so a test that wants social clips has to set one itself.
SessionManifest recordAtTen(std::vector<SessionManifest::Marker> markers, std::vector<double> sync = {})
{
    SessionManifest m;
    m.sessionName = "Morning Show";
    m.timelineFPS = 25;
    // Ten hours at 25 frames per second: 10 × 3600 × 25 = 900000.
    m.timecodeStartFrames = 900000; // 10:00:00:00
    m.markers = std::move(markers);
    m.syncMarkers = std::move(sync);
    return m;
}

// Splits a text whose last line ends in a line break. Blank lines are kept as empty strings, and
// the EDL indexes below rely on that.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

TEST(MarkerListsTest, OneMarkerInBothLists)
{
    const SessionManifest m = recordAtTen({{5.0, "Intro", "green"}});
    EXPECT_EQ(NLEProjectExporter::markersCSV(m, 25),
              "Nr,Navn,Farve,Sekunder,Timecode (time-of-day)\n"
              "1,Intro,green,5.000,10:00:05:00\n");
    // An EDL event needs a length, so a marker lasts one frame: its out point is 10:00:05:01 and
    // the comment line says D:1. The two spaces that end the event line are part of the expected
    // text.
    EXPECT_EQ(NLEProjectExporter::markersEDL(m, 25),
              "TITLE: Morning Show Markers\n"
              "FCM: NON-DROP FRAME\n"
              "\n"
              "001  001      V     C        10:00:05:00 10:00:05:01 10:00:05:00 10:00:05:01  \n"
              " |C:ResolveColorGreen |M:Intro |D:1\n"
              "\n");
}

TEST(MarkerListsTest, WithoutMarkersTheEdlIsOnlyItsTitle)
{
    EXPECT_EQ(NLEProjectExporter::markersEDL(recordAtTen({}), 25),
              "TITLE: Morning Show Markers\nFCM: NON-DROP FRAME\n\n");
    EXPECT_EQ(NLEProjectExporter::markersCSV(recordAtTen({}), 25), "Nr,Navn,Farve,Sekunder,Timecode (time-of-day)\n");
}

TEST(MarkerListsTest, NamesStayOneFieldOnOneLine)
{
    struct Case {
        const char* name;
        const char* csvField;
        const char* edlName;
    };
    // Only a comma makes the CSV field quoted, so quotes on their own pass through unchanged. Line
    // breaks are replaced one character at a time, which is why "\r\n" leaves two spaces. The EDL
    // has no quoting and takes the name as it is, apart from the breaks.
    const Case cases[] = {
        {"Guest, laughs", "\"Guest, laughs\"", "Guest, laughs"},
        {"He said \"no\"", "He said \"no\"", "He said \"no\""},
        // Quotes inside a quoted field are doubled so the field reads back whole.
        {"Guest, \"laughs\"", "\"Guest, \"\"laughs\"\"\"", "Guest, \"laughs\""},
        // A line break would split the line: it becomes a space.
        {"Two\nlines\r\nhere", "Two lines  here", "Two lines  here"},
    };
    for (const Case& c : cases) {
        const SessionManifest m = recordAtTen({{1.0, c.name, "red"}});
        const auto csv = lines(NLEProjectExporter::markersCSV(m, 25));
        ASSERT_EQ(csv.size(), 2u) << c.name;
        EXPECT_EQ(csv[1], std::string("1,") + c.csvField + ",red,1.000,10:00:01:00");
        const auto edl = lines(NLEProjectExporter::markersEDL(m, 25));
        // Three header lines, the last one blank, and three for the marker: event, comment and
        // blank. The name is in the comment, at index 4.
        ASSERT_EQ(edl.size(), 6u) << c.name;
        EXPECT_EQ(edl[4], std::string(" |C:ResolveColorRed |M:") + c.edlName + " |D:1");
    }
    SessionManifest titled = recordAtTen({});
    titled.sessionName = "Late\nShow";
    EXPECT_EQ(lines(NLEProjectExporter::markersEDL(titled, 25))[0], "TITLE: Late Show Markers");
}

TEST(MarkerListsTest, SyncPointsJoinInTimeOrder)
{
    // The markers are passed out of time order and one shares its time with a sync point, so both
    // the sorting and the tie are tested.
    const SessionManifest m = recordAtTen({{5.0, "Intro", "green"}, {0.3, "Early", "pink"}}, {0.3, 2.0});
    EXPECT_EQ(NLEProjectExporter::allMarkers(m), (std::vector<MarkerEntry>{
                                                     {0.3, "Early", MarkerColor::blue}, // unknown colour → blue
                                                     {0.3, "SYNC", MarkerColor::purple}, // same time: after the marker
                                                     {2.0, "SYNC", MarkerColor::purple},
                                                     {5.0, "Intro", MarkerColor::green},
                                                 }));
    const auto csv = lines(NLEProjectExporter::markersCSV(m, 25));
    // 0.3 × 25 = 7.5 frames, which rounds up to frame 8.
    EXPECT_EQ(csv[2], "2,SYNC,purple,0.300,10:00:00:08");
    const auto edl = lines(NLEProjectExporter::markersEDL(m, 25));
    EXPECT_EQ(edl[6], "002  001      V     C        10:00:00:08 10:00:00:09 10:00:00:08 10:00:00:09  ");
    EXPECT_EQ(edl[7], " |C:ResolveColorPurple |M:SYNC |D:1");
}

TEST(MarkerListsTest, NumbersOffsetsAndTimecodes)
{
    std::vector<SessionManifest::Marker> many;
    for (int i = 0; i < 1000; ++i)
        many.push_back({i * 1.0, "M", "yellow"});
    // The last marker moves to 1011.3456 s and so stays last after sorting. The CSV rounds this to
    // 1011.346. In frames it is 25283.64, rounded to 25284 = 1011 × 25 + 9, which reads
    // 00:16:51:09.
    many.back().offsetSeconds = 12.3456 + 999;
    SessionManifest m = recordAtTen(many);
    m.timecodeStartFrames.reset(); // counts from 00:00:00:00 at the zero

    const auto csv = lines(NLEProjectExporter::markersCSV(m, 25));
    EXPECT_EQ(csv[1], "1,M,yellow,0.000,00:00:00:00");
    EXPECT_EQ(csv[1000], "1000,M,yellow,1011.346,00:16:51:09");
    const auto edl = lines(NLEProjectExporter::markersEDL(m, 25));
    EXPECT_EQ(edl[3].substr(0, 5), "001  ");
    EXPECT_EQ(edl[3 + 3 * 99].substr(0, 5), "100  ");
    // Numbers are padded to three digits but not limited to them, so the thousandth takes four and
    // pushes the rest of its line along.
    EXPECT_EQ(edl[3 + 3 * 999].substr(0, 6), "1000  ");
    EXPECT_EQ(edl.size(), 3u + 3 * 1000);

    // 29.97 fps counts at 30, with the start taken at the true rate.
    SessionManifest ntsc = recordAtTen({{1.0, "A", "blue"}});
    // Ten hours at the true rate: 36000 × 29.97 = 1078920. One second adds 29.97 frames, giving
    // 1078950 after rounding, and counted at 30 per second that is 35965 s, or 09:59:25:00.
    ntsc.timecodeStartFrames = 1078920;
    EXPECT_EQ(lines(NLEProjectExporter::markersCSV(ntsc, 29.97))[1], "1,A,blue,1.000,09:59:25:00");
}

TEST(MarkerListsTest, ListsAreWrittenOnlyWithMarkersOrSyncPoints)
{
    test::ScratchFolder folder;
    NLEProjectExporter::writeMarkerLists(recordAtTen({}), folder.path());
    EXPECT_FALSE(std::filesystem::exists(folder / "Markers"));

    // A sync point alone is enough for both files to be written, and the folder is created on the
    // way.
    NLEProjectExporter::writeMarkerLists(recordAtTen({}, {1.0}), folder.path());
    EXPECT_EQ(lines(test::readBytes(folder / "Markers" / "Markers.csv"))[1], "1,SYNC,purple,1.000,10:00:01:00");
    EXPECT_TRUE(std::filesystem::exists(folder / "Markers" / "Markers.edl"));

    // A later record without any leaves the lists there.
    NLEProjectExporter::writeMarkerLists(recordAtTen({}), folder.path());
    EXPECT_TRUE(std::filesystem::exists(folder / "Markers" / "Markers.csv"));
}

TEST(MarkerListsTest, SocialClipsAroundMarkers)
{
    SessionManifest m = recordAtTen({{10, "Early", "green"}, {299.5, "Late", "red"}, {100, "Middle", "blue"}});
    m.durationSeconds = 300;
    using Clip = NLEProjectExporter::SoMeClip;
    // Stored lengths of 0 read as 30 s before and 15 s after.
    EXPECT_EQ(NLEProjectExporter::someClips(m, SoMeClipLengths{0, 0}),
              (std::vector<Clip>{{"Early", 0, 25, 10}, {"Middle", 70, 45, 100}, {"Late", 269.5, 30.5, 299.5}}));
    const auto shortClips = NLEProjectExporter::someClips(m, SoMeClipLengths{0.2, 5});
    ASSERT_EQ(shortClips.size(), 2u); // the last marker leaves 0.7 s, too short
    EXPECT_EQ(shortClips[1].name, "Middle");

    // Without a duration the end of the record is unknown, and no clips are made even though
    // markers exist.
    m.durationSeconds.reset();
    EXPECT_TRUE(NLEProjectExporter::someClips(m, {}).empty());
}

TEST(MarkerListsTest, FileNameStems)
{
    // Each forbidden character becomes its own hyphen and runs are not merged, so "a//b" gives
    // two. Only an empty name gets the fallback "Session".
    const std::pair<const char*, const char*> cases[] = {
        {"", "Session"},          {"/", "-"}, {"a//b", "a--b"}, {"Show : Part ?", "Show - Part -"},
        {"x\\y*z|\"<>%", "x-y-z-----"}, {"Morning Show", "Morning Show"},
    };
    for (const auto& [name, stem] : cases)
        EXPECT_EQ(NLEProjectExporter::sanitizeFileName(name), stem) << name;
}

} // namespace
} // namespace kb
