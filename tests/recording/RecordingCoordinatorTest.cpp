/*
 * Drives the recorder through whole sessions without devices: the rig sets the host and wall
 * clocks, plays the audio engine by calling the sink the recorder installs, and puts fake movie
 * sinks behind the movie writers, while WAV files and session records are real files on disk. A
 * typical test starts, moves the clock, feeds pictures and sound, stops, waits for the completion
 * and reads the folder back. The recording's zero lies one second after the start, and offsets
 * count from there. Writers work in the background, so tests wait for a visible effect before they
 * rely on it.
 */
#include "recording/RecordingCoordinator.h"

#include "FakeMovieSink.h"
#include "LogCapture.h"
#include "RecordingTestSupport.h"
#include "platform/HostClock.h"
#include "platform/UserDefaults.h"
#include "recording/DiskSpaceMonitor.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace kb {
namespace {

using test::FakeMovieSink;
using namespace std::chrono_literals;
using SysClock = std::chrono::system_clock;

// Local time is UTC in these tests, so the time-of-day figures are fixed.
const bool kUtc = [] {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The value itself is not used. Initialising the constant runs the lambda while the program
    // loads, before a test can ask for local time.
    return true;
}();

constexpr double kHostAtStart = 1000.0; // host clock when start() runs; the zero is 1001
constexpr double kZero = kHostAtStart + 1.0;
constexpr double kRate = 48000;

// 2024-05-01 09:59:59.5 UTC: the zero falls at 10:00:00.5.
SysClock::time_point wallAtStart()
{
    return SysClock::time_point(std::chrono::seconds(1714557599)) + 500ms;
}

// Each call makes a new id, so two sources with the same name stay two sources. Without a frame
// rate the source stands for one whose rate is not known.
SourceDescriptor source(const QString& name, std::optional<double> fps = 25.0)
{
    return {QUuid::createUuid(), name, fps};
}

// The input is the first channel the track reads; a stereo track takes the next one too. No value
// means the track's device is not there.
RecordingAudioInput::Track track(const QString& name, std::optional<std::int64_t> input, std::int64_t channels = 1,
                                 bool armed = true)
{
    return {name, armed, channels, input};
}

// One recorder with its surroundings under the test's control. The recorder is declared last, so
// it is destroyed first, while the clocks, settings and disk monitor it was given still exist.
// Tests may change the audio layout until they call start.
struct Rig {
    // The tweak runs after the defaults are filled in and before the recorder is made, so it can
    // replace any of them, the movie backend included.
    explicit Rig(std::function<void(RecordingCoordinator::Options&)> tweak = {})
    {
        RecordingCoordinator::Options options;
        options.movieBackend = FakeMovieSink::backend(log, controls);
        options.wallClock = [this] { return wall.load(); };
        options.defaults = &defaults;
        options.statsInterval = 20ms;
        if (tweak)
            tweak(options);
        recorder = RecordingCoordinator::create(std::move(options));
        audio.sampleRate = kRate;
        audio.inputChannelCount = 4;
        // Stands in for the audio engine: the sink the recorder installs at start is kept here,
        // and feed hands it buffers.
        audio.installSink = [this](std::shared_ptr<AudioRecordingSink> s) { sink = std::move(s); };
    }
    // A failed ASSERT leaves a test early, perhaps in mid-recording. The stop here lets the files
    // be closed before the temporary folder goes.
    ~Rig()
    {
        if (recorder && recorder->isRecording())
            stopAndWait();
    }

    // Returns no value on success, which is why the tests write ASSERT_FALSE around it.
    std::optional<Error> start(const std::vector<SourceDescriptor>& sources, const QString& name = QStringLiteral("Show"))
    {
        VideoEncodingSettings encoding;
        encoding.codec = VideoCodecOption::h264;
        return recorder->start(name, root(), encoding, sources, audio, disk, std::nullopt);
    }

    // The stop finishes in the background; the final record and the WAV files are complete only
    // when its completion has run. Returns false if that takes more than 20 seconds.
    bool stopAndWait()
    {
        bool done = false;
        recorder->stop([&] { done = true; });
        return test::waitUntil([&] { return done; }, 20s);
    }

    // The rig does not create this folder, so a test can tell from its absence that the recorder
    // made nothing.
    QString root() const { return dir.filePath(QStringLiteral("Sessions")); }
    // Comes from the recorder and changes with the next start; a test that starts twice has to
    // keep the first path itself.
    std::filesystem::path folder() const { return recorder->sessionFolderPath().toStdString(); }

    // Hands the recorder one buffer that begins `offset` seconds after the zero, every
    // channel holding `level`.
    void feed(double offset, int frames = 1024, float level = 0.0f,
              std::shared_ptr<const AudioMixSnapshot> mix = std::make_shared<AudioMixSnapshot>())
    {
        // The width follows the declared input count, so a test that changes the count must do so
        // before it starts and feeds.
        const int channels = static_cast<int>(audio.inputChannelCount);
        std::vector<std::vector<float>> data(static_cast<std::size_t>(channels),
                                             std::vector<float>(static_cast<std::size_t>(frames), level));
        std::vector<const float*> pointers;
        for (auto& c : data)
            pointers.push_back(c.data());
        // The samples belong to this call and are freed when it returns. The stamp is host time:
        // offset 0.02 becomes 1001.02.
        AudioInputBuffer buffer{pointers.data(), channels, frames, kRate, kZero + offset};
        // Fails if no start has installed a sink. ASSERT leaves only this function, so the test
        // itself goes on.
        ASSERT_TRUE(sink);
        sink->engineDidCaptureAudio(buffer, mix);
    }

