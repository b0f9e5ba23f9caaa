/*
 * Exports one sample show as XMEML text and checks the result as plain strings, in the layouts for
 * Premiere and Resolve. The fixture writes the show's media to a scratch folder before each test,
 * because the exporter measures those files and leaves out the ones it can't find. A test then
 * copies the manifest, changes the copy or the files on disk, exports, and searches the text for
 * exact fragments, indentation included. A change to the layout therefore breaks these searches as
 * well as the golden files.
 */
#include "project/NLEMedia.h"
#include "project/NLEProjectExporter.h"

#include "NLEMediaFixtures.h"
#include "NLETestSupport.h"
#include "ProjectTestSupport.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

namespace fs = std::filesystem;
using NLEProjectExporter::XMEMLDialect;

// GoogleTest builds a new fixture for each test, so a test may delete or overwrite media without
// affecting the next one. A test that adds a track to its manifest has to call createMedia again,
// as SetUp covers only the tracks of the unchanged show.
class InterchangeXMLTest : public ::testing::Test {
protected:
    void SetUp() override { test::createMedia(show, session.path()); }

    std::string xmeml(const SessionManifest& m, XMEMLDialect dialect, bool someFirst = false, bool includeSoMe = true)
    {
        // The rate is fixed at 25, so the frame numbers in the tests below are seconds times 25.
        return NLEProjectExporter::xmeml(m, session.path(), 25, dialect, someFirst, includeSoMe);
    }

    // The document checked from the outside: well-formed, and every media path exists.
    void expectSound(const std::string& document)
    {
        EXPECT_EQ(test::xmllintErrors(document), "");
        const auto paths = test::mediaPaths(document);
        // Without this check a document that names no media at all would pass, since the loop
        // below would have nothing to test.
        EXPECT_FALSE(paths.empty());
        for (const fs::path& path : paths)
            EXPECT_TRUE(fs::is_regular_file(path)) << path;
    }

    test::ScratchFolder session;
    SessionManifest show = test::goldenShow();
};

// The layout is fixed to the byte: the golden files hold the show's three documents.
TEST_F(InterchangeXMLTest, GoldenDocuments)
{
    struct Case {
        const char* golden;
        XMEMLDialect dialect;
        bool someFirst;
    };
    for (const Case& c : {Case{"QA-live (Premiere).xml", XMEMLDialect::premiere, false},
                          Case{"QA-live (Resolve).xml", XMEMLDialect::resolve, false},
                          Case{"QA-live (Resolve SoMe 9-16).xml", XMEMLDialect::resolve, true}}) {
        const std::string document = xmeml(show, c.dialect, c.someFirst);
        // The scratch folder's path is part of the document, so it is replaced before the
        // comparison. Otherwise the golden text could match in one folder only.
        EXPECT_EQ(test::withPortableFolder(document, session.path()),
                  test::golden(c.golden, test::withPortableFolder(document, session.path())))
            << c.golden;
        // This takes the document as exported, not the portable form, because the paths must lead
        // to real files.
        expectSound(document);
    }
}

