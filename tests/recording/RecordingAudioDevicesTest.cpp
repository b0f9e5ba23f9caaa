// The recorder's WAV files when an interface goes and comes back during a recording: the
// audio engine on a manual-clocked virtual studio, the recorder with real WAV writers
// (and fake movie sinks), then the files as written.

#include "EngineTestSupport.h"
#include "FakeMovieSink.h"
#include "RecordingTestSupport.h"
#include "platform/HostClock.h"
#include "recording/DiskSpaceMonitor.h"
#include "recording/RecordingCoordinator.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace kb {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kWindow = 2048; // samples per look at a file

struct Window {
    float alpha = 0; // amplitude of Alpha's 300 Hz
    float beta = 0;  // amplitude of Beta's 500 Hz
    float mean = 0;  // the camera ring's constant level shows here
    float loudest = 0;
};

std::vector<Window> windows(const std::vector<float>& samples)
{
    std::vector<Window> out;
    for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
        const std::vector<float> part(samples.begin() + std::ptrdiff_t(at), samples.begin() + std::ptrdiff_t(at + kWindow));
        out.push_back({test::toneAmplitude(part, 300), test::toneAmplitude(part, 500),
                       std::accumulate(part.begin(), part.end(), 0.0f) / float(kWindow), test::loudest(part)});
    }
    return out;
}

// Alpha (300 Hz) and Beta (500 Hz) combined, a camera's NDI sound (a constant 0.5) after
// them; Beta is unplugged a second into the recording and plugged in again a second later.
TEST(RecordingAudioDevicesTest, EachFileKeepsItsOwnInputWhileAnInterfaceIsAway)
{
    test::Studio studio(QStringLiteral("Alpha:1~tone300,Beta:1~tone500"));
    HostClock::ScopedOverride clock{[system = studio.system] { return system->now(); }};
    test::storeTracks(studio.defaults, {test::preset(QStringLiteral("Alpha"), studio.uid(QStringLiteral("Alpha")), 0),
                                        test::preset(QStringLiteral("Beta"), studio.uid(QStringLiteral("Beta")), 0),
                                        test::preset(QStringLiteral("Camera"), QStringLiteral("ndi:Cam"), 0)});
    AudioCaptureEngine engine(&studio.defaults);
    auto timer = std::make_unique<test::SteppedCall>();
    auto* restart = timer.get();
    engine.setRestartTimer(std::move(timer));
    engine.start();
    ASSERT_TRUE(engine.isRunning()) << qPrintable(engine.errorMessageText());
    const auto camera = engine.registerNetworkAudio(QStringLiteral("ndi:Cam"), QStringLiteral("Cam"), 1);
    test::flushMainThread();
    const auto play = [&](double seconds) {
        for (double done = 0; done < seconds; done += 0.2) {
            test::feed(*camera, 0.5f, 0.3);
            studio.advance(0.2);
        }
    };

    auto log = std::make_shared<test::FakeMovieSink::Log>();
    auto controls = std::make_shared<test::FakeMovieSink::Controls>();
    RecordingCoordinator::Options options;
    options.movieBackend = test::FakeMovieSink::backend(log, controls);
    options.defaults = &studio.defaults;
    auto recorder = RecordingCoordinator::create(std::move(options));
    DiskSpaceMonitor disk{[](const QString&) { return std::optional<std::int64_t>(500'000'000'000); }, nullptr};
    for (const auto& t : engine.tracks())
        t->timeline().reset();
    engine.setTimelineActive(true);
    VideoEncodingSettings encoding;
    encoding.codec = VideoCodecOption::h264;
    ASSERT_FALSE(recorder->start(QStringLiteral("Devices"), studio.dir.filePath(QStringLiteral("Sessions")), encoding,
                                 {{QUuid::createUuid(), QStringLiteral("Cam"), 25.0}}, engine, disk, std::nullopt));

    play(2.0); // the zero is a second in
    ASSERT_TRUE(studio.system->removeDevice(studio.uid(QStringLiteral("Beta"))));
    studio.advance(0.05);
    test::flushMainThread();
    restart->advance(AudioCaptureEngine::kRestartDelaySeconds);
    ASSERT_TRUE(engine.isRunning());
    play(1.0);
    VirtualDeviceSetup beta;
    beta.name = QStringLiteral("Beta");
    beta.inputChannels = 1;
    beta.toneHz = 500;
    studio.system->addDevice(beta);
    test::flushMainThread();
    restart->advance(AudioCaptureEngine::kRestartDelaySeconds);
    ASSERT_EQ(engine.activeDeviceUIDs().size(), 2);
    play(1.5);

    engine.setTimelineActive(false);
    bool done = false;
    recorder->stop([&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 60s));
    engine.stop();

    const std::filesystem::path folder = recorder->sessionFolderPath().toStdString();
    const auto record = test::readRecord(folder);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->audioTracks.size(), 3u);
    std::map<std::string, std::vector<Window>> files;
    for (const auto& track : record->audioTracks) {
        const auto wav = test::readWav(folder / track.fileName);
        ASSERT_TRUE(wav) << track.fileName;
        ASSERT_EQ(wav->samples.size(), 1u);
        files[track.channelName] = windows(wav->samples[0]);
        ASSERT_GT(files[track.channelName].size(), 40u) << track.fileName; // about 3.5 s
    }

    // No file ever carries another input's sound.
    for (const auto& w : files["Alpha"]) {
        EXPECT_GT(w.alpha, 0.2f);
        EXPECT_LT(w.beta, 0.02f);
        EXPECT_LT(std::fabs(w.mean), 0.02f);
    }
    int silent = 0;
    for (const auto& w : files["Beta"]) {
        EXPECT_LT(w.alpha, 0.02f);
        EXPECT_LT(std::fabs(w.mean), 0.02f);
        silent += w.loudest == 0.0f;
    }
    for (const auto& w : files["Camera"]) {
        EXPECT_LT(w.alpha, 0.02f);
        EXPECT_LT(w.beta, 0.02f);
    }
    // Beta's file: its tone, silence while it was away, its tone again.
    const auto& b = files["Beta"];
    EXPECT_GT(b.front().beta, 0.2f);
    EXPECT_GT(b.back().beta, 0.2f);
    EXPECT_GE(silent, 15); // most of the second it was away (time lost to the restart aside)
}

} // namespace
} // namespace kb
