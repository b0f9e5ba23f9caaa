/*
 * Writes FCPXML for variations of one sample session and checks the text of single elements, with
 * media files on disk because the exporter's output depends on which movies exist. Each test
 * copies the manifest, changes a few fields, exports it and looks up lines or fragments in the
 * document. Times are fractions of a second in whole frames, so expected values can be worked out
 * by adding frame counts. Covered are the main sequence, the cut, the vertical clips and the name
 * escaping.
 */
#include "project/NLEProjectExporter.h"

#include "NLEMediaFixtures.h"
#include "NLETestSupport.h"
#include "ProjectTestSupport.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

namespace fs = std::filesystem;

// Every test gets its own folder and its own copy of the session. The media are made from `show`
// before the test body runs, so later changes to a copied manifest don't alter the files unless
// the test calls createMedia again.
class FCPXMLTest : public ::testing::Test {
protected:
    void SetUp() override { test::createMedia(show, session.path()); }

    // The rate passed here is separate from the manifest's `timelineFPS`, and the expected times
    // follow this argument. A test that changes only one of them leaves the two different.
    std::string fcpxml(const SessionManifest& m, double fps = 25, bool includeSoMe = true)
    {
        return NLEProjectExporter::fcpxml(m, session.path(), fps, includeSoMe);
    }

    // The first line of `document` that holds `needle`, without its indentation.
    static std::string lineWith(const std::string& document, const std::string& needle)
    {
        // Only the first match counts, so a needle must be specific: the closing quote in
        // `id="a2"` keeps a longer id from matching. Without a match the result is empty, and the
        // comparison in the test fails showing the expected line.
        for (const std::string& line : test::splitLines(document))
            if (line.find(needle) != std::string::npos)
                return line.substr(line.find_first_not_of(' '));
        return {};
    }

    test::ScratchFolder session;
    SessionManifest show = test::goldenShow();
};

TEST_F(FCPXMLTest, GoldenDocument)
{
    const std::string document = fcpxml(show);
    // The document holds paths into a scratch folder that differs between runs, so they are made
    // neutral before the comparison. The path check further down uses the unchanged document, as
    // it needs real files.
    const std::string portable = test::withPortableFolder(document, session.path());
    EXPECT_EQ(portable, test::golden("QA-live (FinalCut).fcpxml", portable));
    EXPECT_EQ(test::xmllintErrors(document), "");
    const auto paths = test::mediaPaths(document);
    EXPECT_EQ(paths.size(), 5u);
    for (const fs::path& path : paths)
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
}

TEST_F(FCPXMLTest, FormatFollowsRateAndSize)
{
    struct Case {
        double fps;
        std::int64_t width;
        std::int64_t height;
        const char* format;
        const char* frameDuration;
    };
    // The raw strings need the delimiter `x`, since the text itself contains a parenthesis
    // followed by a quote after "Rec. 709", which would end a plain raw string. Only 1920 × 1080
    // at a rate with a known format gets a name; 1280 × 720 and 48 fps are described by duration
    // and size alone.
    const Case cases[] = {
        {25, 1920, 1080,
         R"x(<format id="r1" name="FFVideoFormat1080p25" frameDuration="100/2500s" width="1920" height="1080" colorSpace="1-1-1 (Rec. 709)"/>)x",
         "100/2500s"},
        {29.97, 1920, 1080,
         R"x(<format id="r1" name="FFVideoFormat1080p2997" frameDuration="1001/30000s" width="1920" height="1080" colorSpace="1-1-1 (Rec. 709)"/>)x",
         "1001/30000s"},
        {23.976, 1920, 1080,
         R"x(<format id="r1" name="FFVideoFormat1080p2398" frameDuration="1001/24000s" width="1920" height="1080" colorSpace="1-1-1 (Rec. 709)"/>)x",
         "1001/24000s"},
        {59.94, 1920, 1080,
         R"x(<format id="r1" name="FFVideoFormat1080p5994" frameDuration="1001/60000s" width="1920" height="1080" colorSpace="1-1-1 (Rec. 709)"/>)x",
         "1001/60000s"},
        {30, 1920, 1080,
         R"x(<format id="r1" name="FFVideoFormat1080p30" frameDuration="100/3000s" width="1920" height="1080" colorSpace="1-1-1 (Rec. 709)"/>)x",
         "100/3000s"},
        {29.97, 1280, 720,
         R"x(<format id="r1" frameDuration="1001/30000s" width="1280" height="720" colorSpace="1-1-1 (Rec. 709)"/>)x",
         "1001/30000s"},
        {25, 1280, 720,
         R"x(<format id="r1" frameDuration="100/2500s" width="1280" height="720" colorSpace="1-1-1 (Rec. 709)"/>)x",
         "100/2500s"},
        {48, 1920, 1080,
         R"x(<format id="r1" frameDuration="100/4800s" width="1920" height="1080" colorSpace="1-1-1 (Rec. 709)"/>)x",
         "100/4800s"},
    };
    for (const Case& c : cases) {
        SessionManifest m = show;
        // The size in the format comes from the manifest's program track; the movie on disk is not
        // remade for each case.
        m.programTrack->width = c.width;
        m.programTrack->height = c.height;
        m.timelineFPS = c.fps;
        const std::string doc = fcpxml(m, c.fps);
        EXPECT_EQ(lineWith(doc, "<format id=\"r1\""), c.format) << c.fps;
        // The vertical format takes its frame duration from the session but keeps 1080 × 1920
        // whatever the program's size, and has no name.
        EXPECT_EQ(lineWith(doc, "<format id=\"r2\""), std::string("<format id=\"r2\" frameDuration=\"") + c.frameDuration
                                                          + "\" width=\"1080\" height=\"1920\" colorSpace=\"1-1-1 (Rec. 709)\"/>");
        EXPECT_EQ(test::xmllintErrors(doc), "");
    }
}

