// The FFmpeg media player under the session player, on sessions that the built program's
// recording check records in H.264 and in ProRes 422: pictures at the movie's rate, the
// sound on the virtual output, an exact seek compared with what ffmpeg decodes, and the
// end. Then movies it cannot play, and short movies without sound or without an output.
// Skipped without ffmpeg.

#include "../ui/ProgramRun.h"
#include "platform/HostClock.h"
#include "platform/audio/virtual/VirtualAudioSystem.h"
#include "playback/FFmpegMediaPlayer.h"
#include "playback/SessionPlayer.h"
#include "recording/LogCapture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

#include <cmath>
#include <limits>
#include <thread>

#include <sys/stat.h>

namespace kb {
namespace {

using namespace std::chrono_literals;

// Runs a tool (no shell); its standard output, or none when it failed.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// Records a session with the program's recording check in `codec`; its folder.
std::optional<QString> recordSession(test::ProgramRun& program, const QString& codec)
{
    QJsonObject settings;
    settings.insert(QStringLiteral("storagePath"), program.storagePath());
    settings.insert(QStringLiteral("onboardingShown"), true);
    settings.insert(QStringLiteral("controlAPIEnabled"), false);
    settings.insert(QStringLiteral("videoCodec"), codec);
    program.writeSettings(QJsonDocument(settings).toJson());
    program.start({QStringLiteral("--qc-optag"), QStringLiteral("8")});
    if (!program.finish(120s) || program.process.exitCode() != 0)
        return std::nullopt;
    const QStringList folders = program.sessionFolders();
    if (folders.size() != 1)
        return std::nullopt;
    return QDir(program.storagePath()).filePath(folders.front());
}

// `count` pictures ffmpeg decodes from `seconds` on, as tightly packed BGRA.
std::vector<QByteArray> ffmpegPictures(const QString& movie, double seconds, int count, int width, int height)
{
    const auto out = run(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"), QString::number(seconds),
                          QStringLiteral("-i"), movie, QStringLiteral("-frames:v"), QString::number(count),
                          QStringLiteral("-vf"), QStringLiteral("scale=in_color_matrix=bt709:in_range=tv,format=bgra"),
                          QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-")});
    std::vector<QByteArray> pictures;
    const qsizetype size = qsizetype(width) * height * 4;
    for (qsizetype at = 0; out && at + size <= out->size(); at += size)
        pictures.push_back(out->mid(at, size));
    return pictures;
}

// Pixels whose brightness differs by more than a fifth of the range between two
// same-sized BGRA pictures (rows of `stride` bytes). Brightness, being full resolution in
// the movie, does not depend on how the converter fills in the half-resolution colour,
// so only a picture's content tells two pictures apart: the pattern's square moves every
// frame.
int differingPixels(const std::uint8_t* a, std::size_t strideA, const std::uint8_t* b, std::size_t strideB, int width,
                    int height)
{
    const auto luma = [](const std::uint8_t* p) { return 0.0722 * p[0] + 0.7152 * p[1] + 0.2126 * p[2]; };
    int count = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            count += std::abs(luma(a + y * strideA + 4 * x) - luma(b + y * strideB + 4 * x)) > 51 ? 1 : 0;
    return count;
}

int differingPixels(const PixelBuffer& ours, const QByteArray& theirs)
{
    return differingPixels(ours.data(), ours.bytesPerRow(), reinterpret_cast<const std::uint8_t*>(theirs.constData()),
                           std::size_t(ours.width()) * 4, ours.width(), ours.height());
}

void pass(std::chrono::milliseconds time)
{
    test::waitUntil([] { return false; }, time);
}

class RecordedSessionTest : public testing::TestWithParam<const char*> {};

TEST_P(RecordedSessionTest, PlaysAtItsRateWithSoundSeeksExactlyAndStopsAtTheEnd)
{
    if (!test::haveTool(QStringLiteral("ffmpeg")) || !test::haveTool(QStringLiteral("ffprobe")))
        GTEST_SKIP() << "ffmpeg or ffprobe missing";
    test::ProgramRun program;
    const auto folder = recordSession(program, QString::fromLatin1(GetParam()));
    ASSERT_TRUE(folder) << program.log().toStdString();
    const QString movie = QDir(*folder).filePath(QStringLiteral("Program/Program.mov"));

    auto studio = std::make_shared<VirtualAudioSystem>();
    const QString output = VirtualAudioSystem::uidForName(QStringLiteral("Virtual Output"));
    FFmpegMediaPlayer* media = nullptr;
    SessionPlayer player([&](std::shared_ptr<FrameStore> store) {
        FFmpegMediaPlayer::Options options;
        options.audioSystem = studio;
        auto made = std::make_unique<FFmpegMediaPlayer>(std::move(store), options);
        media = made.get();
        return made;
    });
    player.load(*folder);
    ASSERT_TRUE(player.isActive()) << player.lastErrorText().toStdString();
    ASSERT_TRUE(media);
    // The container's length (about 7 s of pictures) replaces the record's.
    ASSERT_TRUE(test::waitUntil([&] { return media->duration().has_value(); }, 10s));
    EXPECT_TRUE(test::waitUntil([&] { return player.durationSeconds() == *media->duration(); }));
    const auto probed = run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
                                                        QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
                                                        QStringLiteral("-of"), QStringLiteral("csv=p=0"), movie});
    ASSERT_TRUE(probed);
    EXPECT_NEAR(player.durationSeconds(), probed->trimmed().toDouble(), 1e-3);
    EXPECT_GT(player.durationSeconds(), 6.0);
    ASSERT_TRUE(test::waitUntil([&] { return player.currentSeconds() > 0.3; }, 10s));
    EXPECT_TRUE(player.hasPlayer());