    QTemporaryDir dir;
    // Kept inside the temporary folder, away from the user's own settings. It needs the folder's
    // path, so it has to be declared after it.
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    // Atomic, as a test moves the clock while the recorder may be reading it on another thread.
    std::atomic<double> now{kHostAtStart};
    // Reads the value above, so it is declared after it and goes before it.
    HostClock::ScopedOverride clock{[this] { return now.load(); }};
    std::atomic<SysClock::time_point> wall{wallAtStart()};
    std::shared_ptr<FakeMovieSink::Log> log = std::make_shared<FakeMovieSink::Log>();
    // Shared with the sinks, so a test can make them fail after the recorder has been built.
    std::shared_ptr<FakeMovieSink::Controls> controls = std::make_shared<FakeMovieSink::Controls>();
    // Reports a constant 500 GB free, so the real disk has no influence on a test.
    DiskSpaceMonitor disk{[](const QString&) { return std::optional<std::int64_t>(500'000'000'000); }, nullptr};
    RecordingAudioInput audio;
    // A share of its own: the hand-off can outlive the recorder, as the last test needs.
    std::shared_ptr<AudioRecordingSink> sink;
    std::shared_ptr<RecordingCoordinator> recorder;
};

TEST(RecordingCoordinatorTest, StartLaysOutTheFolderWritersAndFirstRecord)
{
    Rig rig;
    // With four inputs, two of these five tracks can be recorded. Mic 2 is not armed, Too wide
    // would need inputs 3 and 4 where 3 is the last, and Missing has no input.
    rig.audio.tracks = {track("Mic 1", 0), track("Mic 2", 1, 1, false), track("Stereo", 2, 2),
                        track("Too wide", 3, 2), track("Missing", std::nullopt)};
    const std::vector<SourceDescriptor> sources{source("Host"), source("Guest", std::nullopt), source("Guest", 50.0)};
    ASSERT_FALSE(rig.start(sources, QStringLiteral("My Show: Ep 1/2")));

    const auto folder = rig.folder();
    // The space, colon and slash each become a hyphen, so a colon followed by a space gives two.
    // The time is that of the start, 09:59, not of the zero at 10:00.
    EXPECT_EQ(folder.filename().string(), "My-Show--Ep-1-2_2024-05-01T0959");
    for (const char* sub : {"Video ISO", "Program", "Audio ISO"})
        EXPECT_TRUE(std::filesystem::is_directory(folder / sub)) << sub;
    EXPECT_TRUE(std::filesystem::exists(folder / "Audio ISO/Audio_1_Mic-1.wav"));
    // Files are numbered by what is recorded, not by the track list: Stereo is third in the list
    // but gets number 2.
    EXPECT_TRUE(std::filesystem::exists(folder / "Audio ISO/Audio_2_Stereo.wav"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "Audio ISO"), {}), 2);

    const auto record = test::readRecord(folder);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->videoTracks.size(), 3u);
    EXPECT_EQ(record->videoTracks[0].fileName, "Video ISO/Cam1_Host.mov");
    EXPECT_EQ(record->videoTracks[1].fileName, "Video ISO/Cam2_Guest.mov");
    // The running number keeps the two sources named Guest from sharing a file.
    EXPECT_EQ(record->videoTracks[2].fileName, "Video ISO/Cam3_Guest.mov");
    EXPECT_EQ(record->videoTracks[2].sourceName, "Guest");
    // Statistics are absent from the first record; the final one fills them in.
    EXPECT_FALSE(record->videoTracks[0].appendedFrames);
    ASSERT_EQ(record->audioTracks.size(), 2u);
    EXPECT_EQ(record->audioTracks[0].channelIndex, 0);
    EXPECT_EQ(record->audioTracks[0].channelName, "Mic 1");
    // A mono track leaves its channel count out, while a stereo track states it.
    EXPECT_FALSE(record->audioTracks[0].channelCount);
    EXPECT_EQ(record->audioTracks[1].channelIndex, 2);
    EXPECT_EQ(record->audioTracks[1].channelCount, std::optional<std::int64_t>(2));
    EXPECT_EQ(record->audioTracks[1].fileName, "Audio ISO/Audio_2_Stereo.wav");
    ASSERT_TRUE(record->programTrack);
    EXPECT_EQ(record->programTrack->sourceName, "Program");
    EXPECT_EQ(record->programTrack->fileName, "Program/Program.mov");
    EXPECT_EQ(record->sessionName, "My Show: Ep 1/2");
    EXPECT_EQ(record->createdAt, "2024-05-01T09:59:59.500Z");
    EXPECT_EQ(record->recordStart.wallClock, "2024-05-01T10:00:00.500Z");
    EXPECT_EQ(record->recordStart.hostSeconds, kZero);
    EXPECT_EQ(record->audioSampleRateHz, kRate);
    EXPECT_EQ(record->videoCodec, "H.264");
    EXPECT_EQ(record->timelineFPS, std::optional<double>(25));
    // The zero is 36000.5 s after midnight. Times 25 that is 900012.5, cut down to frame 900012,
    // which reads 10:00:00:12.
    EXPECT_EQ(record->timecodeStartFrames, std::optional<std::int64_t>(900012));
    EXPECT_EQ(record->timecodeStart, std::optional<std::string>("10:00:00:12"));
    EXPECT_FALSE(record->soundEvents);
    EXPECT_FALSE(record->durationSeconds);
    EXPECT_FALSE(record->recordStopWallClock);

    EXPECT_TRUE(rig.recorder->isRecording());
    EXPECT_EQ(rig.recorder->timelineFPS(), 25);
    EXPECT_EQ(rig.recorder->recordStartDate(), std::optional(wallAtStart() + 1s));
    VideoEncodingSettings h264;
    // Four movie streams, the three sources and the program, plus three recorded channels (one
    // mono, one stereo) at three bytes a sample.
    EXPECT_DOUBLE_EQ(rig.disk.estimatedBytesPerSecond(),
                     h264.estimatedBytesPerSecondPerStream() * 4 + kRate * 3 * 3);
    EXPECT_EQ(rig.disk.monitoredPath(), rig.recorder->sessionFolderPath());
    EXPECT_TRUE(rig.recorder->activeProgramWriter());

    // A second start while recording changes nothing and reports nothing.
    rig.wall = wallAtStart() + 120s;
    EXPECT_FALSE(rig.start({source("Other")}));
    EXPECT_EQ(rig.recorder->sessionFolderPath().toStdString(), folder.string());
    // The wall clock was moved two minutes on, so a second folder would have had another name and
    // would be counted here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rig.root().toStdString()), {}), 1);

    ASSERT_TRUE(rig.stopAndWait());
    EXPECT_FALSE(rig.recorder->isRecording());
    EXPECT_FALSE(rig.recorder->activeProgramWriter());
}

TEST(RecordingCoordinatorTest, TimelineRateFollowsTheQualityElseTheFirstSource)
{
    // The second source always runs at 60, a rate none of the cases expects, so it would show if
    // the wrong source were asked. Automatic with no known rate falls back to 25.
    const struct {
        RecordingQuality::FrameRateOption option;
        std::optional<double> firstFPS;
        double timeline;
    } cases[] = {
        {RecordingQuality::FrameRateOption::fps30, 25.0, 30},
        {RecordingQuality::FrameRateOption::automatic, std::nullopt, 25},
        {RecordingQuality::FrameRateOption::automatic, 50.0, 50},
    };
    for (const auto& c : cases) {
        Rig rig;
        VideoEncodingSettings encoding;
        encoding.quality.frameRate = c.option;
        ASSERT_FALSE(rig.recorder->start(QStringLiteral("Rate"), rig.root(), encoding,
                                         {source("A", c.firstFPS), source("B", 60.0)}, rig.audio, rig.disk,
                                         std::nullopt));
        // The rate is checked in the recorder and in the first record, which is already on disk
        // when start returns.
        EXPECT_EQ(rig.recorder->timelineFPS(), c.timeline);
        EXPECT_EQ(test::readRecord(rig.folder())->timelineFPS, std::optional(c.timeline));
    }
}

TEST(RecordingCoordinatorTest, FailedStartsLeaveTheRecorderIdle)
{
    {
        Rig rig;
        const auto error = rig.start({});
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, QStringLiteral("Recording"));
        EXPECT_EQ(error->code, 1);
        EXPECT_EQ(error->message, QStringLiteral("No video sources to record."));
        // The sources are checked before anything is created, so not even the storage folder
        // appears.
        EXPECT_FALSE(QDir(rig.root()).exists());
        EXPECT_FALSE(rig.recorder->isRecording());
    }
    {
        // An empty storage path is refused with the same code as a folder that cannot be made.
        Rig rig;
        VideoEncodingSettings encoding;
        const auto error = rig.recorder->start(QStringLiteral("Show"), QString(), encoding, {source("Host")}, rig.audio,
                                               rig.disk, std::nullopt);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, 2);
        EXPECT_FALSE(rig.recorder->isRecording());
    }
    {
        Rig rig;
        QFile blocker(rig.root()); // a file where the storage folder should be
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // An older error is set first, to show that a failed start hands its error to the caller
        // and leaves the stored one alone.
        rig.recorder->setLastError(QStringLiteral("earlier"));
        const auto error = rig.start({source("Host")});
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, 2);
        EXPECT_TRUE(error->message.contains(rig.root())) << qPrintable(error->message);
        EXPECT_FALSE(rig.recorder->isRecording());
        EXPECT_EQ(rig.recorder->lastError(), std::optional<QString>(QStringLiteral("earlier")));
        EXPECT_FALSE(rig.recorder->activeProgramWriter());
    }
    {
        // The second WAV writer cannot be made: the first file stays, no record is written.
        Rig rig;
        test::LogCapture logs;
        rig.audio.tracks = {track("Mic 1", 0), track("Mic 2", 1)};
        rig.audio.sampleRate = 0; // unusable
        const auto error = rig.start({source("Host")});
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, QStringLiteral("AudioFileWriter"));
        // The message names Mic 1: with a rate of 0 the first writer already fails.
        EXPECT_EQ(logs.count(QStringLiteral("Kunne ikke oprette WAV-fil for 'Mic 1'")), 1);
        EXPECT_FALSE(rig.recorder->isRecording());
        // The recorder forgets the folder although it stays on disk, so the test has to find it by
        // listing the storage folder.
        EXPECT_TRUE(rig.recorder->sessionFolderPath().isEmpty());
        const auto folders = QDir(rig.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(folders.size(), 1);
        EXPECT_FALSE(QFile::exists(rig.root() + QLatin1Char('/') + folders[0] + QStringLiteral("/session.json")));
        // No movie sink was made either: the start failed before a picture could arrive.
        EXPECT_EQ(rig.log->sinksMade, 0);
    }
}

