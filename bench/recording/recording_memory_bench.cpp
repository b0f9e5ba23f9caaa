// The studio's memory while it records: the real application state with its main window
// (offscreen), four 1080p50 test patterns and the program, recorded as 1080p50 H.264 for
// --seconds=S (default 60) with a cut or a fade every two seconds; the resident memory of
// the process sampled every 50 ms before, during and after the recording, with the
// memory of the pictures waiting on the writers' queues at the same moments and the
// cores the process used while it recorded (what the peak is made of, and whether the
// machine kept up).
//
// Targets: peak resident memory while recording <= 700 MB with no picture dropped (where
// the machine keeps up: the load average is printed before and after); 10 s after the
// stop, resident memory within 25 % of its value before the recording.
//
// --sources=N records N sources instead of four (the targets are for four). --smoke (the
// CI run) records for 3 s and waits 3 s after the stop; its figures are not judged.
#include "BenchSupport.h"
#include "StudioFixture.h"
#include "support/LoadAverage.h"
#include "support/TestSupport.h"

#include "app/state/AppState.h"
#include "recording/PictureQueueBudget.h"
#include "recording/RecordingCoordinator.h"
#include "ui/DarkAppearance.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int kSources = 4;
constexpr double kPeakTargetMB = 700;
constexpr double kAfterTargetFraction = 0.25;

double residentMB()
{
    QFile file(QStringLiteral("/proc/self/statm"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

// The resident memory and the bytes of the pictures waiting on the writers' queues every
// 50 ms on a thread of its own; their peaks since the last reset.
class MemorySampler {
public:
    MemorySampler()
        : thread_([this] {
            while (running_) {
                const double mb = residentMB();
                const double queuedMB = double(kb::PictureQueueBudget::reservedBytes()) / 1e6;
                {
                    std::lock_guard lock(mutex_);
                    peak_ = std::max(peak_, mb);
                    queuedPeak_ = std::max(queuedPeak_, queuedMB);
                }
                std::this_thread::sleep_for(50ms);
            }
        })
    {
    }
    ~MemorySampler()
    {
        running_ = false;
        thread_.join();
    }
    double takePeak()
    {
        std::lock_guard lock(mutex_);
        queuedPeak_ = 0;
        return std::exchange(peak_, residentMB());
    }
    // The most the queued pictures held since takePeak(), in MB.
    double queuedPeak()
    {
        std::lock_guard lock(mutex_);
        return queuedPeak_;
    }

private:
    std::atomic<bool> running_{true};
    std::mutex mutex_;
    double peak_ = 0;
    double queuedPeak_ = 0;
    std::thread thread_;
};

void run(std::chrono::milliseconds time)
{
    kb::test::waitUntil([] { return false; }, time);
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("KESTRELBLOOM_AUDIO_BACKEND", "virtual", 0);
    QApplication application(argc, argv);
    kb::DarkAppearance::apply(application);
    double seconds = 60;
    auto settle = 10s;
    bool smoke = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = std::max(1.0, std::atof(argv[i] + 10));
        else if (std::strncmp(argv[i], "--sources=", 10) == 0)
            kSources = std::max(1, std::atoi(argv[i] + 10));
        else if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
    }
    if (smoke) {
        seconds = 3;
        settle = 3s;
    }

    MemorySampler sampler;
    kb::test::StudioFixture fixture(kb::test::StudioFixture::Options{.demoSources = false, .realMovies = true});
    kb::AppState& studio = fixture.state();
    studio.settings().setCodec(kb::VideoCodecOption::h264);
    studio.settings().editQuality([](kb::RecordingQuality& quality) {
        quality.resolution = kb::RecordingQuality::ResolutionOption::hd1080;
        quality.frameRate = kb::RecordingQuality::FrameRateOption::fps50;
    });
    studio.setUp();
    for (int i = 0; i < kSources; ++i)
        studio.addTestPatternSource(1920, 1080, 50);
    kb::MainWindow window(studio, fixture.quitGuard(), fixture.services());
    window.resize(kb::MainWindow::kMinimumWidth, kb::MainWindow::kMinimumHeight);
    window.show();
    run(smoke ? 2s : 5s); // pictures, previews and pools settle

    std::printf("%d x 1080p50 H.264 sources + program, %.0f s; load average before: %s\n", kSources, seconds,
                qPrintable(kb::bench::loadAverage()));
    const double before = residentMB();
    sampler.takePeak();
    const double cpuBefore = kb::bench::processCpuSeconds();
    if (!fixture.rig().startRecording()) {
        std::printf("the recording did not start\n");
        return 1;
    }
    const auto start = Clock::now();
    for (int cut = 1; Clock::now() - start < std::chrono::duration<double>(seconds); ++cut) {
        run(std::min<std::chrono::milliseconds>(
            2000ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::duration<double>(seconds) - (Clock::now() - start))));
        studio.settings().setTransitionStyle(cut % 2 ? kb::AppSettings::TransitionStyle::dissolve
                                                     : kb::AppSettings::TransitionStyle::cut);
        studio.cutToIndex(cut % kSources);
    }
    const double recordedSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cores = (kb::bench::processCpuSeconds() - cpuBefore) / std::max(recordedSeconds, 1e-3);
    const double queuedPeak = sampler.queuedPeak();
    const auto session = fixture.rig().stopRecording(60s);
    const double peak = sampler.takePeak();
    run(settle);
    const double after = residentMB();

    std::printf("dropped pictures per movie:");
    const kb::bench::SessionDrops drops = kb::bench::printSessionDrops(session);
    std::printf(" (%d movies)\n", drops.movies);
    const bool failed = drops.movieFailed;
    const std::int64_t dropped = drops.read ? drops.droppedPictures : -1;
    const double change = (after - before) / std::max(before, 1.0);
    std::printf("load average after: %s\n", qPrintable(kb::bench::loadAverage()));
    std::printf("while recording: %.1f cores of %u busy in this process, pictures waiting on the writers' queues "
                "at most %.0f MB\n",
                cores, std::thread::hardware_concurrency(), queuedPeak);
    std::printf("resident memory: before %.0f MB, peak while recording %.0f MB (target <= %.0f MB: %s), "
                "%lld s after the stop %.0f MB (%+.0f %%, target within %.0f %%: %s)\n",
                before, peak, kPeakTargetMB, peak <= kPeakTargetMB ? "met" : "NOT met",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(settle).count()), after,
                100 * change, 100 * kAfterTargetFraction, std::abs(change) <= kAfterTargetFraction ? "met" : "NOT met");
    std::printf("RESULT: peak %.0f MB, after %.0f MB of %.0f MB before, dropped %lld pictures (target 0)%s%s\n", peak,
                after, before, static_cast<long long>(dropped), failed ? ", A WRITER FAILED" : "",
                smoke ? " [smoke run: not judged]" : "");
    return dropped < 0 || failed ? 1 : 0;
}
