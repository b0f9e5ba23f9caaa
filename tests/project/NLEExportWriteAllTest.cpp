/*
 * Runs the project writer against a scratch session holding placeholder media and checks what
 * lands on disk. Each test gets its own folder and its own editable copy of the show, so it can
 * change the record or the media before writing. Checks go from exact folder listings, through
 * well-formed XML and resolvable media paths, to single strings in the documents. Several tests
 * write repeatedly into one folder, because removing outdated files is part of what they check.
 * The last but one goes through the session export and stored settings instead of calling the
 * writer directly.
 */
#include "platform/UserDefaults.h"
#include "project/NLEProjectExporter.h"
#include "project/SessionExporter.h"

#include "NLEMediaFixtures.h"
#include "NLETestSupport.h"
#include "ProjectTestSupport.h"

#include <gtest/gtest.h>

#include <QStringDecoder>

namespace kb {
namespace {

namespace fs = std::filesystem;

class NLEExportWriteAllTest : public ::testing::Test {
protected:
    // The media are made after the rename, from the same record the tests later hand to the
    // writer, so track names, lengths and files agree. A test that alters a track afterwards has
    // to alter its file as well.
    void SetUp() override
    {
        show.sessionName = "Morning Show";
        test::createMedia(show, session.path());
    }

    fs::path project(const std::string& suffix) const { return session / "Project files" / ("Morning Show" + suffix); }

    // Drops the returned failure, so a test that cares about it calls the exporter itself. In the
    // braced selections used below, the second flag is Resolve and the fourth the social clips;
    // the first and third cover Premiere and Final Cut.
    void writeAll(const NLEExportSelection& selection) const
    {
        NLEProjectExporter::writeAll(show, session.path(), selection, SoMeClipLengths{});
    }

    // Every project document: well-formed, and every file it names exists.
    static void expectSound(const fs::path& file)
    {
        const std::string document = test::readBytes(file);
        EXPECT_EQ(test::xmllintErrors(document), "") << file;
        for (const fs::path& path : test::mediaPaths(document))
            EXPECT_TRUE(fs::is_regular_file(path)) << file << ": " << path;
    }

