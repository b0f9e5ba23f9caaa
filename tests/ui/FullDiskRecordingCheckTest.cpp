// The built program's unattended recording check on a disk that fills up while it
// records: every movie left on the disk opens and decodes up to its last whole fragment,
// every WAV header matches its data, the session is still finalised, the failure is the
// recorder's lastError (logged by the check), and the check's exit status says it
// failed. The small disk is a tmpfs of the test's own in a private mount namespace where
// one can be made (as root, or in an unprivileged user namespace), and, always, a
// file-size limit under which every file is full at the same size.

#include "ProgramRun.h"
#include "app/launch/LaunchAutomation.h"
#include "project/SessionExporter.h"
#include "project/SessionManifest.h"
#include "recording/DiskReserve.h"
#include "recording/MovieFinishingReserve.h"
#include "recording/RecordingCoordinator.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>

#include <sys/resource.h>

namespace kb {
namespace {

namespace fs = std::filesystem;

enum class SmallDisk { tmpfs, fileSizeLimit };

void PrintTo(SmallDisk disk, std::ostream* out)
{
    *out << (disk == SmallDisk::tmpfs ? "tmpfs" : "fileSizeLimit");
}

// The check's movies: three test patterns and the program.
constexpr std::uint64_t kMovies = 4;
// Room for the recorder's reserve, what each movie holds for its finishing, and about
// 4 MB of media: the disk fills after the movies' first fragment (5 s), while the WAV
// files grow, so the second fragment of every movie is torn.
const QString kTmpfsSize = QStringLiteral("%1k").arg(
    (DiskReserve::kDefaultBytes + kMovies * MovieFinishingReserve::finishingBytes(MovieFinishingReserve::kPicturesAhead)
     + (4u << 20)) / 1024);
// Every file is full at this size: the program movie (picture and sound, about 1.5 MB a
// fragment, more when the sound runs ahead of a busy encoder) fails in its second
// fragment; the source movies and the WAV files stay below it.
constexpr rlim_t kFileSizeLimit = 2'200'000;
// The check records this long, so that the program's second fragment is due.
const QString kCheckSeconds = QStringLiteral("14");

struct ToolRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

std::optional<ToolRun> runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return ToolRun{process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// The unshare options under which this process can mount a tmpfs of its own, if any.
std::optional<QStringList> tmpfsNamespace()
{
    if (!test::haveTool(QStringLiteral("unshare")) || !test::haveTool(QStringLiteral("mount")))
        return std::nullopt;
    QTemporaryDir probe;
    for (const QStringList& options : {QStringList{QStringLiteral("-m")}, QStringList{QStringLiteral("-r"), QStringLiteral("-m")}}) {
        const auto run = runTool(QStringLiteral("unshare"),
                                 options + QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                                                       QStringLiteral("mount -t tmpfs -o size=1m tmpfs \"$1\""),
                                                       QStringLiteral("sh"), probe.path()});
        if (run && run->exitCode == 0)
            return options;
    }
    return std::nullopt;
}

// The program as every program test runs it, recording onto the small disk. A tmpfs
// lives only as long as the program's mount namespace, so what the program left on it is
// copied out before the namespace goes.
struct SmallDiskRun : test::ProgramRun {
    explicit SmallDiskRun(SmallDisk disk)
        : disk(disk)
    {
        QDir(dir.path()).mkpath(QStringLiteral("mnt"));
        QDir(dir.path()).mkpath(QStringLiteral("out"));
        QJsonObject settings;
        settings.insert(QStringLiteral("storagePath"),
                        disk == SmallDisk::tmpfs ? dir.filePath(QStringLiteral("mnt/Recordings")) : storagePath());
        settings.insert(QStringLiteral("onboardingShown"), true);
        settings.insert(QStringLiteral("controlAPIEnabled"), false);
        writeSettings(QJsonDocument(settings).toJson());
    }