TEST_F(InterchangeXMLTest, CutRebuildsTheFadeAroundTheCut)
{
    const std::string doc = xmeml(show, XMEMLDialect::premiere);
    // The slice runs on to the end of the document, so the count of transitions at the end of this
    // test also covers whatever follows the cut sequence.
    const std::string cut = doc.substr(doc.find("<sequence id=\"sequence-cut\">"));
    // A 0–250, B 250–500 with a 14-frame fade, A 500–750: each side of the cut gives 7.
    EXPECT_NE(cut.find("<clipitem id=\"cut-v1\">\n     <name>Cam A</name>\n     <enabled>TRUE</enabled>\n"
                       "     <duration>257</duration>\n     <rate><timebase>25</timebase><ntsc>FALSE</ntsc></rate>\n"
                       "     <start>0</start>\n     <end>-1</end>\n     <in>0</in>\n     <out>257</out>\n"
                       "     <file id=\"file-v1\"/>"),
              std::string::npos);
    // The fade spans 250 − 7 to 250 + 7, so the cut stays at its centre.
    EXPECT_NE(cut.find("<start>243</start>\n     <end>257</end>\n     <alignment>center</alignment>"), std::string::npos);
    EXPECT_NE(cut.find("<clipitem id=\"cut-v2\">\n     <name>Cam B</name>\n     <enabled>TRUE</enabled>\n"
                       "     <duration>257</duration>\n     <rate><timebase>25</timebase><ntsc>FALSE</ntsc></rate>\n"
                       "     <start>-1</start>\n     <end>500</end>\n     <in>243</in>\n     <out>500</out>\n"
                       "     <file id=\"file-v2\"/>"),
              std::string::npos);
    // The third clip has real numbers at both ends, because the change at 500 is a hard cut. Its
    // in point equals its start, as the camera files run in step with the timeline.
    EXPECT_NE(cut.find("<duration>250</duration>\n     <rate><timebase>25</timebase><ntsc>FALSE</ntsc></rate>\n"
                       "     <start>500</start>\n     <end>750</end>\n     <in>500</in>\n     <out>750</out>"),
              std::string::npos);
    EXPECT_EQ(test::countOf(cut, "<transitionitem>"), 1u);
}

TEST_F(InterchangeXMLTest, StereoLayoutDiffersByDialect)
{
    const std::string premiere = xmeml(show, XMEMLDialect::premiere);
    const std::string resolve = xmeml(show, XMEMLDialect::resolve);
    // Premiere: the stereo file takes tracks 1 and 2, the mono file track 3.
    EXPECT_NE(premiere.find("<clip id=\"masterclip-file-a1\" explodedTracks=\"true\">\n  <name>Host</name>"),
              std::string::npos);
    // Each of the three places holds two items, one per channel: 3 × 2 = 6.
    EXPECT_EQ(test::countOf(premiere, "premiereChannelType=\"stereo\""), 6u); // master clip and both sequences
    EXPECT_NE(premiere.find("<link><linkclipref>seq-file-a1-c2</linkclipref><mediatype>audio</mediatype>"
                            "<trackindex>2</trackindex>"),
              std::string::npos);
    EXPECT_NE(premiere.find("<clipitem id=\"masterclip-file-a1-ci-c2\" premiereChannelType=\"stereo\">"),
              std::string::npos);
    // Resolve: one track per file, no links, channel count 2 on the stereo master clip.
    EXPECT_EQ(resolve.find("premiere"), std::string::npos);
    EXPECT_EQ(resolve.find("<link>"), std::string::npos);
    EXPECT_NE(resolve.find("<channelcount>2</channelcount>\n  </audio>\n </media>\n</file>\n"
                           "      <sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>"),
              std::string::npos);
    // The pattern stops before the file number, so it counts the audio items of both files. An
    // item per channel would give three, as the first file is stereo.
    EXPECT_EQ(test::countOf(resolve, "<clipitem id=\"seq-file-a"), 2u);
}

TEST_F(InterchangeXMLTest, AudioThatStartsBeforeTheZeroIsTrimmed)
{
    const std::string doc = xmeml(show, XMEMLDialect::resolve);
    // 30.5 s of sound = 762 frames; the first sample 0.5 s early: e = −13.
    EXPECT_NE(doc.find("<clipitem id=\"seq-file-a1\">\n     <name>Host</name>\n     <enabled>TRUE</enabled>\n"
                       "     <duration>762</duration>\n     <rate><timebase>25</timebase><ntsc>FALSE</ntsc></rate>\n"
                       "     <start>0</start>\n     <end>749</end>\n     <in>13</in>\n     <out>762</out>"),
              std::string::npos);
}

