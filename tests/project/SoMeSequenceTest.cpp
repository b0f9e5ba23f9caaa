/*
 * Exports a session manifest as an XML project and checks the vertical sequence of clips cut
 * around the markers. The tests alter copies of the manifest and pass them to someSequence, which
 * exports, validates and cuts out that one sequence; value then reads single fields from its text.
 * The media in the session folder is a second input: the program movie there, not the manifest's
 * duration, decides where clips end, so a changed manifest can disagree with the files on purpose.
 */
#include "project/NLEProjectExporter.h"

#include "NLEMediaFixtures.h"
#include "NLETestSupport.h"
#include "ProjectTestSupport.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

namespace fs = std::filesystem;
using NLEProjectExporter::XMEMLDialect;

class SoMeSequenceTest : public ::testing::Test {
protected:
    void SetUp() override { test::createMedia(show, session.path()); }

    // "sequence-some" of a document: the Resolve project's first sequence (`someFirst`)
    // or the Premiere project's last; empty when there is none.
    std::string someSequence(const SessionManifest& m, bool someFirst, const SoMeClipLengths& lengths = {})
    {
        const std::string doc =
            NLEProjectExporter::xmeml(m, session.path(), 25,
                                      someFirst ? XMEMLDialect::resolve : XMEMLDialect::premiere, someFirst, true,
                                      lengths);
        // A non-fatal check, because the ASSERT macros need a function that returns void.
        EXPECT_EQ(test::xmllintErrors(doc), "");
        const std::size_t start = doc.find("   <sequence id=\"sequence-some\">");
        if (start == std::string::npos)
            return {};
        if (someFirst)
            EXPECT_LT(start, doc.find("<sequence id=\"sequence-1\">"));
        else
            EXPECT_GT(start, doc.find("<sequence id=\"sequence-1\">"));
        return doc.substr(start, doc.find("   </sequence>", start) - start);
    }

    // Returns the text between `open` and the next '<'. `nth` counts from 0, and `open` may span
    // several tags to reach a field whose own tag is not unique. No match gives an empty string,
    // so a comparison with a number fails.
    static std::string value(const std::string& text, const std::string& open, std::size_t nth = 0)
    {
        std::size_t at = text.find(open);
        for (std::size_t i = 0; i < nth && at != std::string::npos; ++i)
            at = text.find(open, at + 1);
        if (at == std::string::npos)
            return {};
        at += open.size();
        return text.substr(at, text.find('<', at) - at);
    }

    test::ScratchFolder session;
    SessionManifest show = test::goldenShow();
};

// Premiere's figure is the scale that fills the height, 1920 / 1080 = 177.78 %. Resolve's is that
// scale divided by the one that fits the whole picture into 1080x1920: 1.7778 / (1080 / 1920) =
// 316.05 %. The three 16:9 sizes therefore differ in the first column and agree in the second.
TEST_F(SoMeSequenceTest, ScaleFillsTheVerticalFrame)
{
    struct Case {
        std::int64_t width;
        std::int64_t height;
        const char* premiere;
        const char* resolve;
    };
    const Case cases[] = {
        {1920, 1080, "177.78", "316.05"}, {3840, 2160, "88.89", "316.05"}, {1280, 720, "266.67", "316.05"},
        {1080, 1920, "100.00", "100.00"}, {1920, 1200, "160.00", "284.44"},
    };
    for (const Case& c : cases) {
        SessionManifest m = show;
        m.programTrack->width = c.width;
        m.programTrack->height = c.height;
        EXPECT_EQ(value(someSequence(m, false), "<value>"), c.premiere) << c.width << "x" << c.height;
        EXPECT_EQ(value(someSequence(m, true), "<value>"), c.resolve) << c.width << "x" << c.height;
    }
}