TEST(RecordingCoordinatorTest, FinalRecordCarriesStatisticsTimeReferencesAndEvents)
{
    Rig rig;
    rig.audio.tracks = {track("Mic", 0), track("Pair", 1, 2)};
    const auto host = source("Host");
    const auto guest = source("Guest");
    ASSERT_FALSE(rig.start({host, guest}));

    // Events in the first second sit at the zero.
    rig.now = kZero - 0.5;
    rig.recorder->logCut(QStringLiteral("Host"), QStringLiteral("cut"), std::nullopt, host.id);
    rig.recorder->logSoundEvent(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), QStringLiteral("Applause"),
                                QStringLiteral("start"));
    // Pictures: the host from the zero on; the guest not at all.
    for (int i = 0; i < 10; ++i) {
        // Pictures go in one at a time, each awaited in the log. The guest and the program get
        // none, so the log grows by one per turn.
        rig.recorder->appendVideo(VideoFrame{test::solidBuffer(64, 36, 0xFF202020), kZero + i / 25.0}, host.id);
        ASSERT_TRUE(test::waitUntil([&] {
            std::lock_guard lock(rig.log->mutex);
            return rig.log->video.size() >= static_cast<std::size_t>(i + 1);
        }));
    }
    // Audio from 0.02 s after the zero.
    for (int i = 0; i < 4; ++i)
        rig.feed(0.02 + i * 1024 / kRate, 1024, 0.1f);

    rig.now = kZero + 3.0;
    // The id decides which source the cut belongs to. The new name passed along is not used, as
    // the record must match the name of the recorded file.
    rig.recorder->logCut(QStringLiteral("Guest renamed"), QStringLiteral("fade"), 0.5, guest.id);
    // This id belongs to no recorded source, so the cut keeps the name it was given.
    rig.recorder->logCut(QStringLiteral("Unarmed cam"), QStringLiteral("cut"), std::nullopt, QUuid::createUuid());
    rig.recorder->addMarker(MarkerDefinition{QUuid::createUuid(), "Highlight", MarkerColor::green});
    ASSERT_EQ(rig.recorder->timelineMarkers().size(), 1u);
    EXPECT_EQ(rig.recorder->timelineMarkers()[0].offsetSeconds, 3.0);

    rig.now = kZero + 4.0;
    bool firstDone = false;
    bool secondDone = false;
    // Recording ends for callers as soon as stop is called, before the files are closed. The
    // completion comes later, while the test waits.
    rig.recorder->stop([&] { firstDone = true; });
    EXPECT_FALSE(rig.recorder->isRecording());
    // A second stop finds nothing and completes at once, before the first.
    rig.recorder->stop([&] { secondDone = true; });
    EXPECT_TRUE(secondDone);
    EXPECT_FALSE(firstDone);
    // Events after the stop has begun reach nothing.
    rig.recorder->addMarker(MarkerDefinition{QUuid::createUuid(), "Late", MarkerColor::red});
    rig.recorder->logCut(QStringLiteral("Late"), QStringLiteral("cut"), std::nullopt);
    rig.recorder->logSoundEvent(QStringLiteral("x"), QStringLiteral("Late"), QStringLiteral("stop"));
    // From here on even a slate is refused, and sources and tracks added live get no file; the
    // checks at the end look for those files.
    EXPECT_FALSE(rig.recorder->insertSyncMarker());
    rig.recorder->addLiveVideoSource(QUuid::createUuid(), QStringLiteral("Late cam"), 25.0);
    rig.recorder->addLiveAudioTrack(3, QStringLiteral("Late mic"), 1);
    ASSERT_TRUE(test::waitUntil([&] { return firstDone; }, 20s));

    const auto folder = rig.folder();
    const auto record = test::readRecord(folder);
    ASSERT_TRUE(record);
    // Two cuts from after the zero and one from before it; the cut logged after the stop is
    // missing.
    ASSERT_EQ(record->switchEvents.size(), 3u);
    // Logged at -0.5 s and raised to 0, so no event lies before the start of the files.
    EXPECT_EQ(record->switchEvents[0].offsetSeconds, 0);
    EXPECT_EQ(record->switchEvents[0].sourceName, "Host");
    EXPECT_EQ(record->switchEvents[1].sourceName, "Guest"); // the name it was recorded under
    EXPECT_EQ(record->switchEvents[1].transition, std::optional<std::string>("fade"));
    EXPECT_EQ(record->switchEvents[1].fadeDurationSeconds, std::optional(0.5));
    EXPECT_EQ(record->switchEvents[2].sourceName, "Unarmed cam");
    ASSERT_TRUE(record->soundEvents);
    ASSERT_EQ(record->soundEvents->size(), 1u);
    EXPECT_EQ(record->soundEvents->front().offsetSeconds, 0);
    ASSERT_EQ(record->markers.size(), 1u);
    EXPECT_EQ(record->markers[0].name, "Highlight");
    EXPECT_EQ(record->markers[0].color, "green");
    EXPECT_TRUE(record->syncMarkers.empty());
    EXPECT_EQ(record->videoTracks.size(), 2u);
    EXPECT_EQ(record->audioTracks.size(), 2u);

    const auto& hostTrack = record->videoTracks[0];
    EXPECT_EQ(hostTrack.appendedFrames, std::optional<std::int64_t>(10));
    EXPECT_EQ(hostTrack.firstFrameOffsetSeconds, std::optional(0.0));
    EXPECT_EQ(hostTrack.failed, std::optional(false));
    EXPECT_EQ(hostTrack.width, std::optional<std::int64_t>(64));
    EXPECT_EQ(hostTrack.height, std::optional<std::int64_t>(36));
    // A source that delivered nothing has no first offset and no size, rather than zeros that
    // could pass for real values.
    EXPECT_FALSE(record->videoTracks[1].firstFrameOffsetSeconds);
    EXPECT_FALSE(record->videoTracks[1].width);
    ASSERT_TRUE(record->programTrack);
    EXPECT_EQ(record->programTrack->appendedFrames, std::optional<std::int64_t>(0)); // it got no picture
    EXPECT_FALSE(record->programTrack->duplicatedFrames);
    EXPECT_EQ(record->programTrack->failed, std::optional(false));
    // The recording lasts as long as its longest file (the host's ten pictures), not until
    // it was stopped: the stop four seconds after the zero finds nothing later in a file.
    EXPECT_EQ(record->durationSeconds, std::optional(0.4));
    // The zero at 10:00:00.500 plus the 0.4 s of ten pictures at 25 fps.
    EXPECT_EQ(record->recordStopWallClock, std::optional<std::string>("2024-05-01T10:00:00.900Z"));
    ASSERT_TRUE(record->audioClockDriftSecondsAtStop);
    // The buffers' stamps follow each other by exactly 1024 samples, so sample time and host time
    // agree.
    EXPECT_NEAR(*record->audioClockDriftSecondsAtStop, 0.0, 1e-9);

    // 48000 × (0.02 + 900012 / 25) = 1 728 024 000.
    for (const auto& audioTrack : record->audioTracks) {
        ASSERT_TRUE(audioTrack.firstSampleOffsetSeconds);
        EXPECT_NEAR(*audioTrack.firstSampleOffsetSeconds, 0.02, 1e-9);
        EXPECT_EQ(audioTrack.failed, std::optional(false));
        const auto wav = test::readWav(folder / audioTrack.fileName);
        ASSERT_TRUE(wav) << audioTrack.fileName;
        // The reference counts from the timecode's frame, not from the exact zero: frame 900012 is
        // 36000.48 s, and with the 0.02 s offset that makes 36000.5 s. Counting from 36000.5 would
        // put the file 0.02 s off against the movies.
        EXPECT_EQ(wav->timeReference, std::optional<std::uint64_t>(1'728'024'000));
        ASSERT_FALSE(wav->samples.empty());
        // Four buffers of 1024 samples, with no padding for the 0.02 s before the first one; the
        // offset in the record carries that.
        EXPECT_EQ(wav->samples[0].size(), 4096u);
        EXPECT_NEAR(wav->samples[0][100], 0.1f, 1e-4f);
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "SESSION-INFO.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Markers/Markers.csv"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Video ISO/Cam3_Late-cam.mov"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Audio ISO/Audio_3_Late-mic.wav"));
    {
        std::lock_guard lock(rig.log->mutex);
        ASSERT_EQ(rig.log->finishedMovies.size(), 1u); // the only movie that received pictures
        // The movie starts on the same timecode frame as the record, so pictures and sound line up
        // in an editor.
        EXPECT_EQ(rig.log->finishedMovies[0].startFrames, 900012);
    }
}

