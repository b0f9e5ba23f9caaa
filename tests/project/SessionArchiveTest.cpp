/*
 * Packs a session folder with SessionExporter and reads the resulting zip back, through libzip and
 * through the unzip tool where it is installed. A fixture builds the folder anew for each test,
 * with media, a record and some awkward entries such as links and a pipe. The tests then check
 * what goes into the archive and how it is compressed. They also check that a failed export
 * returns an error and leaves an earlier archive as it was.
 */
#include "project/SessionExporter.h"

#include "ProjectTestSupport.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <csignal>
#include <map>

#include <sys/resource.h>
#include <sys/stat.h>

namespace kb {
namespace {

namespace fs = std::filesystem;

// Here size is the uncompressed size, which is also the length of content.
struct ZipEntry {
    std::uint16_t method = 0;
    std::uint64_t size = 0;
    std::string content;
};

// The archive's entries by name, with their compression method and content.
std::map<std::string, ZipEntry> readZip(const fs::path& path)
{
    std::map<std::string, ZipEntry> entries;
    int error = 0;
    // The consistency check makes libzip compare the archive's headers with each other, so a
    // damaged archive fails at opening. Callers then get an empty map, and their at() calls throw,
    // which the test framework reports as a failure.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(archive, nullptr) << "libzip error " << error;
    if (!archive)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        // The buffer gets its full size up front because zip_fread writes straight into it. If the
        // entry cannot be opened the zeros stay, and a comparison with the expected bytes fails.
        ZipEntry entry{stat.comp_method, stat.size, std::string(stat.size, '\0')};
        if (zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)) {
            zip_fread(file, entry.content.data(), stat.size);
            zip_fclose(file);
        }
        entries[stat.name] = std::move(entry);
    }
    zip_close(archive);
    return entries;
}

// Carries a marker and a frame rate so that there is something to write into the marker lists. The
// starting timecode is ten hours: 10 x 3600 x 25 = 900000 frames.
SessionManifest recordWithMarker()
{
    SessionManifest m;
    m.appVersion = "0.1.0";
    m.sessionName = "Morning Show";
    m.recordStart = {"2024-05-01T08:00:01.123Z", 100};
    m.videoCodec = "H.264";
    m.videoTracks = {{"Host", "Video ISO/Cam1_Host.mov"}};
    m.markers = {{5, "Intro", "green"}};
    m.timelineFPS = 25;
    m.timecodeStartFrames = 900000;
    return m;
}

// Makes bytes that look random but are the same on each call for a given size, so a test can call
// it again for the expected content instead of keeping a copy.
std::string mediaBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t x = 12345;
    for (char& c : bytes) {
        x = x * 1664525u + 1013904223u;
        // Takes the top byte, since the low bits of such a generator repeat after short periods.
        // The multiplication may wrap, which is well defined for unsigned integers.
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

// A session folder as the recorder leaves it, plus the oddities a folder may collect.
class SessionArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = scratch / "Morning Show_2024-05-01T1000";
        fs::create_directories(session / "Program"); // empty: kept as a folder entry
        test::writeBytes(session / "Video ISO" / "Cam1_Høst.mov", mediaBytes(300000));
        test::writeBytes(session / "Audio ISO" / "Audio_1_Mic.wav", mediaBytes(1000));
        // Also writes the .hidden file, which is why that name turns up in the archive.
        recordWithMarker().write(session);
        test::writeBytes(scratch / "outside-secret.txt", "not part of the session");
        // This link leads out of the session, so neither its target's content nor its name may
        // reach the archive.
        fs::create_symlink(scratch / "outside-secret.txt", session / "secret-link.txt");
        // A link to a folder is left out even though it stays inside, as the folder's files are
        // packed under their real path.
        fs::create_symlink(session / "Audio ISO", session / "folder-link");
        // The relative target is resolved from the link's own folder and stays inside the session,
        // so the file's content is packed under the link's name. The pipe made next must be
        // skipped: opening it for reading would wait forever for a writer.
        fs::create_symlink("Audio ISO/Audio_1_Mic.wav", session / "mic-link.wav");
        ::mkfifo((session / "pipe").c_str(), 0600);
    }

    // The prefix shared by the archive's entries. The trailing slash also makes it the name of the
    // top folder's own entry.
    std::string top() const { return "Morning Show_2024-05-01T1000/"; }

    // The framework creates a new fixture object for each test, so this folder is fresh each time
    // and goes away with the object.
    test::ScratchFolder scratch;
    fs::path session;
};

