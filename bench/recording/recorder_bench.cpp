// The recorder under a studio's load, and the cost of its audio hand-off.
//
// Load run (printed first): a recording through RecordingCoordinator with four 1080p50
// H.264 source writers, the 1080p50 program writer with its stereo mix and eight WAV
// files, fed for --seconds=S (default 60) in real time from camera-like test pictures
// and an eight-channel audio input. Reports the dropped pictures of every movie (target
// 0 on 8 cores), the time from stop() to its completion (target < 2 s) and the hand-off
// time per buffer measured on the feeding thread while all of that runs. The smoke run
// (--benchmark_min_time below 0.1) records for 2 s.
//
// BM_AudioHandoff: one widened buffer handed over on the tap thread, with the audio
// queue writing eight WAV files behind it: time per buffer (target < 20 µs) and
// allocations per buffer after warm-up (target 0).
#include "BenchSupport.h"
#include "support/AllocationCounter.h"
#include "support/LoadAverage.h"
#include "platform/HostClock.h"
#include "platform/UserDefaults.h"
#include "recording/ActiveRecording.h"
#include "recording/DiskSpaceMonitor.h"
#include "recording/EncoderThreadBudget.h"
#include "recording/RecordingAudioHandoff.h"
#include "recording/RecordingCoordinator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