TEST(RecordingCoordinatorTest, SyncSlateToneSitsAtTheSlotInEveryFile)
{
    Rig rig;
    rig.audio.inputChannelCount = 3;
    rig.audio.tracks = {track("Mono", 0), track("Pair", 1, 2)};
    ASSERT_FALSE(rig.start({source("Host")}));

    // The slate is placed ahead of now, on a frame of the timeline. A lead of 0.3 s rounded up to
    // the next slot fits the numbers: 2.31 × 25 = 57.75 gives slot 58, at 2.32 s. In the same way
    // 1.5 s gives 1.8 s in a later test.
    rig.now = kZero + 2.01;
    const auto slate = rig.recorder->insertSyncMarker();
    ASSERT_TRUE(slate);
    EXPECT_NEAR(*slate, kZero + 2.32, 1e-9);
    EXPECT_EQ(rig.recorder->syncMarkerCount(), 1);
    ASSERT_TRUE(rig.recorder->lastSyncMarkerOffset());
    EXPECT_NEAR(*rig.recorder->lastSyncMarkerOffset(), 2.32, 1e-12);
    EXPECT_EQ(rig.recorder->timelineSyncOffsets().size(), 1u);

    // Silence from 0.1 s before the zero to 2.6 s after it, one buffer after another.
    const int first = -5;
    // Five whole buffers lie before the zero, the first at -0.107 s. The last begins at 2.581 s,
    // well after the tone's end at 2.36 s.
    for (int i = first; i * 1024 / kRate < 2.6; ++i)
        rig.feed(i * 1024 / kRate);
    ASSERT_TRUE(rig.stopAndWait());

    const auto folder = rig.folder();
    const auto record = test::readRecord(folder);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->syncMarkers.size(), 1u);
    EXPECT_NEAR(record->syncMarkers[0], 2.32, 1e-12);
    const std::int64_t slot = std::llround(2.32 * kRate); // sample of the slate; sin(0) is silent
    for (const auto& audioTrack : record->audioTracks) {
        // The file starts at the zero although its first buffer began before it.
        EXPECT_EQ(audioTrack.firstSampleOffsetSeconds, std::optional(0.0));
        const auto wav = test::readWav(folder / audioTrack.fileName);
        ASSERT_TRUE(wav);
        // The stereo file is checked channel by channel: the tone belongs in both sides.
        for (const auto& channel : wav->samples) {
            // The input is silent, so the first sound is the tone's second sample, the first one
            // being sin(0). At 48000 Hz the slot is sample 111360.
            EXPECT_EQ(test::firstAbove(channel, 1e-3f), slot + 1) << audioTrack.fileName;
            float peak = 0;
            std::int64_t last = -1;
            for (std::size_t i = 0; i < channel.size(); ++i)
                if (std::fabs(channel[i]) > 1e-3f) {
                    peak = std::max(peak, std::fabs(channel[i]));
                    last = static_cast<std::int64_t>(i);
                }
            EXPECT_NEAR(peak, 0.25f, 1e-3f);
            // The tone lasts one frame of 1920 samples. Its last audible sample has to fall within
            // the final twenty, since the sine may be near zero at the very end.
            EXPECT_LT(last, slot + 1920);
            EXPECT_GT(last, slot + 1900);
        }
    }
}

// A slate asked for just before Stop lies ahead of the media: the stop lets the pictures
// and the sound go on until the movie has a picture at the slate's slot and the WAV files
// the whole tone, while the recording's events have already ended.
TEST(RecordingCoordinatorTest, AStopJustAfterASlateCarriesTheMediaPastIt)
{
    Rig rig;
    rig.audio.inputChannelCount = 1;
    rig.audio.tracks = {track("Mono", 0)};
    const auto host = source("Host");
    ASSERT_FALSE(rig.start({host}));
    // One picture at a time, as a source delivers them (a burst would overflow the queue).
    const auto picture = [&](int slot) {
        rig.recorder->appendVideo(VideoFrame{test::solidBuffer(32, 18, 0xFF000000), kZero + slot / 25.0}, host.id);
        // The result is deliberately not checked: a picture sent after the close never shows up in
        // the log, and this helper is used for one of those too.
        test::waitUntil([&] { return !rig.log->videoSlots().empty() && rig.log->videoSlots().back() == slot; }, 200ms);
    };
    const double block = 1024 / kRate;
    int nextBlock = 0;
    // The block counter lives outside, so a later call goes on where the last one ended and the
    // sound has no hole. Up to 2.0 s that is 94 blocks, up to 2.4 s it is 113.
    const auto feedUntil = [&](double offset) {
        for (; nextBlock * block < offset; ++nextBlock)
            rig.feed(nextBlock * block);
    };
    for (int slot = 0; slot <= 50; ++slot)
        picture(slot);
    feedUntil(2.0);

    rig.now = kZero + 2.01;
    ASSERT_TRUE(rig.recorder->insertSyncMarker()); // slot 58, 2.32 s
    bool done = false;
    rig.recorder->stop([&] { done = true; });
    // The recorder already counts as stopped although its files are still taking media.
    EXPECT_FALSE(rig.recorder->isRecording());
    rig.recorder->addMarker(MarkerDefinition{QUuid::createUuid(), "Late", MarkerColor::red});
    EXPECT_FALSE(rig.recorder->insertSyncMarker());

    // Slot 57 is one short of the slate. With the sound already past the tone, the movie alone now
    // holds the stop back.
    for (int slot = 51; slot <= 57; ++slot)
        picture(slot);
    feedUntil(2.4); // the tone's end at 2.36 s
    // A short real wait gives a premature close time to show itself.
    test::waitUntil([&] { return done; }, 200ms);
    EXPECT_FALSE(done) << "closed before the movie reached the slate";
    picture(58);
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 20s));
    picture(59); // after the close: not in the movie

    const auto record = test::readRecord(rig.folder());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->syncMarkers, std::vector<double>{2.32});
    EXPECT_TRUE(record->markers.empty());
    // Slots 0 to 58 make 59 pictures: the one at the slate is in, the one sent after the close is
    // not.
    EXPECT_EQ(record->videoTracks[0].appendedFrames, std::optional<std::int64_t>(59));
    EXPECT_EQ(rig.log->videoSlots().back(), 58);
    // 113 blocks last 2.411 s, against 2.36 s of pictures.
    EXPECT_NEAR(record->durationSeconds.value_or(0), nextBlock * block, 1e-6); // the WAV file is the longest
    const auto wav = test::readWav(rig.folder() / record->audioTracks[0].fileName);
    ASSERT_TRUE(wav);
    const std::int64_t toneStart = std::llround(2.32 * kRate);
    const auto& samples = wav->samples.at(0);
    EXPECT_EQ(test::firstAbove(samples, 1e-3f), toneStart + 1);
    // Looks three samples before the tone's end, where the sine is still clear of zero; a file
    // closed too early would be shorter or silent here.
    EXPECT_GT(std::fabs(samples.at(std::size_t(toneStart + 1920 - 3))), 1e-3f); // the tone's last samples
    EXPECT_EQ(rig.recorder->syncMarkerCount(), 1);
}

// A slate and a stop in the second before the zero, before any sound from past it has
// come: the WAV file is waited for until it holds the tone, and the slate stays listed.
TEST(RecordingCoordinatorTest, AStopBeforeTheZeroWaitsForTheSoundOfItsSlate)
{
    Rig rig;
    rig.audio.inputChannelCount = 1;
    rig.audio.tracks = {track("Mono", 0)};
    const auto host = source("Host");
    ASSERT_FALSE(rig.start({host}));
    rig.now = kZero - 0.5;
    // The slate would fall before the zero and is moved up to it, where the files begin.
    ASSERT_TRUE(rig.recorder->insertSyncMarker()); // at the zero
    bool done = false;
    rig.recorder->stop([&] { done = true; });
    const double block = 1024 / kRate;
    // Half of this buffer, 512 samples, lies after the zero. The tone needs 1920, so the file
    // cannot be complete yet.
    rig.feed(-block / 2); // straddles the zero
    test::waitUntil([&] { return done; }, 200ms);
    EXPECT_FALSE(done) << "closed before the WAV file held the tone";
    // Four more buffers bring the file to 4608 samples, past the end of the tone.
    for (int i = 1; i * block < 0.1; ++i)
        rig.feed(-block / 2 + i * block);
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 20s));

    const auto record = test::readRecord(rig.folder());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->syncMarkers, std::vector<double>{0.0});
    const auto wav = test::readWav(rig.folder() / record->audioTracks[0].fileName);
    ASSERT_TRUE(wav);
    EXPECT_GT(std::fabs(wav->samples.at(0).at(1920 - 3)), 1e-3f); // the tone's last samples
}