    // Two seconds of playing: the movie's 25 pictures a second, and its sound.
    const std::uint64_t shownBefore = media->shownPictures();
    const std::uint64_t droppedBefore = media->droppedPictures();
    const std::uint64_t renderedBefore = studio->renderedFrames(output);
    const double begin = HostClock::now();
    float loudest = 0;
    while (HostClock::now() < begin + 2.0) {
        for (const float sample : studio->lastRendered(output))
            loudest = std::max(loudest, std::abs(sample));
        pass(20ms);
    }
    const double elapsed = HostClock::now() - begin;
    // Pictures follow the sound's clock: never ahead of the movie's rate. How close a
    // starved machine keeps up is the playback benchmark's business.
    const auto shown = double(media->shownPictures() - shownBefore);
    const auto dropped = double(media->droppedPictures() - droppedBefore);
    EXPECT_GE(shown, 5);
    EXPECT_LE(shown + dropped, 25 * elapsed + 3) << "shown " << shown << ", dropped " << dropped;
    EXPECT_NEAR(double(studio->renderedFrames(output) - renderedBefore), 48000 * elapsed, 48000 * 0.1);
    EXPECT_GT(loudest, 0.05f);

    // Paused, then an exact seek: the picture at 5 s, as ffmpeg decodes it.
    player.togglePlay();
    const double seekAt = HostClock::now();
    player.seek(5.0);
    EXPECT_EQ(player.currentSeconds(), 5.0);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto latest = player.frameStore()->latest();
        return latest && latest->hostSeconds > seekAt;
    }, 10s));
    pass(200ms); // nothing later follows while paused
    const auto picture = player.frameStore()->latest()->pixelBuffer;
    const auto theirs = ffmpegPictures(movie, 4.92, 5, picture->width(), picture->height());
    ASSERT_EQ(theirs.size(), 5u);
    std::vector<int> differences;
    for (const QByteArray& other : theirs)
        differences.push_back(differingPixels(*picture, other));
    const auto best = std::min_element(differences.begin(), differences.end()) - differences.begin();
    if (differences[std::size_t(best)] >= 20) {
        // A movie recorded on a starved machine has holes and repeats; then the picture
        // must at least be one of those within 0.4 s of the seek.
        std::cerr << "No picture within a frame of 5 s matches; looking 0.4 s either side\n";
        int nearest = std::numeric_limits<int>::max();
        for (const QByteArray& other : ffmpegPictures(movie, 4.6, 20, picture->width(), picture->height()))
            nearest = std::min(nearest, differingPixels(*picture, other));
        EXPECT_LT(nearest, 20);
    } else {
        // Which of the five it is says something only when pictures 0.16 s apart differ
        // plainly: a recording made on a starved machine may repeat one picture there.
        const auto first = reinterpret_cast<const std::uint8_t*>(theirs.front().constData());
        const auto last = reinterpret_cast<const std::uint8_t*>(theirs.back().constData());
        if (differingPixels(first, std::size_t(picture->width()) * 4, last, std::size_t(picture->width()) * 4,
                            picture->width(), picture->height())
            > 200)
            // (A repeated picture matches at several places: any of them within a frame will do.)
            EXPECT_LE(*std::min_element(differences.begin() + 1, differences.begin() + 4),
                      differences[std::size_t(best)])
                << "picture " << best << " of 4.92 s on";
        else
            std::cerr << "The recording repeats one picture around 5 s; the seek's frame is not judged\n";
    }
    EXPECT_EQ(player.currentSeconds(), 5.0);

    // To the end: the position stops there and playing stops.
    player.seek(6.0);
    player.togglePlay();
    ASSERT_TRUE(test::waitUntil([&] { return !player.isPlaying(); }, 10s));
    EXPECT_DOUBLE_EQ(player.currentSeconds(), player.durationSeconds());
    pass(300ms);
    EXPECT_DOUBLE_EQ(player.currentSeconds(), player.durationSeconds());
    EXPECT_TRUE(player.isActive());
}

INSTANTIATE_TEST_SUITE_P(Codecs, RecordedSessionTest, testing::Values("H.264", "ProRes 422"),
                         [](const testing::TestParamInfo<const char*>& codec) { return codec.param[0] == 'H' ? std::string("H264") : std::string("ProRes"); });