TEST_F(SessionArchiveTest, ArchiveHoldsTheRefreshedFolderUnderItsName)
{
    const fs::path archive = scratch / "show.zip";
    // The result is an optional error, so no value means success.
    ASSERT_FALSE(SessionExporter::exportSession(session, archive).has_value());

    // The summary and marker lists were rewritten from session.json before packing.
    EXPECT_TRUE(fs::exists(session / "SESSION-INFO.txt"));
    EXPECT_TRUE(fs::exists(session / "Markers" / "Markers.csv"));

    const auto entries = readZip(archive);
    std::vector<std::string> names;
    for (const auto& [name, entry] : entries)
        names.push_back(name);
    // The map sorts by bytes, which puts the dot and capital letters before small letters. The
    // link that leads outside, the folder link and the pipe are missing from the list on purpose.
    EXPECT_EQ(names, (std::vector<std::string>{
                         top(),
                         top() + ".hidden",
                         top() + "Audio ISO/",
                         top() + "Audio ISO/Audio_1_Mic.wav",
                         top() + "Markers/",
                         top() + "Markers/Markers.csv",
                         top() + "Markers/Markers.edl",
                         top() + "Program/",
                         top() + "SESSION-INFO.txt",
                         top() + "Video ISO/",
                         top() + "Video ISO/Cam1_Høst.mov",
                         top() + "mic-link.wav",
                         top() + "session.json",
                     }));
    // Media is stored as it is, while text such as the record is deflated.
    EXPECT_EQ(entries.at(top() + "Video ISO/Cam1_Høst.mov").method, ZIP_CM_STORE);
    EXPECT_EQ(entries.at(top() + "Video ISO/Cam1_Høst.mov").content, mediaBytes(300000));
    EXPECT_EQ(entries.at(top() + "Audio ISO/Audio_1_Mic.wav").method, ZIP_CM_STORE);
    EXPECT_EQ(entries.at(top() + "mic-link.wav").content, mediaBytes(1000)); // a link inside: its file
    EXPECT_EQ(entries.at(top() + "session.json").method, ZIP_CM_DEFLATE);
    // Compared with the file as it stands after the export, because the export refreshes the
    // folder first.
    EXPECT_EQ(entries.at(top() + "session.json").content, test::readBytes(session / "session.json"));
    EXPECT_EQ(entries.at(top() + "SESSION-INFO.txt").method, ZIP_CM_DEFLATE);
}

TEST_F(SessionArchiveTest, UnzipAcceptsAndUnpacksOneFolder)
{
    // A second, independent reader: libzip reading its own output could accept something that
    // other programs refuse.
    const std::string unzip = test::findTool("unzip");
    if (unzip.empty())
        GTEST_SKIP() << "unzip is not installed";
    const fs::path archive = scratch / "show.zip";
    ASSERT_FALSE(SessionExporter::exportSession(session, archive).has_value());

    // The -t option unpacks in memory and compares checksums without writing files.
    const auto check = test::runTool(unzip, {QStringLiteral("-t"), QString::fromStdString(archive.string())});
    EXPECT_EQ(check.exitCode, 0) << check.standardOutput << check.standardError;
    EXPECT_NE(check.standardOutput.find("No errors detected"), std::string::npos) << check.standardOutput;

    const fs::path out = scratch / "unpacked";
    const auto unpack = test::runTool(unzip, {QStringLiteral("-q"), QString::fromStdString(archive.string()),
                                              QStringLiteral("-d"), QString::fromStdString(out.string())});
    ASSERT_EQ(unpack.exitCode, 0) << unpack.standardError;
    // This local list hides the fixture's top() for the rest of the test, so the folder name is
    // written out below.
    std::vector<std::string> top;
    for (const auto& entry : fs::directory_iterator(out))
        top.push_back(entry.path().filename().string());
    EXPECT_EQ(top, (std::vector<std::string>{"Morning Show_2024-05-01T1000"}));
    const fs::path copy = out / "Morning Show_2024-05-01T1000";
    EXPECT_EQ(test::readBytes(copy / "Video ISO" / "Cam1_Høst.mov"), mediaBytes(300000));
    EXPECT_TRUE(fs::is_directory(copy / "Program"));
    EXPECT_FALSE(fs::exists(copy / "secret-link.txt"));
}

TEST_F(SessionArchiveTest, ExistingArchiveIsReplacedOnlyWhenTheNewOneIsComplete)
{
    const fs::path archive = scratch / "show.zip";
    // The old file is not even a zip, which shows that it is replaced rather than opened and added
    // to.
    test::writeBytes(archive, "an older archive");
    ASSERT_FALSE(SessionExporter::exportSession(session, archive).has_value());
    EXPECT_TRUE(readZip(archive).count(top() + "session.json"));
    // Keeps the finished archive's bytes as the yardstick for the failed attempt below.
    const std::string complete = test::readBytes(archive);

    // A file limit lets the new archive fail midway (the disk filling up, as the archive
    // sees it): the error names libzip's reason and the earlier archive stays whole.
    test::writeBytes(session / "Video ISO" / "Cam2_Guest.mov", mediaBytes(2 << 20));
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Passing the limit normally ends the process with SIGXFSZ. With the signal ignored, the write
    // fails with an error code that the exporter can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Just the soft limit is lowered; the hard limit stays, so the process may raise it again
    // afterwards.
    limited.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The limit applies to the whole process, so it is lifted right after this call and before the
    // assertions, which could leave the test early. The limit goes first and the signal handler
    // after it.
    const auto failure = SessionExporter::exportSession(session, archive);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->domain, QStringLiteral("SessionExporter"));
    EXPECT_TRUE(failure->message.startsWith(QStringLiteral("Packaging failed ("))) << failure->message.toStdString();
    EXPECT_TRUE(failure->message.contains(QStringLiteral("File too large"))) << failure->message.toStdString();
    EXPECT_EQ(test::readBytes(archive), complete) << failure->message.toStdString();
    // The unfinished archive must not be left beside the old one under a temporary name containing
    // ".show.zip".
    for (const auto& entry : fs::directory_iterator(scratch.path()))
        EXPECT_EQ(entry.path().filename().string().find(".show.zip"), std::string::npos) << entry.path();
}