TEST_F(FCPXMLTest, MainSequenceWithoutDurationLastsAboutFortyMilliseconds)
{
    SessionManifest m = show;
    m.durationSeconds.reset();
    m.timecodeStartFrames = 0;
    EXPECT_EQ(lineWith(fcpxml(m, 25), "<sequence format=\"r1\""),
              R"(<sequence format="r1" duration="1/25s" tcStart="0/25s" audioLayout="stereo" audioRate="48k">)");
    // 40 ms at 60 fps would be 2.4 frames, so the length becomes 2 whole frames, about 33 ms. At
    // 25 fps it is exactly one.
    EXPECT_EQ(lineWith(fcpxml(m, 60), "<sequence format=\"r1\""),
              R"(<sequence format="r1" duration="2/60s" tcStart="0/60s" audioLayout="stereo" audioRate="48k">)");
}

TEST_F(FCPXMLTest, SourceTimecodeAndLanes)
{
    SessionManifest m = show;
    m.timecodeStartFrames = 900;
    // 0.52 s is 13 frames at 25 fps. With the timeline starting at 900, Cam B has source timecode
    // 913 and lies 13 frames into the sequence; 13 + 737 ends at frame 750.
    m.videoTracks[1].firstFrameOffsetSeconds = 0.52;
    const std::string doc = fcpxml(m);
    EXPECT_EQ(lineWith(doc, "<asset id=\"a2\""),
              R"(<asset id="a2" name="Cam B" start="913/25s" duration="737/25s" hasVideo="1" format="r1">)");
    EXPECT_EQ(lineWith(doc, "<asset-clip ref=\"a2\" lane=\"2\""),
              R"(<asset-clip ref="a2" lane="2" offset="13/25s" start="913/25s" duration="737/25s" name="Cam B"/>)");
    // Two sources and the program on lanes 1 to 3; the audio files below, −4 and −5.
    EXPECT_NE(doc.find(R"(<asset-clip ref="a3" lane="3" )"), std::string::npos);
    EXPECT_NE(doc.find(R"(<asset id="a3" name="Program" )"), std::string::npos);
    // Host starts 0.5 s before the zero: placed at 0 and at the zero's timecode.
    EXPECT_EQ(lineWith(doc, "<asset id=\"a4\""),
              R"(<asset id="a4" name="Host" start="900/25s" duration="762/25s" hasAudio="1" audioSources="1" audioChannels="2" audioRate="48000">)");
    EXPECT_EQ(lineWith(doc, "<asset-clip ref=\"a4\" lane"),
              R"(<asset-clip ref="a4" lane="-4" offset="0/25s" start="900/25s" duration="762/25s" name="Host"/>)");
    // Guest starts one frame after the zero, so both its place and its timecode move by one: 1 and
    // 901. Its 749 frames end at 750 as well.
    EXPECT_EQ(lineWith(doc, "<asset-clip ref=\"a5\" lane"),
              R"(<asset-clip ref="a5" lane="-5" offset="1/25s" start="901/25s" duration="749/25s" name="Guest"/>)");
    // The same asset is also used as a clip of its own, without a lane and at offset "0s". That
    // difference is what lets the needle tell it from the clip in the main sequence.
    EXPECT_EQ(lineWith(doc, "<asset-clip ref=\"a4\" offset=\"0s\""),
              R"(<asset-clip ref="a4" offset="0s" start="900/25s" duration="762/25s" name="Host" tcFormat="NDF"/>)");
}

TEST_F(FCPXMLTest, MissingFilesTakeNoId)
{
    // Normally the ids run a1 Cam A, a2 Cam B, a3 Program, a4 Host, a5 Guest. Without Cam A each
    // later one moves down by one, so a5 must be gone, while the program keeps its place although
    // its movie is missing too.
    fs::remove(session / "Video ISO/Cam1_Cam A.mov");
    fs::remove(session / "Program/Program.mov");
    const std::string doc = fcpxml(show);
    EXPECT_NE(doc.find(R"(<asset id="a1" name="Cam B")"), std::string::npos);
    // The program movie is referenced all the same, with the record's length.
    EXPECT_NE(doc.find(R"(<asset id="a2" name="Program" start="900000/25s" duration="750/25s")"), std::string::npos);
    EXPECT_NE(doc.find(R"(<asset id="a3" name="Host")"), std::string::npos);
    EXPECT_EQ(doc.find("a5"), std::string::npos);
    // Cam A's segments have no movie: two of them, so both are dropped and one clip is
    // left, too few for a cut.
    EXPECT_EQ(doc.find("– Cut"), std::string::npos);
    EXPECT_EQ(test::xmllintErrors(doc), "");
}