TEST_F(InterchangeXMLTest, NamesAreEscapedEverywhere)
{
    SessionManifest m = show;
    m.videoTracks[1].sourceName = "\"B\" & 'co'";
    // Switch events refer to a camera by its name, so the event must be renamed with the track.
    // Otherwise the segment would no longer find its movie.
    m.switchEvents[1].sourceName = m.videoTracks[1].sourceName;
    m.markers[0].name = "<cue>";
    const std::string doc = xmeml(m, XMEMLDialect::premiere);
    // The closing tag is part of the pattern, which keeps the longer names built from the session
    // name out of this count.
    EXPECT_EQ(test::countOf(doc, "<name>Q&amp;A &lt;live&gt;</name>"), 2u); // project, sequence-1
    EXPECT_EQ(test::countOf(doc, "<name>Q&amp;A &lt;live&gt; – Cut</name>"), 1u);
    EXPECT_EQ(test::countOf(doc, "<name>Q&amp;A &lt;live&gt; – SoMe-klip 9-16</name>"), 1u);
    // Master clip and its item, the tracks of both sequences, the clip of the cut.
    EXPECT_EQ(test::countOf(doc, "<name>&quot;B&quot; &amp; 'co'</name>"), 5u);
    EXPECT_NE(doc.find("<clipitem id=\"cut-v2\">\n     <name>&quot;B&quot; &amp; 'co'</name>"), std::string::npos);
    // The markers of both main sequences; the social clip's three items and marker.
    EXPECT_EQ(test::countOf(doc, "<name>&lt;cue&gt;</name>"), 6u);
    EXPECT_EQ(test::xmllintErrors(doc), "");
}

TEST_F(InterchangeXMLTest, ControlCharactersInNamesAreDropped)
{
    SessionManifest m = show;
    // Of these characters only the tab survives. The line break is dropped, not turned into a
    // space as in the marker lists.
    m.sessionName = std::string("Morning\x01 Show\x1b\r\n\tlive");
    // The explicit length keeps the zero byte and the two letters after it; a plain literal would
    // end at "Int".
    m.markers[0].name = std::string("Int\0ro", 6);
    // The character 0x7f is legal in XML 1.0 and stays, while the form feed 0x0c is not and goes.
    m.audioTracks[1].channelName = "Guest\x7f\x0c";
    const std::string doc = xmeml(m, XMEMLDialect::premiere);
    EXPECT_NE(doc.find("<name>Morning Show\tlive</name>"), std::string::npos);
    EXPECT_NE(doc.find("<name>Intro</name>"), std::string::npos);
    EXPECT_NE(doc.find("<name>Guest\x7f</name>"), std::string::npos);
    EXPECT_EQ(test::xmllintErrors(doc), "");
}

TEST_F(InterchangeXMLTest, MissingFilesAreLoggedAndLeftOut)
{
    SessionManifest m = show;
    SessionManifest::VideoTrack camC = m.videoTracks[0];
    camC.sourceName = "Cam C";
    camC.fileName = "Video ISO/Cam3_Cam C.mov";
    m.videoTracks.push_back(camC);
    // This must come after the new track is added and before the removals: it creates Cam C's
    // file, and run later it would bring the removed files back.
    test::createMedia(m, session.path());
    fs::remove(session / "Video ISO/Cam2_Cam B.mov");
    fs::remove(session / "Audio ISO/Audio_1_Host.wav");

    test::LogCapture log;
    const std::string doc = xmeml(m, XMEMLDialect::premiere);
    EXPECT_NE(doc.find("<clip id=\"masterclip-file-v1\""), std::string::npos);
    // Ids follow the position in the manifest, not the number of files found. Cam C therefore
    // stays v3 and the guest a2 when the entries before them drop out.
    EXPECT_EQ(doc.find("file-v2"), std::string::npos);
    EXPECT_NE(doc.find("<clip id=\"masterclip-file-v3\""), std::string::npos);
    EXPECT_EQ(doc.find("file-a1"), std::string::npos);
    EXPECT_NE(doc.find("<clip id=\"masterclip-file-a2\""), std::string::npos);
    EXPECT_TRUE(log.contains(QStringLiteral("NLE-eksport: springer manglende fil over: Video ISO/Cam2_Cam B.mov")))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("NLE-eksport: springer manglende fil over: Audio ISO/Audio_1_Host.wav")));
    // Each missing file is logged once, although several sequences would have used it.
    EXPECT_EQ(log.lines().size(), 2);
    // Cam B's segment is the only one without a movie: the program stands in.
    EXPECT_NE(doc.find("<clipitem id=\"cut-v2\">\n     <name>Cam B</name>"), std::string::npos);
    EXPECT_NE(doc.find("<file id=\"file-program\"/>\n    </clipitem>\n    <clipitem id=\"cut-v3\">"), std::string::npos);
    expectSound(doc);
}