    // False when this kind of small disk cannot be made here.
    bool start(const QStringList& arguments)
    {
        const QString program = QStringLiteral(KESTRELBLOOM_BINARY);
        if (disk == SmallDisk::fileSizeLimit) {
            process.setChildProcessModifier([] {
                std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending the process
                const rlimit limit{kFileSizeLimit, kFileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
            ProgramRun::start(program, arguments);
            return true;
        }
        const auto options = tmpfsNamespace();
        if (!options)
            return false;
        const QString script = QStringLiteral(
            "mnt=$1 out=$2 size=$3; shift 3; mount -t tmpfs -o size=\"$size\" tmpfs \"$mnt\" || exit 97; "
            "\"$@\"; status=$?; cp -a \"$mnt/.\" \"$out/\"; exit $status");
        ProgramRun::start(QStringLiteral("unshare"),
                          *options + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                                                 dir.filePath(QStringLiteral("mnt")), dir.filePath(QStringLiteral("out")),
                                                 kTmpfsSize, program}
                              + arguments);
        return true;
    }

    // Where the recordings can be read once the program has ended.
    fs::path recordings() const
    {
        return fs::path(
            (disk == SmallDisk::tmpfs ? dir.filePath(QStringLiteral("out/Recordings")) : storagePath()).toStdString());
    }

    const SmallDisk disk;
};

std::uint32_t le32(const QByteArray& bytes, qsizetype at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | std::uint8_t(bytes[at + i]);
    return value;
}

// What is wrong with a RIFF/WAVE file's sizes: the RIFF size must span the file, the
// chunks must end exactly at its end (an odd last chunk may lack its pad byte, which no
// reader needs at the end of a file, and which a full disk may have no room for), and the
// data must be whole frames. Empty when nothing is.
std::string wavProblem(const fs::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return "cannot be read";
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || bytes.left(4) != "RIFF" || bytes.mid(8, 4) != "WAVE")
        return "no RIFF/WAVE header";
    if (qsizetype(le32(bytes, 4)) + 8 != bytes.size())
        return "RIFF size " + std::to_string(le32(bytes, 4)) + " in a file of " + std::to_string(bytes.size());
    qsizetype at = 12;
    std::uint32_t blockAlign = 0;
    std::optional<std::uint32_t> dataBytes;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const std::uint32_t size = le32(bytes, at + 4);
        if (id == "fmt " && size >= 16)
            blockAlign = std::uint32_t(std::uint8_t(bytes[at + 20])) | std::uint32_t(std::uint8_t(bytes[at + 21])) << 8;
        if (id == "data")
            dataBytes = size;
        at += 8 + qsizetype(size);
        if (size % 2 != 0 && at < bytes.size())
            ++at;
    }
    if (at != bytes.size())
        return "the chunks end at " + std::to_string(at) + " in a file of " + std::to_string(bytes.size());
    if (!dataBytes || blockAlign == 0 || *dataBytes % blockAlign != 0)
        return "no data chunk of whole frames";
    return {};
}

// The seconds of sound in a RIFF/WAVE file's data chunk; 0 when it has none.
double wavSeconds(const fs::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = file.readAll();
    std::uint32_t blockAlign = 0;
    std::uint32_t rate = 0;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const std::uint32_t size = le32(bytes, at + 4);
        if (id == "fmt " && size >= 16) {
            rate = le32(bytes, at + 12);
            blockAlign = std::uint32_t(std::uint8_t(bytes[at + 20])) | std::uint32_t(std::uint8_t(bytes[at + 21])) << 8;
        }
        if (id == "data" && blockAlign > 0 && rate > 0)
            return double(size / blockAlign) / rate;
        at += 8 + qsizetype(size) + qsizetype(size % 2);
    }
    return 0;
}

// Whether the movie has a timecode track, which only a movie that was finished (made
// plain and stamped) has.
bool hasTimecodeTrack(const fs::path& movie)
{
    const auto run = runTool(QStringLiteral("ffprobe"),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                              QStringLiteral("stream=codec_tag_string"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                              QString::fromStdString(movie.string())});
    return run && run->exitCode == 0 && run->output.contains("tmcd");
}

// ffprobe's count of the pictures it reads from the movie's first video track; none when
// the movie does not open.
std::optional<std::int64_t> picturesIn(const fs::path& movie)
{
    const auto run = runTool(QStringLiteral("ffprobe"),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                              QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                              QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                              QString::fromStdString(movie.string())});
    bool number = false;
    const std::int64_t count = run ? run->output.trimmed().toLongLong(&number) : 0;
    if (!run || run->exitCode != 0 || !number)
        return std::nullopt;
    return count;
}

// What FFmpeg reports while decoding the whole movie; empty when it decodes cleanly.
QString decodeErrors(const fs::path& movie)
{
    const auto run = runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                                        QString::fromStdString(movie.string()), QStringLiteral("-f"),
                                                        QStringLiteral("null"), QStringLiteral("-")});
    if (!run)
        return QStringLiteral("ffmpeg did not finish");
    const QString errors = QString::fromUtf8(run->errors).trimmed();
    return errors.isEmpty() && run->exitCode != 0 ? QStringLiteral("ffmpeg exit %1").arg(run->exitCode) : errors;
}