namespace {

using namespace kb;
using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kFps = 50.0;
constexpr int kSources = 4;
constexpr int kTracks = 8;
constexpr double kRate = 48000.0;
constexpr int kBlock = 1024;

// A widened buffer of `channels` channels with a quiet signal, and a mix snapshot with
// one mono entry per track.
struct InputBuffer {
    explicit InputBuffer(int channels)
        : data(static_cast<std::size_t>(channels), std::vector<float>(kBlock))
    {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < kBlock; ++i)
                data[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                    0.1f * static_cast<float>(std::sin(0.01 * i * (c + 1)));
        for (auto& channel : data)
            pointers.push_back(channel.data());
        auto mix = std::make_shared<AudioMixSnapshot>();
        for (int t = 0; t < kTracks && t < channels; ++t)
            mix->entries.push_back({t, 1, 1.0f, false});
        snapshot = mix;
    }
    AudioInputBuffer at(double hostSeconds) const
    {
        return {pointers.data(), static_cast<int>(pointers.size()), kBlock, kRate, hostSeconds};
    }
    std::vector<std::vector<float>> data;
    std::vector<const float*> pointers;
    std::shared_ptr<const AudioMixSnapshot> snapshot;
};

void pump(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void runLoad(double seconds)
{
    std::printf("Recorder load: %d × 1080p50 H.264 sources + program + %d WAV files, %.0f s, %d cores\n", kSources,
                kTracks, seconds, EncoderThreadBudget::cores());
    const auto pictures = bench::cameraLikePictures(kWidth, kHeight, 50, kFps);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    RecordingCoordinator::Options options;
    options.defaults = &defaults;
    auto recorder = RecordingCoordinator::create(options);

    std::shared_ptr<AudioRecordingSink> sink;
    RecordingAudioInput audio;
    audio.sampleRate = kRate;
    audio.inputChannelCount = kTracks;
    for (int t = 0; t < kTracks; ++t)
        audio.tracks.push_back({QStringLiteral("Mic %1").arg(t + 1), true, 1, t});
    audio.installSink = [&](std::shared_ptr<AudioRecordingSink> s) { sink = std::move(s); };
    std::vector<SourceDescriptor> sources;
    for (int s = 0; s < kSources; ++s)
        sources.push_back({QUuid::createUuid(), QStringLiteral("Camera %1").arg(s + 1), kFps});
    VideoEncodingSettings encoding;
    encoding.codec = VideoCodecOption::h264;
    encoding.quality.resolution = RecordingQuality::ResolutionOption::hd1080;
    encoding.quality.frameRate = RecordingQuality::FrameRateOption::fps50;
    DiskSpaceMonitor disk;
    if (auto error = recorder->start(QStringLiteral("Load"), dir.filePath(QStringLiteral("Sessions")), encoding, sources,
                                     audio, disk, std::nullopt)) {
        std::printf("start failed: %s\n", qPrintable(error->description()));
        return;
    }

    // Sources and the audio input run on threads of their own, as capture threads do.
    std::atomic<bool> running{true};
    std::vector<std::thread> feeders;
    const auto begin = Steady::now();
    for (int s = 0; s < kSources; ++s)
        feeders.emplace_back([&, s] {
            const QUuid id = sources[static_cast<std::size_t>(s)].id;
            for (int n = 0; running.load(); ++n) {
                std::this_thread::sleep_until(begin + std::chrono::microseconds(static_cast<long long>(n * 1e6 / kFps)));
                const VideoFrame frame{pictures[static_cast<std::size_t>((n + s * 7) % pictures.size())],
                                       HostClock::now()};
                recorder->appendVideo(frame, id);
                if (s == 0)
                    if (const auto program = recorder->activeProgramWriter())
                        program->appendVideo(frame);
            }
        });
    std::atomic<bool> realTime{false};
    std::vector<double> handoffMicros;
    handoffMicros.reserve(static_cast<std::size_t>(seconds * kRate / kBlock) + 100);
    feeders.emplace_back([&] {
        // Like the engine's capture thread: real-time priority where the system grants it.
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
        realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        const InputBuffer input(kTracks);
        const double start = HostClock::now();
        for (int n = 0; running.load(); ++n) {
            const double due = start + (n + 1) * kBlock / kRate;
            std::this_thread::sleep_until(begin + std::chrono::microseconds(static_cast<long long>((due - start) * 1e6)));
            const auto t0 = Steady::now();
            sink->engineDidCaptureAudio(input.at(start + n * kBlock / kRate), input.snapshot);
            handoffMicros.push_back(std::chrono::duration<double, std::micro>(Steady::now() - t0).count());
        }
    });

    while (Steady::now() - begin < std::chrono::duration<double>(seconds + 1.0)) // + the second before the zero
        pump(100ms);
    running = false;
    for (auto& t : feeders)
        t.join();

    const auto stopAt = Steady::now();
    double stopSeconds = -1;
    recorder->stop([&] { stopSeconds = std::chrono::duration<double>(Steady::now() - stopAt).count(); });
    while (stopSeconds < 0)
        pump(10ms);

    std::printf("dropped pictures:");
    const bench::SessionDrops drops = bench::printSessionDrops(recorder->sessionFolderPath().toStdString());
    const std::int64_t dropped = drops.droppedPictures;
    const bool failed = drops.movieFailed || drops.soundFailed;
    std::printf("\nload average after: %s\n", qPrintable(bench::loadAverage()));
    std::printf("RESULT: dropped %lld pictures (target 0)%s; stop to complete %.3f s (target < 2 s); "
                "hand-off under load median %.2f µs, max %.2f µs (target < 20 µs, %s); audio buffers dropped %lld\n",
                static_cast<long long>(dropped), failed ? ", A WRITER FAILED" : "", stopSeconds, median(handoffMicros),
                handoffMicros.empty() ? 0.0 : *std::max_element(handoffMicros.begin(), handoffMicros.end()),
                realTime ? "real-time thread" : "normal thread: no real-time priority granted",
                static_cast<long long>(recorder->droppedAudioBuffers()));
    std::fflush(stdout);
}

void BM_AudioHandoff(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    ActiveRecording::Setup setup;
    setup.folder = dir.path().toStdString();
    setup.startHostSeconds = 1000;
    setup.audioSampleRate = kRate;
    setup.audioChannels = channels;
    ActiveRecording recording(std::move(setup), nullptr);
    recording.audioQueue().sync([&] {
        for (int t = 0; t < kTracks; ++t)
            recording.addAudioWriter(AudioFileWriter::create(t, QStringLiteral("T"),
                                                             dir.filePath(QStringLiteral("t%1.wav").arg(t)), kRate, 1));
    });
    RecordingAudioHandoff handoff;
    handoff.attach(&recording);
    const InputBuffer input(channels);
    double host = 1000;
    const auto handOver = [&] {
        handoff.engineDidCaptureAudio(input.at(host), input.snapshot);
        host += kBlock / kRate;
    };
    // Warm-up: every block has been used once and every writer's scratch has grown.
    for (int i = 0; i < 4 * recording.audioQueue().blockCount(); ++i) {
        handOver();
        if (i % 32 == 31)
            recording.audioQueue().sync([] {});
    }
    recording.audioQueue().sync([] {});

    std::uint64_t allocations = 0;
    std::int64_t calls = 0;
    for (auto _ : state) {
        const std::uint64_t before = bench::allocationCount();
        const auto t0 = Steady::now();
        handOver();
        const auto t1 = Steady::now();
        allocations += bench::allocationCount() - before;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        if (++calls % 32 == 0)
            recording.audioQueue().sync([] {}); // the disk keeps up: the pool never runs dry
    }
    recording.audioQueue().sync([] {});
    handoff.detach();
    state.counters["allocs_per_buffer"] = static_cast<double>(allocations) / static_cast<double>(std::max<std::int64_t>(calls, 1));
    state.counters["dropped"] = static_cast<double>(recording.audioQueue().droppedBlocks());
}
BENCHMARK(BM_AudioHandoff)->Arg(8)->Arg(32)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    double seconds = 60;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
            seconds = std::max(1.0, std::atof(argv[i] + 10));
            continue;
        }
        if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0 && std::atof(argv[i] + 21) < 0.1)
            seconds = 2;
        rest.push_back(argv[i]);
    }
    runLoad(seconds);
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