TEST_F(SessionArchiveTest, FolderWithoutRecordIsPackedUnchanged)
{
    // Without session.json there is nothing to build the summary and marker lists from. The export
    // still succeeds and must not create them.
    fs::remove(session / "session.json");
    const fs::path archive = scratch / "show.zip";
    ASSERT_FALSE(SessionExporter::exportSession(session, archive).has_value());
    EXPECT_FALSE(fs::exists(session / "SESSION-INFO.txt"));
    EXPECT_FALSE(fs::exists(session / "Markers"));
    EXPECT_TRUE(readZip(archive).count(top() + "Video ISO/Cam1_Høst.mov"));
}

TEST_F(SessionArchiveTest, ProjectWriterGetsTheRecordAndSelection)
{
    int calls = 0;
    SessionExporter::ExportOptions options;
    options.selection = {true, false, true, false};
    // The callback stands in for the real project writer. It writes its file into the session
    // folder, so finding that file in the archive below proves that the writer runs before the
    // packing.
    options.writeProjects = [&](const SessionManifest& m, const fs::path& folder, const NLEExportSelection& s) {
        ++calls;
        EXPECT_EQ(m, recordWithMarker());
        EXPECT_EQ(folder, session);
        EXPECT_EQ(s, options.selection);
        test::writeBytes(folder / "Project files" / "Morning Show (Premiere).xml", "<xmeml/>");
    };
    // An archive placed inside the folder must not pack itself, which the check for show.zip below
    // confirms.
    const fs::path archive = session / "show.zip"; // inside the folder it packs
    ASSERT_FALSE(SessionExporter::exportSession(session, archive, options).has_value());
    EXPECT_EQ(calls, 1);
    const auto entries = readZip(archive);
    EXPECT_EQ(entries.at(top() + "Project files/Morning Show (Premiere).xml").method, ZIP_CM_DEFLATE);
    EXPECT_FALSE(entries.count(top() + "show.zip"));
    EXPECT_FALSE(entries.count(top() + "Markers/Markers.csv")); // the writer decides about the lists
}

TEST_F(SessionArchiveTest, MissingFolderOrTargetFolderIsAnError)
{
    auto failure = SessionExporter::exportSession(scratch / "gone", scratch / "gone.zip");
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->message.startsWith(QStringLiteral("Packaging failed (the session folder")));
    EXPECT_FALSE(fs::exists(scratch / "gone.zip"));

    // The exporter does not create the target's folder; the system's own reason appears in the
    // message.
    failure = SessionExporter::exportSession(session, scratch / "no such folder" / "show.zip");
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->message.contains(QStringLiteral("No such file or directory"))) << failure->message.toStdString();
}

// A media file past 4 GiB needs ZIP64. Writes about 4.1 GiB, so it only runs on demand
// (--gtest_also_run_disabled_tests).
TEST_F(SessionArchiveTest, DISABLED_MediaPastFourGibibytesUsesZip64)
{
    const std::string unzip = test::findTool("unzip");
    if (unzip.empty())
        GTEST_SKIP() << "unzip is not installed";
    const fs::path big = session / "Video ISO" / "Cam9_Long.mov";
    test::writeBytes(big, "moov");
    // The size is 4096 bytes past 4 GiB, beyond what a 32-bit field can hold. Cut to 32 bits it
    // would read as 4096, so the size check below would catch a lost high part.
    fs::resize_file(big, (4ull << 30) + 4096);
    const fs::path archive = scratch / "big.zip";
    ASSERT_FALSE(SessionExporter::exportSession(session, archive).has_value());
    const auto check = test::runTool(unzip, {QStringLiteral("-t"), QString::fromStdString(archive.string())});
    EXPECT_EQ(check.exitCode, 0) << check.standardOutput << check.standardError;
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    // Must stop here on failure, since the calls below need an open archive.
    ASSERT_NE(zip, nullptr);
    zip_stat_t stat;
    ASSERT_EQ(zip_stat(zip, (top() + "Video ISO/Cam9_Long.mov").c_str(), 0, &stat), 0);
    EXPECT_EQ(stat.size, (4ull << 30) + 4096);
    EXPECT_EQ(stat.comp_method, ZIP_CM_STORE);
    zip_close(zip);
}

} // namespace
} // namespace kb
