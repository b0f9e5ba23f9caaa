// A whole recording through the real parts: two test-pattern sources through the router,
// the audio engine on a virtual device with three tracks, real movie and WAV writers,
// a sync slate, a marker and a cut; then the folder and its files as ffprobe, ffmpeg and
// soxi see them: the slate's flash and tone at the same time in every file, also when
// the recorder's sound begins after the program's first picture. Skipped when those
// tools are missing.

#include "MovieTools.h"
#include "RecordingTestSupport.h"
#include "app/sources/ManagedVideoSource.h"
#include "app/sources/VideoRouter.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/video/TestPatternSource.h"
#include "platform/HostClock.h"
#include "platform/UserDefaults.h"
#include "platform/audio/virtual/VirtualAudioSystem.h"
#include "recording/DiskSpaceMonitor.h"
#include "recording/RecordingCoordinator.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace kb {
namespace {

using namespace std::chrono_literals;

constexpr double kFPS = 25;
constexpr double kRate = 48000;

QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Runs a tool with arguments (no shell); its standard output, or none when it failed.
std::optional<QString> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// One ffprobe value of the first stream of a kind ("v:0", "a:0").
QString probe(const QString& ffprobe, const std::filesystem::path& file, const QString& stream, const QString& entry)
{
    const auto out = run(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), stream,
                                   QStringLiteral("-show_entries"), QStringLiteral("stream=") + entry,
                                   QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"),
                                   QString::fromStdString(file.string())});
    return out ? out->trimmed() : QString();
}

AudioTrackPreset preset(const QString& name, const QString& uid, std::int64_t channel, std::int64_t channels)
{
    AudioTrackPreset p;
    p.name = name;
    p.input = AudioInputSelection{uid, channel};
    p.isArmed = true;
    p.channelCount = channels;
    return p;
}

struct SoundStart {
    const char* name;
    // How long after the recording's zero the recorder's sound begins: the audio hand-off
    // reaches the engine that late, so the program's first picture comes before any sound.
    std::chrono::milliseconds handOffAfterZero;
};

void PrintTo(const SoundStart& c, std::ostream* out)
{
    *out << c.name;
}

class RecordingEndToEndTest : public ::testing::TestWithParam<SoundStart> {};