// Media that never reach a slate (every source went quiet): the stop waits no longer than
// a second past it, and that slate, which no file holds, is left out of the record and of
// the recorder's list; an earlier one stays. A start meanwhile closes the old recording
// at once.
TEST(RecordingCoordinatorTest, ASlateTheMediaDoNotReachIsLeftOutOfTheRecord)
{
    struct Case {
        const char* name;
        bool startAnother;
    };
    // The same recording ends in two ways: left alone until the wait runs out, or cut short by
    // another start.
    for (const Case& c : {Case{"deadline", false}, Case{"next start", true}}) {
        SCOPED_TRACE(c.name);
        test::LogCapture capture;
        Rig rig;
        rig.audio.inputChannelCount = 1;
        rig.audio.tracks = {track("Mono", 0)};
        const auto host = source("Host");
        ASSERT_FALSE(rig.start({host}));
        rig.now = kZero + 1.5;
        ASSERT_TRUE(rig.recorder->insertSyncMarker()); // 1.8 s
        for (int slot = 0; slot <= 50; ++slot) {
            rig.recorder->appendVideo(VideoFrame{test::solidBuffer(32, 18, 0xFF000000), kZero + slot / 25.0}, host.id);
            // Waiting for each picture keeps the writer's queue from overflowing, so all 51 are in
            // the movie.
            ASSERT_TRUE(test::waitUntil([&] { return rig.log->videoSlots().size() == std::size_t(slot + 1); }));
        }
        // 94 blocks reach 2.005 s: past the first slate's tone, which ends at 1.84 s, and short of
        // the second at 2.32 s.
        for (int i = 0; i * 1024 / kRate < 2.0; ++i)
            rig.feed(i * 1024 / kRate);
        rig.now = kZero + 2.01;
        ASSERT_TRUE(rig.recorder->insertSyncMarker()); // 2.32 s: beyond both files
        // The recorder's host clock stands still from here on, so the wait is measured in real
        // time.
        const auto stoppedAt = std::chrono::steady_clock::now();
        bool done = false;
        rig.recorder->stop([&] { done = true; });
        // Kept now, because another start makes the recorder answer with the new folder.
        const auto firstFolder = rig.folder();
        if (c.startAnother) {
            // A minute later on the wall clock, so the new session's folder name carries another
            // time.
            rig.wall = wallAtStart() + 60s;
            ASSERT_FALSE(rig.start({host}, QStringLiteral("Next")));
            EXPECT_TRUE(rig.recorder->isRecording());
        }
        ASSERT_TRUE(test::waitUntil([&] { return done; }, 20s));
        const auto waited = std::chrono::steady_clock::now() - stoppedAt;
        // The next start must not sit out the deadline of the old recording, which would take more
        // than a second.
        if (c.startAnother)
            EXPECT_LT(waited, 1s);
        else
            EXPECT_GT(waited, 1s); // 0.35 s to the slate's end, and one more

        const auto record = test::readRecord(firstFolder);
        ASSERT_TRUE(record);
        // The slate at 1.8 s is in both files and stays; the one at 2.32 s would point to a place
        // that no file has.
        EXPECT_EQ(record->syncMarkers, std::vector<double>{1.8});
        EXPECT_EQ(capture.count(QStringLiteral("Sync-markør ved 2.320 s udeladt af optagelsens data")), 1);
        // After another start the recorder's list belongs to the new recording, so it says nothing
        // about this one.
        if (!c.startAnother) {
            EXPECT_EQ(rig.recorder->syncMarkerCount(), 1);
            EXPECT_EQ(rig.recorder->timelineSyncOffsets(), std::vector<double>{1.8});
            EXPECT_EQ(rig.recorder->lastSyncMarkerOffset(), std::optional(1.8));
        }
        // The movie (51 pictures) is longer than the WAV file (94 blocks, 2.005 s).
        EXPECT_NEAR(record->durationSeconds.value_or(0), 2.04, 1e-9);
    }
}

// The input went away for 0.8 s (a device restart): the hole becomes silence, so the sound
// after it keeps its time. Stamps that merely jitter by a few milliseconds change nothing.
TEST(RecordingCoordinatorTest, AHoleInTheInputBecomesSilenceButJitterDoesNot)
{
    Rig rig;
    rig.audio.inputChannelCount = 1;
    rig.audio.tracks = {track("Mono", 0)};
    ASSERT_FALSE(rig.start({source("Host")}));

    const double block = 1024 / kRate;
    int i = 0;
    for (; i < 24; ++i) // about half a second, stamps 2 ms early or late in turn
        rig.feed(i * block + (i % 2 ? 0.002 : -0.002), 1024, 0.1f);
    // The 24 buffers end at 0.512 s, and the sound resumes 0.8 s later, at 1.312 s.
    const double resumed = i * block + 0.8;
    for (int j = 0; j < 10; ++j)
        rig.feed(resumed + j * block, 1024, 0.5f);
    ASSERT_TRUE(rig.stopAndWait());

    const auto record = test::readRecord(rig.folder());
    ASSERT_TRUE(record);
    ASSERT_EQ(record->audioTracks.size(), 1u);
    const auto wav = test::readWav(rig.folder() / record->audioTracks[0].fileName);
    ASSERT_TRUE(wav);
    const auto& samples = wav->samples.at(0);
    // The threshold lies between the two levels, 0.1 before the hole and 0.5 after it, so it finds
    // the first sample after the hole.
    const auto firstLoud = test::firstAbove(samples, 0.3f);
    // Positions in the file count from its first sample, so that sample's offset is taken off
    // before converting to samples.
    const auto expectedLoud = std::llround((resumed - record->audioTracks[0].firstSampleOffsetSeconds.value_or(0)) * kRate);
    // Within the stamps' jitter (the first block's early part before the zero is cut off).
    EXPECT_NEAR(double(firstLoud), double(expectedLoud), 0.005 * kRate);
    // Before the hole the 24 blocks lie back to back, jitter or not; silence follows up to
    // the resumed sound.
    EXPECT_EQ(test::firstAbove(samples, 0.05f), 0);
    // The first buffer began 2 ms early and loses up to 96 samples at the zero. Looking 200
    // samples before the nominal end stays inside the sound all the same.
    EXPECT_NEAR(samples.at(24 * 1024 - 200), 0.1f, 1e-3f);
    EXPECT_EQ(samples.at(24 * 1024 + 10), 0.0f);
    // Nothing follows the ten resumed buffers, and none of them is shortened: had their stamps
    // been read as an overlap or another hole, the length would differ.
    EXPECT_EQ(std::int64_t(samples.size()), firstLoud + 10 * 1024);
}

TEST(RecordingCoordinatorTest, ProgramMixTakesGainsMuteAndClampsButWavsStayUnscaled)
{
    Rig rig;
    rig.audio.inputChannelCount = 3;
    rig.audio.tracks = {track("Voice", 0), track("Muted", 1), track("Loud", 2)};
    ASSERT_FALSE(rig.start({source("Host")}));
    // The program movie starts with its first picture at the zero.
    for (int i = 0; i < 3; ++i)
        rig.recorder->activeProgramWriter()->appendVideo(
            VideoFrame{test::solidBuffer(64, 36, 0xFF000000), kZero + i / 25.0});
    // The movie has to be running before sound is fed, otherwise the first buffer could arrive
    // ahead of the picture that starts it.
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(rig.log->mutex);
        return !rig.log->video.empty();
    }));

    auto snapshot = std::make_shared<AudioMixSnapshot>();
    // An entry names its first input and carries a gain and a mute flag. Here input 0 plays at
    // half level and input 1 is muted although its gain is 1.
    snapshot->entries = {{0, 1, 0.5f, false}, {1, 1, 1.0f, true}};
    rig.feed(0.0, 1024, 0.4f, snapshot); // 0.5 × 0.4 on both sides; the muted track is left out
    auto loud = std::make_shared<AudioMixSnapshot>();
    // Inputs 0 and 2 at full gain: each holds 0.8, so their sum of 1.6 is past full scale and has
    // to be limited.
    loud->entries = {{0, 1, 1.0f, false}, {2, 1, 1.0f, false}};
    rig.feed(1024 / kRate, 1024, 0.8f, loud); // 0.8 + 0.8 clamps to 1
    ASSERT_TRUE(rig.stopAndWait());

    {
        std::lock_guard lock(rig.log->mutex);
        // One entry for each buffer fed: every buffer is mixed with the snapshot that came with
        // it, so the change takes effect exactly between the two.
        ASSERT_EQ(rig.log->audio.size(), 2u);
        EXPECT_FLOAT_EQ(rig.log->audio[0].firstLeft, 0.2f);
        EXPECT_FLOAT_EQ(rig.log->audio[1].firstLeft, 1.0f);
    }
    const auto wav = test::readWav(rig.folder() / "Audio ISO/Audio_2_Muted.wav");
    ASSERT_TRUE(wav);
    // The muted track's file holds the plain input, 0.4 and then 0.8: mute, gain and the limit
    // belong to the program mix alone.
    EXPECT_NEAR(wav->samples[0][10], 0.4f, 1e-4f);
    EXPECT_NEAR(wav->samples[0][1024 + 10], 0.8f, 1e-4f);
}