    // Directory iteration has no defined order, so the names are sorted and can be compared with a
    // literal list. A missing folder throws, which means an empty result also proves that the
    // folder exists.
    static std::vector<std::string> listing(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::ScratchFolder session;
    SessionManifest show = test::goldenShow();
};

TEST_F(NLEExportWriteAllTest, WritesEverySelectedProjectAndTheMarkerLists)
{
    // Projects of the earlier layout lay beside the media.
    for (const char* old : {" (Premiere-Resolve).xml", " (Premiere).xml", " (Resolve).xml", " (Resolve SoMe 9-16).xml",
                            " (FinalCut).fcpxml"})
        test::writeBytes(session / ("Morning Show" + std::string(old)), "old");

    writeAll({true, true, true, true});
    // Comparing the full listing also catches leftovers, such as a temporary file beside the four
    // projects.
    EXPECT_EQ(listing(session / "Project files"),
              (std::vector<std::string>{"Morning Show (FinalCut).fcpxml", "Morning Show (Premiere).xml",
                                        "Morning Show (Resolve SoMe 9-16).xml", "Morning Show (Resolve).xml"}));
    for (const fs::path& file : fs::directory_iterator(session / "Project files"))
        expectSound(file);
    EXPECT_EQ(listing(session / "Markers"), (std::vector<std::string>{"Markers.csv", "Markers.edl"}));
    // Only folders remain at the top: the five old files written above must be gone, although they
    // lay outside the project folder.
    EXPECT_EQ(listing(session.path()), (std::vector<std::string>{"Audio ISO", "Markers", "Program", "Project files",
                                                                 "Video ISO"}));

    const std::string premiere = test::readBytes(project(" (Premiere).xml"));
    EXPECT_NE(premiere.find("<value>177.78</value>"), std::string::npos); // the social sequence, last
    // The separate social project carries a different value from the one looked for in the
    // Premiere document, so the two have to be checked apart.
    EXPECT_NE(test::readBytes(project(" (Resolve SoMe 9-16).xml")).find("<value>316.05</value>"), std::string::npos);
    EXPECT_NE(test::readBytes(project(" (FinalCut).fcpxml")).find("SoMe-klip 9-16"), std::string::npos);
}

TEST_F(NLEExportWriteAllTest, UnselectedProjectsAreRemoved)
{
    writeAll({true, true, true, true});
    // Everything exists from the call before, so this narrower selection has to delete three files
    // and rewrite the fourth.
    writeAll({false, true, false, false});
    EXPECT_EQ(listing(session / "Project files"), (std::vector<std::string>{"Morning Show (Resolve).xml"}));
    // With the fourth flag off, the remaining project must not keep a social sequence from the
    // earlier write.
    EXPECT_EQ(test::readBytes(project(" (Resolve).xml")).find("sequence-some"), std::string::npos);
    // The social flag alone yields no file, since its sequence needs one of the three editors to
    // be selected.
    writeAll({false, false, false, true});
    EXPECT_TRUE(listing(session / "Project files").empty());
}

TEST_F(NLEExportWriteAllTest, SocialSequenceWithoutTheResolveProject)
{
    writeAll({true, true, true, true});
    // The social file for Resolve goes away together with its editor, while the other two
    // documents carry the social sequence inside themselves.
    writeAll({true, false, true, true});
    EXPECT_EQ(listing(session / "Project files"),
              (std::vector<std::string>{"Morning Show (FinalCut).fcpxml", "Morning Show (Premiere).xml"}));
    EXPECT_NE(test::readBytes(project(" (Premiere).xml")).find("sequence-some"), std::string::npos);
    EXPECT_NE(test::readBytes(project(" (FinalCut).fcpxml")).find("SoMe-klip 9-16"), std::string::npos);
}

TEST_F(NLEExportWriteAllTest, SyncPointsAloneWriteMarkerListsButNoSocialProject)
{
    writeAll({true, true, true, true});
    // Establishes that the file was there, so that its absence further down proves a removal.
    ASSERT_TRUE(fs::exists(project(" (Resolve SoMe 9-16).xml")));
    // Leaves the sync point at 0.3 s as the only entry. The marker folder is deleted too, so the
    // list read below can only come from the next write.
    show.markers.clear();
    fs::remove_all(session / "Markers");
    writeAll({true, true, true, true});
    EXPECT_FALSE(fs::exists(project(" (Resolve SoMe 9-16).xml")));
    // At 25 fps, 0.3 s is 7.5 frames, which rounds up to frame 8 and gives 10:00:00:08 from a
    // start at 10:00:00:00. The seconds column keeps the unrounded 0.300.
    EXPECT_NE(test::readBytes(session / "Markers" / "Markers.csv").find("1,SYNC,purple,0.300,10:00:00:08"),
              std::string::npos);

    // Without markers or sync points the lists are left as they are.
    test::writeBytes(session / "Markers" / "Markers.csv", "kept");
    show.syncMarkers.clear();
    writeAll({true, true, true, true});
    EXPECT_EQ(test::readBytes(session / "Markers" / "Markers.csv"), "kept");
}

TEST_F(NLEExportWriteAllTest, LongSessionNameKeepsFileNamesWithinTheLimit)
{
    show.sessionName.clear();
    // Each round adds 9 characters but 10 bytes, as the æ takes two in UTF-8. The name reaches
    // 1200 bytes, far above the 255 checked below, and a cut can fall inside a letter.
    for (int i = 0; i < 120; ++i)
        show.sessionName += "Sj\u00e6lland ";
    writeAll({true, true, true, true});
    const auto names = listing(session / "Project files");
    // Four separate names show that the stem is shortened and not the suffix; otherwise the
    // projects would overwrite each other.
    ASSERT_EQ(names.size(), 4u);
    for (const std::string& name : names) {
        EXPECT_LE(name.size(), 255u);
        // A stem cut in the middle of an æ would leave a lone lead byte before the suffix, which
        // the decoder reports as an error.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString decoded = utf8.decode(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
        EXPECT_FALSE(utf8.hasError()) << name;
        EXPECT_TRUE(decoded.startsWith(QStringLiteral("Sj\u00e6lland Sj\u00e6lland")));
    }
    // The longest name has to use the room available. One byte of slack is allowed, because a
    // two-byte letter may not fit in the last place.
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.size() >= 254; }));
    // The summary names the same files.
    const std::string stem = NLEProjectExporter::sanitizeFileName(show.sessionName);
    // The stem comes from the exporter's own function, already shortened. The summary and the file
    // on disk must both match it, or the import instruction would point to nothing.
    EXPECT_NE(SessionExporter::humanReadableInfo(show, "F").find("import \"" + stem + " (Premiere).xml\""),
              std::string::npos);
    EXPECT_TRUE(fs::exists(session / "Project files" / (stem + " (Premiere).xml")));
}