TEST_P(RecordingEndToEndTest, TwoPatternsThreeTracksSlateAndMarker)
{
    const SoundStart& soundStart = GetParam();
    const QString ffmpeg = tool("ffmpeg");
    const QString ffprobe = tool("ffprobe");
    const QString soxi = tool("soxi");
    if (ffmpeg.isEmpty() || ffprobe.isEmpty() || soxi.isEmpty())
        GTEST_SKIP() << "ffmpeg, ffprobe or soxi is missing";

    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    auto studio = std::make_shared<VirtualAudioSystem>(parseVirtualDevices(QStringLiteral("Studio:4~silence")).value());
    AudioSystem::ScopedOverride installed(studio);
    const QString uid = VirtualAudioSystem::uidForName(QStringLiteral("Studio"));
    defaults.setData(QStringLiteral("audioTrackPreset"),
                     AudioTrackPreset::encodeList({preset(QStringLiteral("Host mic"), uid, 0, 1),
                                                   preset(QStringLiteral("Guest mic"), uid, 1, 1),
                                                   preset(QStringLiteral("Room"), uid, 2, 2)}));
    AudioCaptureEngine engine(&defaults);
    engine.start();
    ASSERT_TRUE(engine.isRunning()) << qPrintable(engine.errorMessageText());
    ASSERT_EQ(engine.tracks().size(), 3u);

    RecordingCoordinator::Options options;
    options.defaults = &defaults;
    auto recorder = RecordingCoordinator::create(options);
    auto router = std::make_shared<VideoRouter>();
    router->setRecorder(recorder);
    std::vector<std::shared_ptr<ManagedVideoSource>> sources;
    for (int n = 1; n <= 2; ++n) {
        auto managed = ManagedVideoSource::create(std::make_shared<TestPatternSource>(n, 640, 360, kFPS));
        router->registerSource(managed->id(), managed->frameStore());
        managed->setRouter(router);
        managed->start();
        sources.push_back(managed);
    }
    router->setProgramSourceID(sources[0]->id());
    ASSERT_TRUE(test::waitUntil([&] { return sources[0]->frameStore()->latest() && sources[1]->frameStore()->latest(); }));

    DiskSpaceMonitor disk;
    VideoEncodingSettings encoding;
    encoding.codec = VideoCodecOption::h264;
    std::vector<SourceDescriptor> descriptors;
    for (const auto& s : sources)
        descriptors.push_back({s->id(), s->name(), s->source()->nominalFPS()});
    const QString root = dir.filePath(QStringLiteral("Kestrelbloom"));
    RecordingAudioInput audio = RecordingAudioInput::fromEngine(engine);
    std::shared_ptr<AudioRecordingSink> handOff;
    const auto install = audio.installSink;
    if (soundStart.handOffAfterZero.count() > 0)
        audio.installSink = [&handOff](std::shared_ptr<AudioRecordingSink> sink) { handOff = std::move(sink); };
    ASSERT_FALSE(recorder->start(QStringLiteral("End to end"), root, encoding, descriptors, audio, disk, std::nullopt));
    recorder->logCut(sources[0]->name(), QStringLiteral("cut"), std::nullopt, sources[0]->id());
    const double zero = HostClock::now() + 1.0; // within a few ms of the recorder's zero
    const auto pass = [](std::chrono::milliseconds time) { test::waitUntil([] { return false; }, time); };

    if (handOff) {
        pass(1000ms + soundStart.handOffAfterZero);
        install(handOff);
        pass(1000ms - soundStart.handOffAfterZero);
    } else {
        pass(2000ms);
    }
    const auto slate = recorder->insertSyncMarker();
    ASSERT_TRUE(slate);
    router->flashAtHostTime(*slate, 0.5 / recorder->timelineFPS());
    recorder->addMarker(MarkerDefinition::defaults().front());
    pass(1500ms);
    router->setProgramSourceID(sources[1]->id());
    recorder->logCut(sources[1]->name(), QStringLiteral("cut"), std::nullopt, sources[1]->id());
    while (HostClock::now() < zero + 5.0)
        pass(100ms);
    EXPECT_FALSE(recorder->hasWriterFailure());

    bool done = false;
    recorder->stop([&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 120s));
    for (const auto& s : sources)
        s->source()->stop();
    engine.stop();

    // Every file of the session.
    const std::filesystem::path folder = recorder->sessionFolderPath().toStdString();
    EXPECT_EQ(folder.parent_path().string(), root.toStdString());
    const auto record = test::readRecord(folder);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->videoTracks.size(), 2u);
    ASSERT_EQ(record->audioTracks.size(), 3u);
    ASSERT_TRUE(record->programTrack);
    ASSERT_EQ(record->syncMarkers.size(), 1u);
    ASSERT_EQ(record->markers.size(), 1u);
    EXPECT_EQ(record->switchEvents.size(), 2u);
    const double syncOffset = record->syncMarkers[0];
    EXPECT_NEAR(*slate - record->recordStart.hostSeconds, syncOffset, 1e-9);
    const std::string stem = "End to end";
    for (const std::filesystem::path& relative :
         {std::filesystem::path("SESSION-INFO.txt"), std::filesystem::path("Markers/Markers.csv"),
          std::filesystem::path("Markers/Markers.edl"), std::filesystem::path("Project files") / (stem + " (Premiere).xml"),
          std::filesystem::path("Project files") / (stem + " (Resolve).xml"),
          std::filesystem::path("Project files") / (stem + " (Resolve SoMe 9-16).xml"),
          std::filesystem::path("Project files") / (stem + " (FinalCut).fcpxml")})
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / relative)) << relative;

    // Movies: H.264 at the sources' size, on the 25 fps grid, about five seconds long, and
    // a white picture at the slate in each.
    std::vector<SessionManifest::VideoTrack> movies = record->videoTracks;
    movies.push_back(*record->programTrack);
    for (const auto& movie : movies) {
        const auto path = folder / movie.fileName;
        ASSERT_TRUE(std::filesystem::is_regular_file(path)) << movie.fileName;
        EXPECT_EQ(movie.failed, std::optional(false)) << movie.fileName;
        EXPECT_EQ(probe(ffprobe, path, QStringLiteral("v:0"), QStringLiteral("codec_name")), QStringLiteral("h264"));
        EXPECT_EQ(probe(ffprobe, path, QStringLiteral("v:0"), QStringLiteral("width")), QStringLiteral("640"));
        EXPECT_EQ(probe(ffprobe, path, QStringLiteral("v:0"), QStringLiteral("r_frame_rate")), QStringLiteral("25/1"));
        // The movie's time 0 is its first picture, one whole frame long: nothing moved
        // the pictures early.
        const auto packets = test::firstVideoPackets(QString::fromStdString(path.string()), 2);
        ASSERT_TRUE(packets && !packets->empty()) << movie.fileName;
        EXPECT_NEAR(packets->front().pts, 0.0, 1e-6) << movie.fileName;
        EXPECT_NEAR(packets->front().duration, 1 / kFPS, 1e-6) << movie.fileName;
        const auto whites = test::whitePictureTimes(QString::fromStdString(path.string()));
        ASSERT_TRUE(whites && !whites->empty()) << movie.fileName;
        // The flash whitens the first picture a source stamps at or after the slate (less
        // half a frame); a pattern stamps each picture with its slot's time, also when
        // its tick runs late on a starved machine, so the flash is the slate's slot alone.
        EXPECT_EQ(whites->size(), 1u) << movie.fileName;
        const double at = whites->front() + movie.firstFrameOffsetSeconds.value_or(0);
        EXPECT_NEAR(at, syncOffset, 1e-3) << movie.fileName;
    }
    const auto programPath = folder / record->programTrack->fileName;
    EXPECT_EQ(probe(ffprobe, programPath, QStringLiteral("a:0"), QStringLiteral("channels")), QStringLiteral("2"));

    // WAV files: soxi agrees with the record, and the tone sits at one sample in all.
    std::optional<std::int64_t> toneSample;
    for (const auto& track : record->audioTracks) {
        const auto path = folder / track.fileName;
        const QString file = QString::fromStdString(path.string());
        EXPECT_EQ(run(soxi, {QStringLiteral("-r"), file}).value_or(QString()).trimmed(), QStringLiteral("48000"));
        EXPECT_EQ(run(soxi, {QStringLiteral("-b"), file}).value_or(QString()).trimmed(), QStringLiteral("24"));
        EXPECT_EQ(run(soxi, {QStringLiteral("-c"), file}).value_or(QString()).trimmed(),
                  QString::number(track.channelCount.value_or(1)));
        const double seconds = run(soxi, {QStringLiteral("-D"), file}).value_or(QString()).toDouble();
        EXPECT_GT(seconds, 4.5) << track.fileName;
        const auto wav = test::readWav(path);
        ASSERT_TRUE(wav);
        EXPECT_TRUE(wav->timeReference);
        for (const auto& channel : wav->samples) {
            const std::int64_t first = test::firstAbove(channel, 0.01f);
            ASSERT_GE(first, 0) << track.fileName;
            const double at = static_cast<double>(first) / kRate + track.firstSampleOffsetSeconds.value_or(0);
            EXPECT_NEAR(at, syncOffset, 0.002) << track.fileName;
            if (!toneSample)
                toneSample = first;
            EXPECT_EQ(first, *toneSample) << track.fileName;
        }
    }

    // The program's sound starts at its first picture (silence until the recorder's sound
    // began) and carries the tone at the WAV files' time, to the sample.
    ASSERT_TRUE(toneSample);
    const double wavToneAt = double(*toneSample) / kRate + record->audioTracks[0].firstSampleOffsetSeconds.value_or(0);
    const auto programSound = test::decodedSound(QString::fromStdString(programPath.string()));
    ASSERT_TRUE(programSound);
    std::vector<float> left(programSound->size() / 2);
    for (std::size_t k = 0; k < left.size(); ++k)
        left[k] = (*programSound)[2 * k];
    const std::int64_t programTone = test::firstAbove(left, 0.01f);
    ASSERT_GE(programTone, 0);
    const double programToneAt = double(programTone) / kRate + record->programTrack->firstFrameOffsetSeconds.value_or(0);
    EXPECT_NEAR(programToneAt, wavToneAt, 1.0 / kRate + 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Sound, RecordingEndToEndTest,
                         ::testing::Values(SoundStart{"FromTheStart", 0ms}, SoundStart{"AfterTheFirstPicture", 300ms}),
                         [](const ::testing::TestParamInfo<SoundStart>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kb