TEST(RecordingCoordinatorTest, LiveAdditionsGetTheNextNumbersAndRewriteTheRecord)
{
    Rig rig;
    // Six inputs, so a stereo track can be added at input 4 during the recording, using inputs 4
    // and 5.
    rig.audio.inputChannelCount = 6;
    rig.audio.tracks = {track("Mic 1", 0), track("Mic 2", 1)};
    const auto host = source("Host");
    ASSERT_FALSE(rig.start({host, source("B"), source("C")}));
    test::LogCapture logs;

    const QUuid guest = QUuid::createUuid();
    // The repeats that follow must change nothing. A source is recognised by its id and an audio
    // track by its input, also when it was there from the start or comes under another name.
    rig.recorder->addLiveVideoSource(guest, QStringLiteral("Guest: Anna"), 30.0);
    rig.recorder->addLiveVideoSource(guest, QStringLiteral("Guest: Anna"), 30.0);
    rig.recorder->addLiveVideoSource(host.id, QStringLiteral("Host"), 25.0);
    rig.recorder->addLiveAudioTrack(4, QStringLiteral("Anna"), 2);
    rig.recorder->addLiveAudioTrack(4, QStringLiteral("Anna again"), 2);
    rig.recorder->addLiveAudioTrack(0, QStringLiteral("Mic 1 again"), 1);

    const auto folder = rig.folder();
    // The files and the new record are made in the background, so the test polls the record on
    // disk until both additions are in it.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto record = test::readRecord(folder);
        return record && record->videoTracks.size() == 4 && record->audioTracks.size() == 3;
    }));
    const auto record = test::readRecord(folder);
    // Live additions go on with the numbers from the start: three cameras and two microphones give
    // camera 4 and audio 3.
    EXPECT_EQ(record->videoTracks[3].fileName, "Video ISO/Cam4_Guest--Anna.mov");
    EXPECT_EQ(record->videoTracks[3].sourceName, "Guest: Anna");
    EXPECT_EQ(record->audioTracks[2].fileName, "Audio ISO/Audio_3_Anna.wav");
    EXPECT_EQ(record->audioTracks[2].channelIndex, 4);
    EXPECT_EQ(record->audioTracks[2].channelCount, std::optional<std::int64_t>(2));
    EXPECT_TRUE(std::filesystem::exists(folder / "Audio ISO/Audio_3_Anna.wav"));
    // One line for each kind, which shows that the repeated calls made no further writer.
    EXPECT_EQ(logs.count(QStringLiteral("Live ISO-writer tilføjet")), 1);
    EXPECT_EQ(logs.count(QStringLiteral("Live WAV-writer tilføjet")), 1);

    // The guest's pictures reach its own writer; the guest's sound its own file.
    rig.recorder->appendVideo(VideoFrame{test::solidBuffer(32, 18, 0xFFFFFFFF), kZero + 1.0}, guest);
    rig.feed(1.0, 1024, 0.3f);
    ASSERT_TRUE(rig.stopAndWait());
    const auto final = test::readRecord(folder);
    ASSERT_TRUE(final);
    EXPECT_EQ(final->videoTracks[3].appendedFrames, std::optional<std::int64_t>(1));
    // The added file begins with the first sound it receives, not at the zero; its offset puts it
    // in place.
    EXPECT_EQ(final->audioTracks[2].firstSampleOffsetSeconds, std::optional(1.0));
    const auto wav = test::readWav(folder / "Audio ISO/Audio_3_Anna.wav");
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->channels, 2);
    EXPECT_EQ(wav->samples[1].size(), 1024u);
    // A file added during the recording still gets its time reference when it is closed.
    EXPECT_TRUE(wav->timeReference);
}

TEST(RecordingCoordinatorTest, TickReportsFailuresDropsAndUnknownSources)
{
    Rig rig;
    test::LogCapture logs;
    // Makes the movie fail while its file is being created, which happens once a picture arrives;
    // the start itself still succeeds.
    rig.controls->startFailure = MovieSink::StartFailure{
        MovieSink::StartFailure::Stage::createFile, Error{QStringLiteral("MovieFile"), 13, QStringLiteral("Permission denied")}};
    const auto host = source("Host");
    ASSERT_FALSE(rig.start({host}));
    const QUuid stranger = QUuid::createUuid();
    // Three pictures from an id that has no writer: they are dropped, and the log below mentions
    // it once, not once per picture.
    for (int i = 0; i < 3; ++i)
        rig.recorder->appendVideo(VideoFrame{test::solidBuffer(32, 18, 0xFF000000), kZero + i / 25.0}, stranger);
    rig.recorder->appendVideo(VideoFrame{test::solidBuffer(32, 18, 0xFF000000), kZero}, host.id);

    ASSERT_TRUE(test::waitUntil([&] { return rig.recorder->hasWriterFailure(); }));
    EXPECT_EQ(rig.recorder->lastError(), std::optional<QString>(QString::fromUtf8(RecordingCoordinator::kWriterFailureText)));
    EXPECT_EQ(logs.count(QStringLiteral("Frame fra kilde uden ISO-writer")), 1);
    ASSERT_TRUE(rig.stopAndWait());
    // The error outlives the stop, so a user who looks later still learns that a file is damaged.
    EXPECT_TRUE(rig.recorder->lastError()); // kept after the stop
    EXPECT_TRUE(rig.recorder->hasWriterFailure());
    EXPECT_EQ(test::readRecord(rig.folder())->videoTracks[0].failed, std::optional(true));

    // The next successful start clears it.
    rig.controls->startFailure.reset();
    rig.wall = wallAtStart() + 60s;
    ASSERT_FALSE(rig.start({host}));
    EXPECT_FALSE(rig.recorder->lastError());
    EXPECT_FALSE(rig.recorder->hasWriterFailure());
}

// A movie writer that meets a full disk shows in the recorder's state at once, not at a
// later statistics tick (here: never); the recording and the other writers go on, and
// the record marks only that movie as failed.
TEST(RecordingCoordinatorTest, AWriterFailureIsShownAtOnceAndTheOthersGoOn)
{
    const auto failing = std::make_shared<FakeMovieSink::Controls>();
    const auto healthy = std::make_shared<FakeMovieSink::Controls>();
    const auto log = std::make_shared<FakeMovieSink::Log>();
    Rig rig([&](RecordingCoordinator::Options& options) {
        // The tweak swaps in a log of its own, so this test reads the local log and not the rig's.
        options.statsInterval = 1h;
        // The first movie made (the host's) is the one whose disk fills.
        options.movieBackend = FakeMovieSink::backend(log, healthy);
        // The order in which sinks are made decides which one gets the failing controls. The count
        // is raised under the log's mutex, since writers may make their sinks on different
        // threads.
        options.movieBackend.makeSink = [log, failing, healthy] {
            std::lock_guard lock(log->mutex);
            return std::make_unique<FakeMovieSink>(log, ++log->sinksMade == 1 ? failing : healthy);
        };
    });
    rig.audio.tracks = {track("Mic", 0)};
    const auto host = source("Host");
    const auto guest = source("Guest");
    ASSERT_FALSE(rig.start({host, guest}));
    const auto picture = [](int slot) { return VideoFrame{test::solidBuffer(32, 18, 0xFF000000), kZero + slot / 25.0}; };
    rig.recorder->appendVideo(picture(0), host.id);
    // The host's sink must exist before the other writers see a picture, otherwise another movie
    // could become the first one made.
    ASSERT_TRUE(test::waitUntil([&] { return log->videoSlots().size() == 1; }));
    rig.recorder->appendVideo(picture(0), guest.id);
    rig.recorder->activeProgramWriter()->appendVideo(picture(0));
    ASSERT_TRUE(test::waitUntil([&] { return log->videoSlots().size() == 3; }));

    // The host's movie already holds one picture, so this is a failure in the middle of a file and
    // not at its creation.
    failing->failNow(Error{QStringLiteral("MovieFile"), 28, QStringLiteral("No space left on device")});
    rig.recorder->appendVideo(picture(1), host.id);
    // The statistics interval is an hour in this test, so the flag can have come only from the
    // writer's own report.
    ASSERT_TRUE(test::waitUntil([&] { return rig.recorder->hasWriterFailure(); }));
    EXPECT_EQ(rig.recorder->lastError(), std::optional<QString>(QString::fromUtf8(RecordingCoordinator::kWriterFailureText)));
    EXPECT_TRUE(rig.recorder->isRecording());

    for (int slot = 1; slot < 5; ++slot) {
        rig.recorder->appendVideo(picture(slot), guest.id);
        rig.recorder->activeProgramWriter()->appendVideo(picture(slot));
        rig.feed((slot - 1) / 25.0);
    }
    // Three pictures from before the failure plus four each for the guest and the program. The
    // host's second picture is not among them.
    ASSERT_TRUE(test::waitUntil([&] { return log->videoSlots().size() == 11; }));
    ASSERT_TRUE(rig.stopAndWait());

    const auto record = test::readRecord(rig.folder());
    ASSERT_TRUE(record);
    ASSERT_EQ(record->videoTracks.size(), 2u);
    EXPECT_EQ(record->videoTracks[0].failed, std::optional(true));
    // The picture written before the disk filled still counts; the failed one does not.
    EXPECT_EQ(record->videoTracks[0].appendedFrames, std::optional<std::int64_t>(1));
    EXPECT_EQ(record->videoTracks[1].failed, std::optional(false));
    EXPECT_EQ(record->videoTracks[1].appendedFrames, std::optional<std::int64_t>(5));
    EXPECT_EQ(record->programTrack->failed, std::optional(false));
    ASSERT_EQ(record->audioTracks.size(), 1u);
    EXPECT_EQ(record->audioTracks[0].failed, std::optional(false));
    EXPECT_EQ(rig.recorder->lastError(), std::optional<QString>(QString::fromUtf8(RecordingCoordinator::kWriterFailureText)));
}