TEST_F(SoMeSequenceTest, MarkerKeepsItsDistanceWhenTheProgramStartsLate)
{
    SessionManifest m = show;
    m.durationSeconds = 60;
    m.programTrack->firstFrameOffsetSeconds = 1.0;
    m.markers = {{10, "Point", "green"}};
    // SetUp made the media from `show`, before these changes, so it is made again.
    test::createMedia(m, session.path());
    const std::string some = someSequence(m, false);
    // inPoint 0, in = max(0, round(25 × −1)) = 0; 25 s = 625 frames; the marker at 250.
    EXPECT_NE(some.find("<duration>625</duration>"), std::string::npos);
    EXPECT_EQ(value(some, "<in>"), "0");
    EXPECT_EQ(value(some, "<out>"), "625");
    // The marker's name is part of the search because clip items have `<in>` fields too. 10 s × 25
    // = 250, not shifted by the late start.
    EXPECT_EQ(value(some, "<marker>\n     <name>Point</name>\n     <comment></comment>\n     <in>"), "250");
}

TEST_F(SoMeSequenceTest, ClipsEndWithTheProgramAndSkipWhatLiesAfterIt)
{
    SessionManifest m = show;
    // The media is not made again, so the movie stays shorter than the record.
    m.durationSeconds = 120;
    // The program movie holds 30 s (750 frames); the record runs on to 120 s.
    m.markers = {{25, "Near the end", "green"}, {29, "Overlaps", "red"}, {100, "After", "red"}, {110, "Last", "red"}};
    // 5 s before and 15 s after each marker: the one at 25 s asks for 20 to 40 s and is cut at 30
    // s, while the one at 100 s would start at 95 s and is dropped.
    const std::string some = someSequence(m, false, {5, 15});
    EXPECT_NE(some.find("<clipitem id=\"seq-some-v1\">"), std::string::npos);
    EXPECT_NE(some.find("<clipitem id=\"seq-some-v2\">"), std::string::npos);
    EXPECT_EQ(some.find("seq-some-v3"), std::string::npos);
    EXPECT_EQ(some.find("seq-some-v4"), std::string::npos);
    // Clip 1: 20 s to the end of the program (250 frames); clip 2: 24 s to the end (150).
    EXPECT_EQ(value(some, "<duration>"), "400");
    EXPECT_EQ(value(some, "<in>", 0), "500");
    EXPECT_EQ(value(some, "<out>", 0), "750");
    // Index 1 is the second clip. It follows the first in the sequence, though its source, from 24
    // s, overlaps the first clip's.
    EXPECT_EQ(value(some, "<start>", 1), "250");
    EXPECT_EQ(value(some, "<end>", 1), "400");
    EXPECT_EQ(value(some, "<in>", 1), "600");
    EXPECT_NE(some.find("<clipitem id=\"seq-some-a2-2\">"), std::string::npos);

    // With only the clips past the end the sequence stays, empty.
    m.markers = {{50, "After", "red"}, {100, "Later", "red"}};
    const std::string empty = someSequence(m, false, {5, 15});
    EXPECT_EQ(value(empty, "<duration>"), "0");
    EXPECT_EQ(empty.find("<clipitem"), std::string::npos);
}

TEST_F(SoMeSequenceTest, SkippedClipsKeepTheirNumbers)
{
    SessionManifest m = show;
    m.durationSeconds = 120;
    m.markers = {{10, "One", "green"}, {100, "Two", "red"}, {20, "Three", "red"}};
    // "Two" would start at 98 s, past the movie's end. The ids have no gap: "Three", at 20 s, is
    // v2.
    const std::string some = someSequence(m, true, {2, 2});
    EXPECT_NE(some.find("<clipitem id=\"seq-some-v1\">\n     <name>One</name>"), std::string::npos);
    EXPECT_NE(some.find("<clipitem id=\"seq-some-v2\">\n     <name>Three</name>"), std::string::npos);
    EXPECT_EQ(some.find("Two"), std::string::npos);
}

TEST_F(SoMeSequenceTest, NoMarkersOrNoProgramNoSequence)
{
    SessionManifest m = show;
    m.markers.clear(); // sync points alone give no clip
    EXPECT_EQ(someSequence(m, false), "");
    EXPECT_EQ(someSequence(m, true), "");

    // Comes last because the file is gone for every later export in this test. `show` still has
    // its own markers here, so the missing movie is what is tested.
    fs::remove(session / "Program/Program.mov");
    EXPECT_EQ(someSequence(show, false), "");
    EXPECT_EQ(someSequence(show, true), "");
}

} // namespace
} // namespace kb