TEST_F(NLEExportWriteAllTest, AFileThatCannotBeWrittenIsLoggedAndTheRestWritten)
{
    // A folder with content in the file's place can be neither opened for writing nor replaced by
    // a plain file or a simple remove.
    fs::create_directories(project(" (Premiere).xml") / "in the way");
    test::LogCapture log;
    const auto failure = NLEProjectExporter::writeAll(show, session.path(), {true, true, true, true}, SoMeClipLengths{});
    // Stops the test here when nothing is returned, since the next line dereferences the value.
    ASSERT_TRUE(failure);
    // Searching backwards from position 0 makes this a prefix test: the message starts with the
    // bare file name, without its folder.
    EXPECT_EQ(failure->rfind("Morning Show (Premiere).xml: ", 0), 0u) << *failure;
    EXPECT_TRUE(fs::is_directory(project(" (Premiere).xml")));
    EXPECT_TRUE(log.contains(QStringLiteral("NLE-eksportfil kunne ikke skrives (Morning Show (Premiere).xml)")))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(fs::exists(project(" (Resolve).xml")));
    EXPECT_TRUE(fs::exists(project(" (FinalCut).fcpxml")));
    EXPECT_TRUE(fs::exists(session / "Markers" / "Markers.edl"));
}

// A movie closed without a picture has no file and a WAV file that received no audio holds
// nothing: neither becomes a clip.
TEST_F(NLEExportWriteAllTest, EmptyMediaIsLeftOut)
{
    // Three things together describe a camera without a picture: no frames counted, no first-frame
    // offset and no file. The program movie gets the same treatment below.
    SessionManifest::VideoTrack& camB = show.videoTracks[1];
    camB.appendedFrames = 0;
    camB.firstFrameOffsetSeconds.reset();
    fs::remove(session / camB.fileName);
    show.programTrack->appendedFrames = 0;
    show.programTrack->firstFrameOffsetSeconds.reset();
    fs::remove(session / show.programTrack->fileName);
    SessionManifest::AudioTrack& guest = show.audioTracks[1];
    guest.firstSampleOffsetSeconds.reset();
    // Unlike the movies, this file stays on disk with a valid header and zero sample frames, so
    // checking for existence would not be enough to leave it out.
    ASSERT_TRUE(test::writeSilentWav(session / guest.fileName, 0, 48000, 1));

    // Leaving out empty media counts as success, so no failure may come back.
    EXPECT_FALSE(NLEProjectExporter::writeAll(show, session.path(), {true, true, true, true}, SoMeClipLengths{}));
    for (const char* suffix : {" (Premiere).xml", " (Resolve).xml", " (FinalCut).fcpxml"}) {
        SCOPED_TRACE(suffix);
        expectSound(project(suffix));
        const std::string document = test::readBytes(project(suffix));
        EXPECT_NE(document.find("Cam1_Cam"), std::string::npos);
        EXPECT_NE(document.find("Audio_1_Host"), std::string::npos);
        for (const char* left : {"Cam2_Cam", "Program.mov", "Audio_2_Guest"})
            EXPECT_EQ(document.find(left), std::string::npos) << left;
    }
}

