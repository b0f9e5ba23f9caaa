#include "recording/FFmpegMovieSink.h"
#include "recording/ISOVideoWriter.h"
#include "recording/MovieFinishing.h"
#include "recording/ProgramWriter.h"

#include "MovieTools.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <ostream>

#include <array>
#include <cmath>
#include <future>
#include <thread>

// Real movies through FFmpeg, checked from outside with ffprobe and ffmpeg.
namespace kb {
namespace {

using Clock = std::chrono::system_clock;
constexpr double kZero = 2000.0;
constexpr double kFps = 25.0;

VideoEncodingSettings settingsFor(VideoCodecOption codec,
                                  RecordingQuality::ResolutionOption resolution = RecordingQuality::ResolutionOption::automatic)
{
    VideoEncodingSettings settings;
    settings.codec = codec;
    settings.quality.resolution = resolution;
    settings.quality.frameRate = RecordingQuality::FrameRateOption::fps25;
    return settings;
}

template <class Writer>
bool finish(Writer& writer)
{
    std::promise<void> done;
    auto future = done.get_future();
    writer.finish([&done] { done.set_value(); });
    return future.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

// Hands `count` test-pattern pictures to an ISO writer at the grid's pace in picture
// time (as fast as the writer takes them in wall-clock time), after `preRoll` pictures
// from before the recording's zero (which only prime the encoder).
void feed(ISOVideoWriter& writer, int count, int width, int height, int preRoll = 0)
{
    for (int i = -preRoll; i < count; ++i) {
        ASSERT_TRUE(test::waitUntil([&] { return writer.pendingCount() < writer.maxPendingFrames(); },
                                    std::chrono::seconds(30)));
        writer.append(VideoFrame{test::testPatternPicture(width, height, i, kFps), kZero + i / kFps});
    }
}

bool skipWithoutTools()
{
    return !test::haveTool(QStringLiteral("ffprobe")) || !test::haveTool(QStringLiteral("ffmpeg"));
}

struct MovieCase {
    const char* name;
    VideoCodecOption codec;
    int seconds;
    const char* tag;
    const char* pixelFormat;
};

void PrintTo(const MovieCase& c, std::ostream* out)
{
    *out << c.name;
}


class RealMovieTable : public ::testing::TestWithParam<MovieCase> {};

TEST_P(RealMovieTable, PassesTheOutsideChecks)
{
    if (skipWithoutTools())
        GTEST_SKIP() << "ffprobe or ffmpeg missing";
    const MovieCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Cam1_Test Source 1.mov"));
    const auto startDate = Clock::now();
    const int frames = c.seconds * int(kFps);
    {
        ISOVideoWriter writer(QStringLiteral("Test Source 1"), path, settingsFor(c.codec), kZero, startDate, kFps);
        feed(writer, frames, 640, 360, 20);
        ASSERT_TRUE(finish(writer));
        ASSERT_FALSE(writer.failed()) << qPrintable(writer.lastError()->description());
        EXPECT_EQ(writer.appendedFrames(), frames);
        EXPECT_EQ(writer.droppedFrames(), 0);
    }

    const auto probed = test::probe(path);
    ASSERT_TRUE(probed);
    const nlohmann::json* video = test::streamOf(*probed, "video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->value("codec_tag_string", ""), c.tag);
    EXPECT_EQ(video->value("pix_fmt", ""), c.pixelFormat);
    EXPECT_EQ(video->value("width", 0), 640);
    EXPECT_EQ(video->value("r_frame_rate", ""), "25/1");
    EXPECT_EQ(video->value("nb_frames", ""), std::to_string(frames)); // a plain movie's sample count
    EXPECT_EQ(video->value("nb_read_frames", ""), std::to_string(frames));
    EXPECT_EQ(std::stod(video->value("start_time", "-1")), 0.0);
    EXPECT_EQ(video->value("color_space", ""), "bt709");
    EXPECT_EQ(video->value("color_primaries", ""), "bt709");
    EXPECT_EQ(video->value("color_transfer", ""), "bt709");

    const nlohmann::json* timecode = test::streamOf(*probed, "data");
    ASSERT_TRUE(timecode) << "no timecode track";
    EXPECT_EQ(timecode->value("codec_tag_string", ""), "tmcd");
    EXPECT_EQ(timecode->value("tags", nlohmann::json::object()).value("timecode", ""),
              Timecode::string(Timecode::timeOfDayFrames(startDate, kFps), kFps));

    // The pictures before the zero primed the encoder but are not in the movie, which
    // begins with a key frame.
    const auto first = test::runTool(QStringLiteral("ffprobe"),
                                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                      QStringLiteral("v"), QStringLiteral("-show_entries"), QStringLiteral("packet=pts,flags"),
                                      QStringLiteral("-read_intervals"), QStringLiteral("%+#1"), QStringLiteral("-of"),
                                      QStringLiteral("csv=p=0"), path});
    ASSERT_TRUE(first && first->exitCode == 0);
    EXPECT_EQ(first->output.trimmed().left(3), QByteArray("0,K"));

    const auto errors = test::decodeErrors(path);
    ASSERT_TRUE(errors);
    EXPECT_EQ(*errors, QString());
}

INSTANTIATE_TEST_SUITE_P(Codecs, RealMovieTable,
                         ::testing::Values(MovieCase{"ProRes422", VideoCodecOption::proRes422, 10, "apcn", "yuv422p10le"},
                                           MovieCase{"H264", VideoCodecOption::h264, 10, "avc1", "yuv420p"},
                                           MovieCase{"HEVC", VideoCodecOption::hevc, 2, "hvc1", "yuv420p"}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// The pictures around the zero as a busy source delivers them: one just before it, the
// next just after it. The encoder was primed, yet the movie begins with a key frame of
// its own and every picture the writer counts decodes.
TEST(MovieStartTest, BeginsWithAKeyFrameWhenPrimingEndsCloseToTheZero)
{
    if (skipWithoutTools())
        GTEST_SKIP() << "ffprobe or ffmpeg missing";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Cam1_Test Source 1.mov"));
    std::vector<double> times;
    for (int i = -20; i < 0; ++i)
        times.push_back(i / kFps);
    times.push_back(-0.01);
    times.push_back(0.01);
    for (int i = 2; i < 60; ++i)
        times.push_back(i / kFps);
    int counted = 0;
    {
        ISOVideoWriter writer(QStringLiteral("Test Source 1"), path, settingsFor(VideoCodecOption::h264), kZero,
                              Clock::now(), kFps);
        for (const double t : times) {
            ASSERT_TRUE(test::waitUntil([&] { return writer.pendingCount() < writer.maxPendingFrames(); },
                                        std::chrono::seconds(30)));
            writer.append(VideoFrame{test::testPatternPicture(320, 180, int(std::lround(t * kFps)), kFps), kZero + t});
        }
        ASSERT_TRUE(finish(writer));
        ASSERT_FALSE(writer.failed());
        counted = writer.appendedFrames() + writer.duplicatedFrames();
    }
    EXPECT_EQ(counted, 60);

    const auto first = test::runTool(QStringLiteral("ffprobe"),
                                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                      QStringLiteral("v"), QStringLiteral("-show_entries"), QStringLiteral("packet=flags"),
                                      QStringLiteral("-read_intervals"), QStringLiteral("%+#1"), QStringLiteral("-of"),
                                      QStringLiteral("csv=p=0"), path});
    ASSERT_TRUE(first && first->exitCode == 0);
    EXPECT_TRUE(first->output.trimmed().startsWith("K")) << first->output.toStdString();
    const auto probed = test::probe(path);
    ASSERT_TRUE(probed);
    const nlohmann::json* video = test::streamOf(*probed, "video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->value("nb_read_frames", ""), std::to_string(counted));
}

TEST(ProgramMovieTest, PictureAndSoundStartTogetherOnTheFixedCanvas)
{
    if (skipWithoutTools())
        GTEST_SKIP() << "ffprobe or ffmpeg missing";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Program.mov"));
    constexpr double kRate = 48000.0;
    constexpr int kFrames = 100; // 4 s
    {
        ProgramWriter writer(path, settingsFor(VideoCodecOption::proRes422LT), kZero, Clock::now(), kRate, kFps,
                             MovieSize{640, 360});
        // The sound starts 0.3 s before the first picture (at slot 2) and runs 1 s past the last.
        double next = kZero - 0.3;
        const auto soundUntil = [&](double host) {
            while (next + 1024 / kRate <= host) {
                std::vector<float> block(2048);
                for (int i = 0; i < 1024; ++i) {
                    const float v = 0.25f * float(std::sin(2 * M_PI * 1000 * (next - kZero + i / kRate)));
                    block[std::size_t(i) * 2] = v;
                    block[std::size_t(i) * 2 + 1] = -v;
                }
                writer.appendAudio(std::move(block), 1024, next);
                next += 1024 / kRate;
            }
        };
        for (int i = 2; i < kFrames + 2; ++i) {
            ASSERT_TRUE(test::waitUntil([&] { return writer.pendingCount() < writer.maxPendingFrames(); },
                                        std::chrono::seconds(30)));
            soundUntil(kZero + i / kFps);
            writer.appendVideo(VideoFrame{test::testPatternPicture(320, 240, i, kFps), kZero + i / kFps});
        }
        soundUntil(kZero + (kFrames + 2) / kFps + 1.0);
        ASSERT_TRUE(finish(writer));
        ASSERT_FALSE(writer.failed());
        EXPECT_EQ(writer.firstFrameOffset(), std::optional<double>(0.08));
    }

    const auto probed = test::probe(path);
    ASSERT_TRUE(probed);
    const nlohmann::json* video = test::streamOf(*probed, "video");
    const nlohmann::json* audio = test::streamOf(*probed, "audio");
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->value("codec_tag_string", ""), "apcs");
    EXPECT_EQ(video->value("width", 0), 640);
    EXPECT_EQ(video->value("nb_read_frames", ""), std::to_string(kFrames));
    EXPECT_EQ(audio->value("codec_name", ""), "pcm_s24le");
    EXPECT_EQ(audio->value("sample_rate", ""), "48000");
    EXPECT_EQ(audio->value("channels", 0), 2);
    EXPECT_EQ(std::stod(audio->value("start_time", "-1")), 0.0);
    // The sound was trimmed to the first picture and then runs on past the last one.
    EXPECT_GE(std::stod(audio->value("duration", "0")), kFrames / kFps);
    EXPECT_TRUE(test::streamOf(*probed, "data")) << "no timecode track";
    const auto errors = test::decodeErrors(path);
    ASSERT_TRUE(errors);
    EXPECT_EQ(*errors, QString());
}

// A 4:3 red picture recorded at 720p lands pillarboxed in the middle, red in BT.709.
TEST(RealMovieTest, FitToAFixedSizeAndBT709Colours)
{
    if (skipWithoutTools())
        GTEST_SKIP() << "ffprobe or ffmpeg missing";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fit.mov"));
    {
        ISOVideoWriter writer(QStringLiteral("4:3"), path, settingsFor(VideoCodecOption::proRes422, RecordingQuality::ResolutionOption::hd720),
                              kZero, Clock::now(), kFps);
        writer.append(VideoFrame{test::solidBuffer(640, 480, 0xFFFF0000), kZero});
        ASSERT_TRUE(finish(writer));
        EXPECT_EQ(writer.outputSize(), (MovieSize{1280, 720}));
    }
    const auto run = test::runTool(QStringLiteral("ffmpeg"),
                                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                    QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
                                    QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"),
                                    QStringLiteral("-")});
    ASSERT_TRUE(run && run->exitCode == 0);
    ASSERT_EQ(run->output.size(), 1280 * 720 * 3);
    const auto pixel = [&](int x, int y) {
        const auto* p = reinterpret_cast<const unsigned char*>(run->output.constData()) + (y * 1280 + x) * 3;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(a[i] - b[i]) > 8)
                return false;
        return true;
    };
    // 640 × 480 fits into 960 × 720, centred: black from 0 to 159 and from 1120 on.
    EXPECT_TRUE(near(pixel(640, 360), {255, 0, 0}));
    EXPECT_TRUE(near(pixel(165, 10), {255, 0, 0}));
    EXPECT_TRUE(near(pixel(150, 360), {0, 0, 0}));
    EXPECT_TRUE(near(pixel(1130, 700), {0, 0, 0}));
}

// Pictures before the recording's zero only warm the encoder up: the movie's file is made
// at its first picture on or after the zero, so a writer stopped before it leaves no file,
// and a file that cannot be made fails the writer only then.
TEST(RealMovieTest, TheFileIsMadeAtTheFirstPictureFromTheZeroOn)
{
    QTemporaryDir dir;
    {
        const QString path = dir.filePath(QStringLiteral("Cam1_Early.mov"));
        ISOVideoWriter writer(QStringLiteral("Early"), path, settingsFor(VideoCodecOption::h264), kZero, Clock::now(), kFps);
        feed(writer, 0, 320, 180, 12);
        ASSERT_TRUE(test::waitUntil([&] { return writer.pendingCount() == 0; }, std::chrono::seconds(30)));
        EXPECT_TRUE(writer.outputSize()); // the encoder is set up …
        EXPECT_FALSE(QFileInfo::exists(path)); // … the file is not made
        ASSERT_TRUE(finish(writer));
        EXPECT_FALSE(writer.failed());
        EXPECT_EQ(writer.appendedFrames(), 0);
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    {
        const QString path = dir.filePath(QStringLiteral("missing/Cam2_Nowhere.mov"));
        ISOVideoWriter writer(QStringLiteral("Nowhere"), path, settingsFor(VideoCodecOption::h264), kZero, Clock::now(), kFps);
        feed(writer, 0, 320, 180, 5);
        ASSERT_TRUE(test::waitUntil([&] { return writer.pendingCount() == 0; }, std::chrono::seconds(30)));
        EXPECT_FALSE(writer.failed());
        writer.append(VideoFrame{test::testPatternPicture(320, 180, 0, kFps), kZero});
        ASSERT_TRUE(test::waitUntil([&] { return writer.failed(); }, std::chrono::seconds(30)));
        ASSERT_TRUE(writer.lastError());
        EXPECT_TRUE(writer.lastError()->description().contains(QStringLiteral("No such file or directory")))
            << qPrintable(writer.lastError()->description());
        ASSERT_TRUE(finish(writer));
        EXPECT_EQ(writer.appendedFrames(), 0);
    }
}

// A full disk: the writer fails with the system's reason, finishes, and nothing throws.
TEST(RealMovieTest, AWriterOnAFullDiskFailsCleanly)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "/dev/full missing";
    ISOVideoWriter writer(QStringLiteral("Full"), QStringLiteral("/dev/full"), settingsFor(VideoCodecOption::proRes422),
                          kZero, Clock::now(), kFps);
    feed(writer, 50, 640, 360);
    ASSERT_TRUE(finish(writer));
    EXPECT_TRUE(writer.failed());
    ASSERT_TRUE(writer.lastError());
    EXPECT_TRUE(writer.lastError()->description().contains(QStringLiteral("No space left on device")))
        << qPrintable(writer.lastError()->description());
}

// The real sink with fragments of one second instead of five, so that a short test
// movie has several.
class ShortFragmentSink final : public MovieSink {
public:
    std::optional<StartFailure> start(const MovieSinkSettings& settings) override
    {
        MovieSinkSettings shorter = settings;
        shorter.fragmentSeconds = 1.0;
        return sink_.start(shorter);
    }
    Status status() const override { return sink_.status(); }
    std::optional<Error> error() const override { return sink_.error(); }
    void startSession(std::int64_t slot) override { sink_.startSession(slot); }
    bool isReadyForVideo() const override { return sink_.isReadyForVideo(); }
    bool isReadyForAudio() const override { return sink_.isReadyForAudio(); }
    bool appendVideo(const MoviePicture& picture, std::int64_t slot) override { return sink_.appendVideo(picture, slot); }
    void prime(const MoviePicture& picture, std::int64_t slot) override { sink_.prime(picture, slot); }
    bool appendAudio(std::span<const float> samples, int frames, std::int64_t position) override
    {
        return sink_.appendAudio(samples, frames, position);
    }
    Status finish() override { return sink_.finish(); }
    std::int64_t picturesInFile() const override { return sink_.picturesInFile(); }

private:
    FFmpegMovieSink sink_;
};

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void setFileSizeLimit(rlim_t bytes)
{
    const rlimit limit{bytes, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// The disk fills up in the middle of a fragment (a file-size limit, in a child process):
// the writer fails with the system's reason, and the movie keeps exactly its whole
// fragments, which decode cleanly. The finishing step, given no room at all, leaves the
// file as it was; given room later, it makes the same pictures a plain movie with its
// timecode track.
TEST(RealMovieDeathTest, AFullDiskCostsOnlyTheTornFragment)
{
    if (skipWithoutTools())
        GTEST_SKIP() << "ffprobe or ffmpeg missing";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Cam1_Full.mov"));
    const QString report = dir.filePath(QStringLiteral("report.txt"));
    constexpr int kPictures = 150; // six fragments of 25
    const auto startDate = Clock::now();
    const auto recordIntoAFullDisk = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        setFileSizeLimit(1'500'000); // about halfway through the movie
        bool finishingLeftItAlone = false;
        MovieWriterBackend backend;
        backend.makeSink = [] { return std::make_unique<ShortFragmentSink>(); };
        backend.finishMovie = [&](const QString& movie, double fps, std::int64_t startFrames, UniqueDescriptor file) {
            const QByteArray before = fileBytes(movie);
            setFileSizeLimit(rlim_t(before.size())); // no room for a single new byte
            finishRecordedMovie(movie, fps, startFrames, std::move(file));
            finishingLeftItAlone = fileBytes(movie) == before;
            setFileSizeLimit(RLIM_INFINITY);
        };
        {
            ISOVideoWriter writer(QStringLiteral("Full"), path, settingsFor(VideoCodecOption::proRes422), kZero,
                                  startDate, kFps, backend);
            for (int i = 0; i < kPictures && !writer.failed(); ++i) {
                while (writer.pendingCount() >= writer.maxPendingFrames())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                writer.append(VideoFrame{test::testPatternPicture(320, 180, i, kFps), kZero + i / kFps});
            }
            std::promise<void> done;
            writer.finish([&done] { done.set_value(); });
            if (done.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready)
                std::exit(2);
            QFile out(report);
            if (!out.open(QIODevice::WriteOnly))
                std::exit(3);
            out.write(QByteArray::number(writer.failed()) + ' ' + QByteArray::number(writer.appendedFrames()) + ' '
                      + QByteArray::number(finishingLeftItAlone) + '\n'
                      + (writer.lastError() ? writer.lastError()->description().toUtf8() : QByteArray()));
        }
        std::exit(0);
    };
    EXPECT_EXIT(recordIntoAFullDisk(), ::testing::ExitedWithCode(0), "");

    const QList<QByteArray> lines = fileBytes(report).split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QList<QByteArray> figures = lines[0].split(' ');
    ASSERT_EQ(figures.size(), 3);
    EXPECT_EQ(figures[0], "1") << "the writer failed";
    EXPECT_TRUE(lines[1].contains("File too large")) << lines[1].constData();
    const int kept = figures[1].toInt();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, kPictures);
    EXPECT_EQ(kept % 25, 0) << kept << " pictures are not whole fragments";
    EXPECT_EQ(figures[2], "1") << "the finishing step changed a movie it had no room for";

    const auto fragmented = test::probe(path);
    ASSERT_TRUE(fragmented) << "the movie does not open";
    const nlohmann::json* video = test::streamOf(*fragmented, "video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->value("nb_read_frames", ""), std::to_string(kept));
    EXPECT_FALSE(test::streamOf(*fragmented, "data")) << "no room for a timecode track";
    const auto tornErrors = test::decodeErrors(path);
    ASSERT_TRUE(tornErrors);
    EXPECT_TRUE(tornErrors->isEmpty()) << tornErrors->toStdString();

    finishRecordedMovie(path, kFps, Timecode::timeOfDayFrames(startDate, kFps));
    const auto plain = test::probe(path);
    ASSERT_TRUE(plain);
    video = test::streamOf(*plain, "video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->value("nb_frames", ""), std::to_string(kept)); // a plain movie's sample count
    EXPECT_EQ(video->value("nb_read_frames", ""), std::to_string(kept));
    EXPECT_TRUE(test::streamOf(*plain, "data")) << "no timecode track";
    const auto plainErrors = test::decodeErrors(path);
    ASSERT_TRUE(plainErrors);
    EXPECT_TRUE(plainErrors->isEmpty()) << plainErrors->toStdString();
}

} // namespace
} // namespace kb

namespace kb {
namespace {

// A recording process killed with SIGKILL 7 s in leaves movies that decode at least the
// first 5-second fragment, and a WAV file whose header is at most a second behind. "7 s
// in" counts written pictures, not the wall clock, so a loaded machine gives the same test.
// A recording that ends with every descriptor in use (a crowd of network clients, a
// leak elsewhere) still ends with a finished movie: the writer holds the descriptor it
// is finished through from its first picture on.
TEST(RealMovieDeathTest, FinishingNeedsNoFreeDescriptor)
{
    if (skipWithoutTools())
        GTEST_SKIP() << "ffprobe or ffmpeg missing";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Cam1_Busy.mov"));
    const QString report = dir.filePath(QStringLiteral("report.txt"));
    const auto finishWithoutFreeDescriptors = [&] {
        bool noneFree = false;
        MovieWriterBackend backend = MovieWriterBackend::ffmpeg();
        backend.finishMovie = [&](const QString& movie, double fps, std::int64_t startFrames, UniqueDescriptor file) {
            // Every descriptor number below the limit is taken: nothing new can be opened.
            rlimit limit {};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            const rlimit saved = limit;
            const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            ::close(lowestFree);
            limit.rlim_cur = rlim_t(lowestFree);
            ::setrlimit(RLIMIT_NOFILE, &limit);
            const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            noneFree = probe < 0 && errno == EMFILE;
            if (probe >= 0)
                ::close(probe);
            finishRecordedMovie(movie, fps, startFrames, std::move(file));
            ::setrlimit(RLIMIT_NOFILE, &saved);
        };
        {
            ISOVideoWriter writer(QStringLiteral("Busy"), path, settingsFor(VideoCodecOption::h264), kZero,
                                  Clock::now(), kFps, backend);
            feed(writer, 60, 320, 180);
            if (!finish(writer))
                std::exit(2);
        }
        QFile out(report);
        if (!out.open(QIODevice::WriteOnly))
            std::exit(3);
        out.write(QByteArray::number(noneFree));
        out.close();
        std::exit(0);
    };
    EXPECT_EXIT(finishWithoutFreeDescriptors(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(fileBytes(report), "1") << "descriptors were left free";

    const auto probed = test::probe(path);
    ASSERT_TRUE(probed) << "the movie does not open";
    const nlohmann::json* video = test::streamOf(*probed, "video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->value("nb_frames", ""), "60") << "not made a plain movie";
    EXPECT_TRUE(test::streamOf(*probed, "data")) << "no timecode track";
}

TEST(KilledRecordingTest, LeavesPlayableMoviesAndAReadableWav)
{
    if (skipWithoutTools() || !test::haveTool(QStringLiteral("soxi")))
        GTEST_SKIP() << "ffprobe, ffmpeg or soxi missing";
    QTemporaryDir dir;
    QProcess helper;
    helper.start(QStringLiteral(KB_RECORDING_KILL_HELPER), {dir.path()});
    ASSERT_TRUE(helper.waitForStarted());
    ASSERT_TRUE(helper.waitForReadyRead(10'000)) << helper.readAllStandardError().constData();
    ASSERT_EQ(helper.readLine().trimmed(), QByteArray("recording"));
    const int sevenSeconds = 7 * int(kFps);
    bool reached = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    // A loaded machine can keep the helper quiet for more than a second: wait for the
    // deadline or the helper's end, never for one silent second.
    while (!reached && std::chrono::steady_clock::now() < deadline && helper.state() == QProcess::Running) {
        helper.waitForReadyRead(1000);
        while (helper.canReadLine()) {
            int iso = 0;
            int program = 0;
            if (std::sscanf(helper.readLine().constData(), "written %d %d", &iso, &program) == 2)
                reached = reached || (iso >= sevenSeconds && program >= sevenSeconds);
        }
    }
    helper.kill(); // SIGKILL
    ASSERT_TRUE(reached) << "the helper did not write 7 s of pictures within 90 s";
    ASSERT_TRUE(helper.waitForFinished(10'000));
    ASSERT_EQ(helper.exitStatus(), QProcess::CrashExit);

    for (const char* name : {"Cam1_Cam.mov", "Program.mov"}) {
        SCOPED_TRACE(name);
        const auto probed = test::probe(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(probed);
        const nlohmann::json* video = test::streamOf(*probed, "video");
        ASSERT_TRUE(video);
        EXPECT_GE(std::stoi(video->value("nb_read_frames", "0")), 5 * int(kFps));
    }
    const auto program = test::probe(dir.filePath(QStringLiteral("Program.mov")));
    ASSERT_TRUE(program);
    const nlohmann::json* sound = test::streamOf(*program, "audio");
    ASSERT_TRUE(sound);
    EXPECT_GE(std::stod(sound->value("duration", "0")), 5.0);

    const auto soxi = test::runTool(QStringLiteral("soxi"), {QStringLiteral("-D"), dir.filePath(QStringLiteral("Audio_1_Voice.wav"))});
    ASSERT_TRUE(soxi);
    ASSERT_EQ(soxi->exitCode, 0) << soxi->errors.constData();
    EXPECT_GE(soxi->output.trimmed().toDouble(), 5.0);
}

} // namespace
} // namespace kb