TEST_F(InterchangeXMLTest, TwoSegmentsWithoutMoviesAreDropped)
{
    SessionManifest m = show;
    // Neither guest has a video track, so two segments lack a movie. The program stands in for a
    // single such segment only; with two, both are dropped and the clips that remain are numbered
    // without gaps.
    m.switchEvents = {{0, "Cam A"}, {10, "Guest 1"}, {15, "Cam B"}, {20, "Guest 2"}};
    const std::string doc = xmeml(m, XMEMLDialect::resolve);
    const std::size_t start = doc.find("<sequence id=\"sequence-cut\">");
    // The slice ends at the closing tag, so a mention of the program file elsewhere in the
    // document can't fail the check below.
    const std::string cut = doc.substr(start, doc.find("</sequence>", start) - start);
    EXPECT_EQ(cut.find("file-program"), std::string::npos);
    EXPECT_NE(cut.find("<clipitem id=\"cut-v1\">\n     <name>Cam A</name>"), std::string::npos);
    EXPECT_NE(cut.find("<clipitem id=\"cut-v2\">\n     <name>Cam B</name>"), std::string::npos);
    EXPECT_EQ(cut.find("cut-v3"), std::string::npos);
}

TEST_F(InterchangeXMLTest, WithoutVideoOrCutTheSequencesStayValid)
{
    SessionManifest m = show;
    m.videoTracks.clear();
    m.programTrack.reset();
    // A single event means that the source never changes, so there is nothing to cut between.
    m.switchEvents.resize(1);
    const std::string doc = xmeml(m, XMEMLDialect::premiere);
    // The camera bin is kept even when empty, unlike the program bin, which disappears together
    // with its track.
    EXPECT_NE(doc.find("   <bin>\n    <name>Video ISO</name>\n    <children>\n    </children>\n   </bin>\n"),
              std::string::npos);
    EXPECT_EQ(doc.find("sequence-cut"), std::string::npos);
    EXPECT_EQ(doc.find("sequence-some"), std::string::npos);
    EXPECT_EQ(doc.find("<bin>\n    <name>Program</name>"), std::string::npos);
    EXPECT_NE(doc.find("      </format>\n     </video>\n     <audio>"), std::string::npos); // no video tracks
    EXPECT_TRUE(doc.ends_with("</children>\n </project>\n</xmeml>"));
    EXPECT_EQ(test::xmllintErrors(doc), "");
}

TEST_F(InterchangeXMLTest, MediaLengthsComeFromTheFiles)
{
    // Cam B's file holds 10 s only and Cam A's record length is shorter than its file.
    ASSERT_TRUE(test::writePlaceholderMovie(session / "Video ISO/Cam2_Cam B.mov", 250, 25));
    SessionManifest m = show;
    // Only the copy changes, after SetUp has written the file at its full length. The smaller
    // figure wins both times: 28 × 25 = 700 from the record for Cam A, 10 × 25 = 250 from the file
    // for Cam B.
    m.videoTracks[0].firstFrameOffsetSeconds = 2.0; // the record says 28 s
    const std::string doc = xmeml(m, XMEMLDialect::resolve);
    EXPECT_NE(doc.find("<clip id=\"masterclip-file-v1\" explodedTracks=\"true\">\n  <name>Cam A</name>\n"
                       "  <duration>700</duration>"),
              std::string::npos);
    EXPECT_NE(doc.find("<clip id=\"masterclip-file-v2\" explodedTracks=\"true\">\n  <name>Cam B</name>\n"
                       "  <duration>250</duration>"),
              std::string::npos);
    // An unreadable WAV file gets the record's length less one frame.
    test::writeBytes(session / "Audio ISO/Audio_2_Guest.wav", "not a wav file");
    const std::string unreadable = xmeml(m, XMEMLDialect::resolve);
    EXPECT_NE(unreadable.find("<name>Guest</name>\n  <duration>749</duration>"), std::string::npos); // 29.98 s → 750 − 1
}

} // namespace
} // namespace kb