TEST_F(NLEExportWriteAllTest, SessionExportUsesTheSettings)
{
    // The export gets only a folder path, so the record has to be on disk before it runs.
    show.write(session.path());
    // Settings live in a file inside the scratch session, which keeps the test apart from the
    // settings of the user running it. Values not set here keep their defaults, and the listing
    // below relies on those selecting Premiere, Resolve and the social clips.
    UserDefaults defaults(QString::fromStdString((session / "settings.json").string()));
    defaults.setBoolean(QStringLiteral("nleExportFinalCut"), false);
    defaults.setReal(QStringLiteral("someClipPreSeconds"), 2);
    defaults.setReal(QStringLiteral("someClipPostSeconds"), 3);
    const SessionExporter::ExportOptions options = SessionExporter::currentOptions(defaults);
    ASSERT_FALSE(SessionExporter::exportSession(session.path(), session / "show.zip", options));
    EXPECT_EQ(listing(session / "Project files"),
              (std::vector<std::string>{"Morning Show (Premiere).xml", "Morning Show (Resolve SoMe 9-16).xml",
                                        "Morning Show (Resolve).xml"}));
    // Clips of 2 s before and 3 s after each marker: 125 frames each.
    const std::string some = test::readBytes(project(" (Resolve SoMe 9-16).xml"));
    // The two markers at 5 s and 12.3456 s both lie far enough inside the 30 s show for full
    // clips, so the sequence lasts 2 × 125 = 250 frames.
    EXPECT_NE(some.find("<sequence id=\"sequence-some\">\n    <name>Morning Show – SoMe-klip 9-16</name>\n"
                        "    <duration>250</duration>"),
              std::string::npos);
}

// The program movie's sound runs on past its last picture (173 frames of picture, 7.5 s
// of sound), and the record's length would give 174: every project gives the picture's.
TEST_F(NLEExportWriteAllTest, ProgramClipLastsAsLongAsItsPicture)
{
    // 6.96 s × 25 fps is 174 frames, one more than the movie below holds, so a writer using the
    // record's length is told apart from one reading the file.
    show.durationSeconds = 6.96;
    std::string error;
    // Replaces the program movie made in SetUp. The picture ends at 173 / 25 = 6.92 s, before both
    // the record's end and the sound's.
    ASSERT_TRUE(test::writePlaceholderMovie(session / "Program/Program.mov", {173, 1, 25, 64, 36, false, 7.5}, &error))
        << error;
    writeAll(NLEExportSelection{});
    const std::string fcpxml = test::readBytes(project(" (FinalCut).fcpxml"));
    // 900000/25 s is 36000 s, the show's start at 10:00:00:00 counted from midnight.
    EXPECT_NE(fcpxml.find(R"(<asset id="a3" name="Program" start="900000/25s" duration="173/25s" )"), std::string::npos);
    EXPECT_NE(fcpxml.find(R"(<asset-clip ref="a3" lane="3" offset="0/25s" start="900000/25s" duration="173/25s" )"),
              std::string::npos);
    for (const char* suffix : {" (Premiere).xml", " (Resolve).xml"}) {
        const std::string xmeml = test::readBytes(project(suffix));
        // The source clip and its use on the timeline state their durations separately, so both
        // are checked.
        EXPECT_NE(xmeml.find("<clip id=\"masterclip-file-program\" explodedTracks=\"true\">\n  <name>Program</name>\n"
                             "  <duration>173</duration>"),
                  std::string::npos)
            << suffix;
        EXPECT_NE(xmeml.find("<clipitem id=\"seq-file-program\">\n     <name>Program</name>\n     <enabled>TRUE</enabled>\n"
                             "     <duration>173</duration>"),
                  std::string::npos)
            << suffix;
    }
}

} // namespace
} // namespace kb