// A one-second 320 × 180 H.264 movie of ffmpeg's test source at 25 fps, with a sine as its
// sound when asked.
QString testMovie(const QTemporaryDir& dir, const QString& name, bool withSound)
{
    const QString path = dir.filePath(name);
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                          QStringLiteral("-i"), QStringLiteral("testsrc=size=320x180:rate=25:duration=1")};
    if (withSound)
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("sine=frequency=440:duration=1") << QStringLiteral("-c:a")
                  << QStringLiteral("pcm_s24le");
    arguments << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-pix_fmt")
              << QStringLiteral("yuv420p") << QStringLiteral("-f") << QStringLiteral("mov") << path;
    return run(QStringLiteral("ffmpeg"), arguments) ? path : QString();
}

struct Played {
    bool ended = false;
    std::optional<QString> failure;
    std::optional<double> duration;
};

MediaPlayer::Events eventsInto(Played& played)
{
    MediaPlayer::Events events;
    events.durationKnown = [&](double seconds) { played.duration = seconds; };
    events.playedToEnd = [&] { played.ended = true; };
    events.failed = [&](const QString& reason) { played.failure = reason; };
    return events;
}

TEST(FFmpegMediaPlayerTest, MoviesItCannotPlayAreReportedAndShowNothing)
{
    if (!test::haveTool(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffmpeg missing";
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("garbage.mov"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100'000, '\x5a'));
    file.close();
    const QString fifo = dir.filePath(QStringLiteral("fifo.mov"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.mov"));
    QDir().mkpath(folder);
    // A movie whose pictures name a codec nobody decodes.
    const QString unknown = testMovie(dir, QStringLiteral("unknown.mov"), true);
    ASSERT_FALSE(unknown.isEmpty());
    QFile patch(unknown);
    ASSERT_TRUE(patch.open(QIODevice::ReadWrite));
    QByteArray bytes = patch.readAll();
    bytes.replace("avc1", "kbzz");
    patch.seek(0);
    patch.write(bytes);
    patch.close();

    for (const QString& path : {garbage, fifo, folder, unknown, dir.filePath(QStringLiteral("missing.mov"))}) {
        SCOPED_TRACE(path.toStdString());
        test::LogCapture log;
        auto store = std::make_shared<FrameStore>();
        FFmpegMediaPlayer::Options options;
        options.audioSystem = std::make_shared<VirtualAudioSystem>();
        FFmpegMediaPlayer player(store, options);
        Played played;
        player.open(path.toStdString(), eventsInto(played));
        player.play();
        ASSERT_TRUE(test::waitUntil([&] { return played.failure.has_value(); }, 10s));
        EXPECT_FALSE(played.failure->isEmpty());
        EXPECT_EQ(log.count(QStringLiteral("Afspilning: filmen kan ikke afspilles")), 1);
        pass(100ms);
        EXPECT_FALSE(store->latest());
        EXPECT_EQ(player.position(), 0);
    }
}

TEST(FFmpegMediaPlayerTest, MoviesWithoutSoundOrWithoutAnOutputPlayToTheirEnd)
{
    if (!test::haveTool(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffmpeg missing";
    QTemporaryDir dir;
    const QString silent = testMovie(dir, QStringLiteral("silent.mov"), false);
    const QString sounding = testMovie(dir, QStringLiteral("sounding.mov"), true);
    ASSERT_FALSE(silent.isEmpty());
    ASSERT_FALSE(sounding.isEmpty());
    const auto inputOnly = parseVirtualDevices(QStringLiteral("Mic:2")).value();
    struct Case {
        QString movie;
        std::vector<VirtualDeviceSetup> devices;
    };
    for (const Case& c : {Case{silent, defaultVirtualDevices()}, Case{sounding, inputOnly}, Case{silent, inputOnly}}) {
        SCOPED_TRACE(c.movie.toStdString() + (c.devices.size() == 1 ? " without output" : " with output"));
        auto store = std::make_shared<FrameStore>();
        FFmpegMediaPlayer::Options options;
        options.audioSystem = std::make_shared<VirtualAudioSystem>(c.devices);
        FFmpegMediaPlayer player(store, options);
        Played played;
        player.open(c.movie.toStdString(), eventsInto(played));
        player.play();
        ASSERT_TRUE(test::waitUntil([&] { return played.ended; }, 10s));
        ASSERT_TRUE(played.duration);
        EXPECT_NEAR(*played.duration, 1.0, 0.05);
        EXPECT_DOUBLE_EQ(player.position(), *played.duration);
        EXPECT_FALSE(played.failure);
        EXPECT_GE(player.shownPictures(), 20u);
        ASSERT_TRUE(store->latest());
        EXPECT_EQ(store->latest()->pixelBuffer->width(), 320);
    }
}

} // namespace
} // namespace kb