// Every movie the record names opens and decodes; one that failed holds what its record
// says (its whole fragments), and one without a file holds no picture by its record.
// Every WAV file's header matches its data, and the summary names every movie there is
// and marks every one that failed. The record's duration is what the files hold. On a
// disk that filled up (not a per-file size limit, under which no file can grow) every
// movie was also finished: made plain and given its timecode track.
void expectReadableSession(const fs::path& folder, bool moviesFinished)
{
    SCOPED_TRACE(folder.string());
    const auto manifest = SessionManifest::read(folder);
    ASSERT_TRUE(manifest) << "session.json";
    ASSERT_TRUE(manifest->durationSeconds) << "the final record";
    QFile summaryFile(QString::fromStdString((folder / SessionExporter::kInfoFileName).string()));
    ASSERT_TRUE(summaryFile.open(QIODevice::ReadOnly)) << SessionExporter::kInfoFileName;
    const QByteArray summary = summaryFile.readAll();

    double held = 0; // seconds from the zero that the files reach
    std::vector<SessionManifest::VideoTrack> movies = manifest->videoTracks;
    ASSERT_TRUE(manifest->programTrack);
    movies.push_back(*manifest->programTrack);
    int failedMoviesWithPictures = 0;
    for (const auto& movie : movies) {
        SCOPED_TRACE(movie.fileName);
        const fs::path path = folder / movie.fileName;
        if (!fs::exists(path)) {
            EXPECT_EQ(movie.appendedFrames, std::optional<std::int64_t>(0)) << "a movie without a file holds no picture";
            continue;
        }
        const auto pictures = picturesIn(path);
        ASSERT_TRUE(pictures) << "the movie does not open";
        EXPECT_GT(*pictures, 0);
        EXPECT_EQ(decodeErrors(path).toStdString(), "");
        // A source movie's record counts what the file holds (the program's has no count).
        if (movie.appendedFrames)
            EXPECT_EQ(*pictures, *movie.appendedFrames + movie.duplicatedFrames.value_or(0));
        EXPECT_TRUE(summary.contains(QByteArray::fromStdString(path.filename().string())));
        if (movie.failed.value_or(false)) {
            const QByteArray name = QByteArray::fromStdString(movie.fileName);
            const qsizetype line = summary.indexOf(name);
            EXPECT_TRUE(summary.mid(line, summary.indexOf('\n', line) - line).contains("WRITER FAILED"))
                << "the summary does not mark it failed";
        }
        if (movie.failed.value_or(false) && *pictures > 0)
            ++failedMoviesWithPictures;
        if (moviesFinished) {
            EXPECT_TRUE(hasTimecodeTrack(path)) << "not finished";
        }
        held = std::max(held, movie.firstFrameOffsetSeconds.value_or(0) + double(*pictures) / manifest->timelineFPSOrDefault());
    }
    EXPECT_GE(failedMoviesWithPictures, 1) << "no movie kept its fragments through a failure";

    EXPECT_FALSE(manifest->audioTracks.empty());
    for (const auto& track : manifest->audioTracks) {
        EXPECT_EQ(wavProblem(folder / track.fileName), "") << track.fileName;
        held = std::max(held, track.firstSampleOffsetSeconds.value_or(0) + wavSeconds(folder / track.fileName));
    }
    EXPECT_LE(*manifest->durationSeconds, held + 0.2) << "the record says more than the files hold";
}

class FullDiskRecordingCheckTest : public ::testing::TestWithParam<SmallDisk> {};

TEST_P(FullDiskRecordingCheckTest, KeepsEveryFileReadableAndExitsWithTheFailure)
{
    if (!test::haveTool(QStringLiteral("ffprobe")) || !test::haveTool(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffprobe or ffmpeg missing";
    SmallDiskRun run(GetParam());
    if (!run.start({QStringLiteral("--qc-optag"), kCheckSeconds}))
        GTEST_SKIP() << "no tmpfs of the test's own can be mounted here";
    ASSERT_TRUE(run.finish(std::chrono::seconds(100)));
    const std::string log = run.errors.toStdString();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), LaunchAutomation::kRecordingCheckFailedExitStatus) << log;
    EXPECT_TRUE(run.output.isEmpty()) << run.output.toStdString();
    EXPECT_TRUE(run.errors.contains(QByteArray("Optagetjekket fejlede: ") + RecordingCoordinator::kWriterFailureText)) << log;

    std::vector<fs::path> sessions;
    for (const auto& entry : fs::directory_iterator(run.recordings()))
        if (entry.is_directory())
            sessions.push_back(entry.path());
    ASSERT_EQ(sessions.size(), 1u) << log;
    expectReadableSession(sessions.front(), GetParam() == SmallDisk::tmpfs);
}

INSTANTIATE_TEST_SUITE_P(SmallDisks, FullDiskRecordingCheckTest,
                         ::testing::Values(SmallDisk::tmpfs, SmallDisk::fileSizeLimit),
                         [](const auto& info) { return info.param == SmallDisk::tmpfs ? "Tmpfs" : "FileSizeLimit"; });

} // namespace
} // namespace kb