TEST_F(FCPXMLTest, CutUsesTheProgramForOneSourceWithoutMovie)
{
    SessionManifest m = show;
    // The added segment runs from 25 s to the end at 30 s, frames 625 to 750, so 125 frames. It
    // plays the program (a3) but keeps the name of the source.
    m.switchEvents.push_back({25, "Guest 1"});
    const std::string doc = fcpxml(m);
    EXPECT_NE(doc.find(R"(<asset-clip ref="a3" offset="900625/25s" start="900625/25s" duration="125/25s" name="Guest 1"/>)"),
              std::string::npos);
    // The fade into Cam B: 7 frames either side of frame 250.
    EXPECT_NE(doc.find(R"(<transition name="Cross Dissolve" offset="900243/25s" duration="14/25s"/>)"), std::string::npos);
}

TEST_F(FCPXMLTest, DissolveIsCentredOnTheCut)
{
    SessionManifest m = show;
    m.durationSeconds = 40;
    // The cut at 20 s is frame 500 and 0.96 s is 24 frames, so the dissolve starts 12 frames
    // earlier, at 488. The clip itself still starts on the cut and runs 500 frames to the end at
    // 40 s.
    m.switchEvents = {{0, "Cam A"}, {20, "Cam B", "fade", 0.96}};
    // The movies made in SetUp are too short for 40 s, so they are made again for this manifest.
    test::createMedia(m, session.path());
    const std::string doc = fcpxml(m);
    // The needle spans both lines with their indentation, so it also checks that the transition
    // stands directly before the clip it leads into.
    EXPECT_NE(doc.find("       <transition name=\"Cross Dissolve\" offset=\"900488/25s\" duration=\"24/25s\"/>\n"
                       "       <asset-clip ref=\"a2\" offset=\"900500/25s\" start=\"900500/25s\" duration=\"500/25s\" "
                       "name=\"Cam B\"/>\n"),
              std::string::npos);
}

TEST_F(FCPXMLTest, VerticalProjectSkipsClipsPastTheProgram)
{
    SessionManifest m = show;
    // Only the manifest gets longer here, unlike in the dissolve test: the media stay as SetUp
    // made them, which is what puts the later markers past the end of the movie.
    m.durationSeconds = 120;
    m.markers = {{10, "First", "green"}, {100, "Late", "red"}, {110, "Later", "red"}};
    // Program movie of 30 s only: the clips around 100 s and 110 s start after its end.
    const std::string doc = fcpxml(m);
    EXPECT_EQ(test::countOf(doc, "<adjust-conform type=\"fill\"/>"), 1u);
    EXPECT_NE(doc.find(R"(<sequence format="r2" duration="625/25s" tcStart="0s" audioLayout="stereo" audioRate="48k">)"),
              std::string::npos);
    EXPECT_NE(doc.find(R"(<marker start="900250/25s" duration="1/25s" value="First"/>)"), std::string::npos);

    // With no clip left the document is still complete: it has an empty spine and passes xmllint.
    m.markers = {{100, "Late", "red"}};
    const std::string none = fcpxml(m);
    EXPECT_NE(none.find("<spine/>"), std::string::npos);
    EXPECT_EQ(test::xmllintErrors(none), "");

    EXPECT_EQ(fcpxml(m, 25, false).find("SoMe-klip"), std::string::npos);
}

TEST_F(FCPXMLTest, NamesAreEscaped)
{
    SessionManifest m = show;
    // The control character 0x07 is not allowed in XML 1.0, even as a reference, so it is dropped
    // and not escaped. It stands last in the literal because a hex escape takes in every hex digit
    // that follows.
    m.sessionName = "Tom & \"Jerry's\" <Show>\x07";
    const std::string doc = fcpxml(m);
    // The apostrophe stays as it is, which is valid inside an attribute in double quotes. The
    // suffixes of the other projects come after the escaped name.
    const std::string escaped = "Tom &amp; &quot;Jerry's&quot; &lt;Show&gt;";
    EXPECT_NE(doc.find("<project name=\"" + escaped + "\">"), std::string::npos);
    EXPECT_NE(doc.find("<project name=\"" + escaped + " – Cut\">"), std::string::npos);
    EXPECT_NE(doc.find("<project name=\"" + escaped + " – SoMe-klip 9-16\">"), std::string::npos);
    EXPECT_NE(doc.find("<gap name=\"" + escaped + "\""), std::string::npos);
    EXPECT_EQ(test::xmllintErrors(doc), "");
}

} // namespace
} // namespace kb