// The summary names the pictures each movie lost, the program's with the sources'.
TEST(RecordingCoordinatorTest, TheSummaryListsEveryMoviesDroppedPictures)
{
    Rig rig;
    const auto host = source("Host");
    ASSERT_FALSE(rig.start({host}));
    const auto picture = [](int slot) { return VideoFrame{test::solidBuffer(32, 18, 0xFF000000), kZero + slot / 25.0}; };
    // Holes after a first picture: two slots are refilled, the rest are lost.
    for (const int slot : {0, 6})
        rig.recorder->appendVideo(picture(slot), host.id); // 3 lost
    // Slots 1 to 9 are missing here. Two are refilled by repeats, which leaves 7 lost; the gap of
    // five in the host's movie leaves 3 in the same way.
    for (const int slot : {0, 10})
        rig.recorder->activeProgramWriter()->appendVideo(picture(slot)); // 7 lost
    // Each movie holds its two real pictures and two repeats.
    ASSERT_TRUE(test::waitUntil([&] { return rig.log->videoSlots().size() == 4 + 4; }));
    ASSERT_TRUE(rig.stopAndWait());

    const auto record = test::readRecord(rig.folder());
    ASSERT_TRUE(record && record->programTrack);
    EXPECT_EQ(record->videoTracks[0].droppedFrames, std::optional<std::int64_t>(3));
    EXPECT_EQ(record->programTrack->droppedFrames, std::optional<std::int64_t>(7));
    QFile summary(QString::fromStdString((rig.folder() / "SESSION-INFO.txt").string()));
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(summary.readAll());
    // The text is matched from line break to line break, so nothing else may stand on the line.
    EXPECT_TRUE(text.contains(QStringLiteral("\n  Video ISO/Cam1_Host.mov  (offset 0.000 s, 3 dropped frames)\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(
        "\n  Program/Program.mov  (program: switched video + reference mix, offset 0.000 s, 7 dropped frames)\n")))
        << text.toStdString();
}

// Every file a stop leaves that an editor project or the summary would name.
std::string projectsAndSummary(const std::filesystem::path& folder)
{
    // Joins the files into one text, so a single search can show that a name appears in none of
    // them. The project names come from the rig's default session name, Show.
    std::string all;
    for (const char* name : {"Project files/Show (Premiere).xml", "Project files/Show (Resolve).xml",
                             "Project files/Show (FinalCut).fcpxml", "SESSION-INFO.txt"}) {
        QFile file(QString::fromStdString((folder / name).string()));
        // A file that cannot be opened fails the test; without this its empty text would pass for
        // one that leaves the name out.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        all += file.readAll().toStdString();
    }
    return all;
}

// A stop within the first second: the pictures so far lie before the zero and only warmed
// the encoders up, so no movie is made, and nothing names one.
TEST(RecordingCoordinatorTest, AStopBeforeTheZeroLeavesNoMovieAndNoClip)
{
    // Uses the real movie writer, because the point is what ends up on disk, which the fake sinks
    // could not show.
    Rig rig([](RecordingCoordinator::Options& o) { o.movieBackend = MovieWriterBackend::ffmpeg(); });
    rig.audio.tracks = {track("Mic", 0)};
    const auto host = source("Host");
    ASSERT_FALSE(rig.start({host, source("Guest")}));
    const auto program = rig.recorder->activeProgramWriter();
    ASSERT_TRUE(program);
    // Twenty pictures from -0.8 s to -0.04 s, with the clock moved along, as a live source would
    // deliver them.
    for (int i = -20; i < 0; ++i) {
        rig.now = kZero + i / 25.0;
        const VideoFrame frame{test::solidBuffer(64, 36, 0xFF204060), kZero + i / 25.0};
        rig.recorder->appendVideo(frame, host.id);
        program->appendVideo(frame);
        // Sound at -0.8, -0.6, -0.4 and -0.2 s. A buffer lasts about 0.021 s, so none of them
        // reaches the zero.
        if (i % 5 == 0)
            rig.feed(i / 25.0, 1024, 0.1f);
    }
    rig.now = kZero - 0.02;
    ASSERT_TRUE(rig.stopAndWait());

    const auto folder = rig.folder();
    EXPECT_TRUE(std::filesystem::is_empty(folder / "Video ISO"));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "Program"));
    const auto record = test::readRecord(folder);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->videoTracks.size(), 2u);
    // The program's entry joins the sources' so that one loop holds them all to the same rules.
    std::vector<SessionManifest::VideoTrack> movies = record->videoTracks;
    ASSERT_TRUE(record->programTrack);
    movies.push_back(*record->programTrack);
    for (const auto& movie : movies) {
        SCOPED_TRACE(movie.fileName);
        // The count is a definite 0 here, unlike in a record written during the recording, where
        // it is absent.
        EXPECT_EQ(movie.appendedFrames, std::optional<std::int64_t>(0));
        EXPECT_FALSE(movie.firstFrameOffsetSeconds);
        EXPECT_EQ(movie.failed, std::optional(false)); // stopping early is no failure
    }
    EXPECT_FALSE(rig.recorder->hasWriterFailure());
    EXPECT_FALSE(rig.recorder->lastError());

    // The WAV file stays a valid, empty file; the projects leave it out as well.
    ASSERT_EQ(record->audioTracks.size(), 1u);
    // An empty WAV file has no first sample, so there is no offset to give.
    EXPECT_FALSE(record->audioTracks[0].firstSampleOffsetSeconds);
    const auto wav = test::readWav(folder / record->audioTracks[0].fileName);
    ASSERT_TRUE(wav);
    EXPECT_TRUE(wav->samples.empty() || wav->samples[0].empty());

    const std::string listed = projectsAndSummary(folder);
    // Names without their folder or, for the cameras, their extension, so a clip label would be
    // found as well as a path.
    for (const char* name : {"Cam1_Host", "Cam2_Guest", "Program.mov"})
        EXPECT_EQ(listed.find(name), std::string::npos) << name;
    // Just project files are searched for the empty WAV file; the summary is left out of this
    // check.
    for (const char* project : {"Project files/Show (Premiere).xml", "Project files/Show (FinalCut).fcpxml"}) {
        QFile file(QString::fromStdString((folder / project).string()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("Audio_1_Mic")) << project;
    }
}

// What fails while the files are closed and the session written is shown once the stop
// is through, although the statistics tick has ended: before the stop's completion runs.
TEST(RecordingCoordinatorTest, FailuresWhileClosingReachTheStateAfterTheStop)
{
    // A directory with content where a file should go: no rename replaces it, whoever runs.
    const auto blockWithFolder = [](const std::filesystem::path& path) {
        // The file from the start of the recording has to go first, as a folder cannot take its
        // name while it exists.
        std::filesystem::remove(path);
        std::filesystem::create_directories(path / "in the way");
    };
    // Each case breaks one step of the stop: closing the movies, or writing the record, the
    // projects or the summary. The expected error is a beginning, as the system's reason follows
    // it, and only the broken movie counts as a writer failure.
    const struct {
        const char* name;
        bool movieFailsToFinish;
        std::function<void(const std::filesystem::path&)> block;
        const char* expectedError;
        bool writerFailure;
    } cases[] = {
        {"movie", true, {}, RecordingCoordinator::kWriterFailureText, true},
        {"record", false, [&](const auto& folder) { blockWithFolder(folder / "session.json"); },
         "Could not write session.json: ", false},
        {"projects", false,
         [](const auto& folder) {
             // The start has not made this folder yet, so a plain file can take its name and the
             // folder cannot be created later.
             QFile file(QString::fromStdString((folder / "Project files").string()));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly)); // a file where the folder should be
         },
         "Could not write the editor project files: Show (Premiere).xml: ", false},
        {"summary", false, [&](const auto& folder) { blockWithFolder(folder / "SESSION-INFO.txt"); },
         "Could not write SESSION-INFO.txt: ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const auto host = source("Host");
        ASSERT_FALSE(rig.start({host}));
        // Set after the start and before the stop, so the movies are written normally and fail
        // only when they are finished.
        rig.controls->failOnFinish = c.movieFailsToFinish;
        rig.recorder->appendVideo(VideoFrame{test::solidBuffer(32, 18, 0xFF000000), kZero}, host.id);
        rig.recorder->activeProgramWriter()->appendVideo(VideoFrame{test::solidBuffer(32, 18, 0xFF000000), kZero});
        // Both movies must have their picture before the stop; an empty one would have nothing to
        // finish and could not fail.
        ASSERT_TRUE(test::waitUntil([&] { return rig.log->videoSlots().size() == 2; }));
        // Done after the start, whose own first record must still succeed.
        if (c.block)
            c.block(rig.folder());

        std::optional<QString> errorAtCompletion;
        bool failureAtCompletion = false;
        bool done = false;
        // The state is read inside the completion, since the caller may show the error from there;
        // reading it afterwards would miss one that arrives late.
        rig.recorder->stop([&] {
            errorAtCompletion = rig.recorder->lastError();
            failureAtCompletion = rig.recorder->hasWriterFailure();
            done = true;
        });
        ASSERT_TRUE(test::waitUntil([&] { return done; }, 20s));
        ASSERT_TRUE(errorAtCompletion);
        EXPECT_TRUE(errorAtCompletion->startsWith(QString::fromUtf8(c.expectedError))) << qPrintable(*errorAtCompletion);
        // The text has to go on after the colon with the reason. The movie failure has a fixed
        // text with nothing to follow.
        if (!c.writerFailure) {
            EXPECT_GT(errorAtCompletion->size(), QString::fromUtf8(c.expectedError).size()) << "no reason given";
        }
        EXPECT_EQ(failureAtCompletion, c.writerFailure);
        // Nothing replaces the error once the completion has run.
        EXPECT_EQ(rig.recorder->lastError(), errorAtCompletion);
        if (c.movieFailsToFinish) {
            const auto record = test::readRecord(rig.folder());
            ASSERT_TRUE(record);
            EXPECT_EQ(record->videoTracks[0].failed, std::optional(true));
            EXPECT_EQ(record->programTrack->failed, std::optional(true));
            // The count is left out when the program has a picture, while a program without one
            // says 0, as in the tests above.
            EXPECT_FALSE(record->programTrack->appendedFrames); // it holds a picture
        }
    }
}

TEST(RecordingCoordinatorTest, DriftIsReportedEveryThirtyTicks)
{
    // Thirty ticks of 2 ms make the report come within a fraction of a second.
    Rig rig([](RecordingCoordinator::Options& o) { o.statsInterval = 2ms; });
    ASSERT_FALSE(rig.start({source("Host")}));
    test::LogCapture logs;
    // 0.5 ms more host time than the two buffers' samples last.
    rig.feed(0.010);
    // The first buffer's samples end at 0.010 s plus one block. This stamp is 0.5 ms later, so
    // host time has run 0.5 ms ahead of the samples.
    rig.feed(0.0105 + 1024 / kRate);
    ASSERT_TRUE(test::waitUntil([&] { return rig.recorder->audioClockDriftMs().has_value(); }));
    EXPECT_NEAR(*rig.recorder->audioClockDriftMs(), 0.5, 1e-6);
    EXPECT_GE(logs.count(QStringLiteral("lydklokke vs. host = 0.5 ms")), 1);
    // Half a millisecond is far below the 40 ms at which the warning is logged.
    EXPECT_EQ(logs.count(QStringLiteral("Clock-drift over 40 ms")), 0);
}

TEST(RecordingCoordinatorTest, ChangedRecordIsRewrittenWhileRecording)
{
    // Allows a rewrite at each tick, so the change should be on disk soon after it is made.
    Rig rig([](RecordingCoordinator::Options& o) { o.manifestRewriteTicks = 1; });
    ASSERT_FALSE(rig.start({source("Host")}));
    rig.now = kZero + 12.0;
    rig.recorder->addMarker(MarkerDefinition{QUuid::createUuid(), "Cut here", MarkerColor::orange});
    rig.recorder->logCut(QStringLiteral("Host"), QStringLiteral("cut"), std::nullopt);
    ASSERT_TRUE(rig.recorder->insertSyncMarker());
    // No stop has been asked for, so what is read here was written during the recording. One of
    // each event must have arrived; the rewrite may catch them in steps, hence the polling.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto record = test::readRecord(rig.folder());
        return record && record->markers.size() == 1 && record->switchEvents.size() == 1
            && record->syncMarkers.size() == 1;
    }));
}

TEST(RecordingCoordinatorTest, IdleOperationsDoNothing)
{
    Rig rig;
    test::LogCapture logs;
    rig.recorder->logCut(QStringLiteral("A"), QStringLiteral("cut"), std::nullopt);
    rig.recorder->addMarker(MarkerDefinition{QUuid::createUuid(), "M", MarkerColor::blue});
    EXPECT_FALSE(rig.recorder->insertSyncMarker());
    rig.recorder->logSoundEvent(QStringLiteral("id"), QStringLiteral("n"), QStringLiteral("start"));
    rig.recorder->addLiveVideoSource(QUuid::createUuid(), QStringLiteral("G"), 25.0);
    rig.recorder->addLiveAudioTrack(0, QStringLiteral("G"), 1);
    rig.recorder->appendVideo(VideoFrame{test::solidBuffer(8, 8, 0xFF000000), 1.0}, QUuid::createUuid());
    // With nothing to stop, the completion runs inside the call, so the flag can be checked
    // without waiting.
    bool done = false;
    rig.recorder->stop([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(rig.recorder->timelineMarkers().empty());
    EXPECT_EQ(rig.recorder->syncMarkerCount(), 0);
    // Being idle is an ordinary state for these calls, so they leave no line in the log either.
    EXPECT_TRUE(logs.lines().isEmpty());
    EXPECT_FALSE(QDir(rig.root()).exists());
}

TEST(RecordingCoordinatorTest, TheEngineKeepsAHandOffThatOutlivesTheRecorder)
{
    Rig rig;
    rig.audio.tracks = {track("Mic", 0)};
    ASSERT_FALSE(rig.start({source("Host")}));
    rig.feed(0.0, 1024, 0.2f);
    // The folder has to be read now, as the path comes from the recorder that is about to go.
    const auto folder = rig.folder();
    rig.recorder.reset(); // gone while recording: nothing is finalised, nothing crashes
    // The rig still holds the sink, as an engine in the middle of a callback would. The call must
    // be harmless, and its buffer goes nowhere.
    rig.feed(1024 / kRate, 1024, 0.2f);
    EXPECT_FALSE(std::filesystem::exists(folder / "SESSION-INFO.txt"));
    const auto wav = test::readWav(folder / "Audio ISO/Audio_1_Mic.wav");
    ASSERT_TRUE(wav);
    // The buffer fed before the recorder went is in the file, and the one after it is not: the
    // file stays readable even without a proper stop.
    EXPECT_EQ(wav->samples[0].size(), 1024u);
}

} // namespace
} // namespace kb
