// The control API against the real studio: its application state, its control server and
// its main window (four 1080p25 test patterns, offscreen) on the main thread as in the
// application, and fifty connected clients on a thread of their own.
//  - "cut" round trips, each changing the program, sent in turn by the fifty clients:
//    target p99 <= 5 ms, and within twice the echo server's p99. A trivial echo server on
//    a thread of its own, with fifty clients of its own, answers the same message in
//    alternation with the studio: the floor of a round trip on this machine at this
//    moment. The fifty connect at once, with the server's own limits.
//  - the fifty clients all see a change: target <= 300 ms from the command to the last
//    client's status (the status is pushed every 0.25 s when it changed);
//  - building and serialising the status of a large studio (16 sources, 16 tracks, 30
//    sounds): target <= 0.3 ms.
//
// --round-trips=N sets the round trips of each server (default 2000; 60 in the smoke run).
// --gap-ms=G pauses G ms after each pair of round trips (default 0: back to back, so each
// cut also waits for the window to follow the one before; 40 is two pictures at 50 fps,
// nearer an operator's pace).
#include "ControlClients.h"
#include "support/LoadAverage.h"
#include "support/MainThreadLoad.h"
#include "support/NamedFigures.h"
#include "StudioFixture.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/SoundboardEngine.h"
#include "control/ControlJson.h"
#include "control/ControlStatus.h"
#include "support/TestSupport.h"
#include "ui/DarkAppearance.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QTcpServer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using kb::bench::Clock;
using kb::bench::namedFigures;

constexpr int kClients = 50;
constexpr int kSources = 4;
constexpr double kRoundTripTargetMs = 5;
constexpr double kEchoRatioTarget = 2;
int g_roundTrips = 2000;
int g_changes = 12;
int g_gapMs = 0;

std::uint16_t freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString cutTo(int source)
{
    return QStringLiteral(R"({"command":"cut","source":%1})").arg(source);
}

// The studio as the operator has it: the state with its real control server listening on
// a free local port, four 1080p25 test patterns and the main window shown.
struct Studio {
    Studio()
        : fixture(kb::test::StudioFixture::Options{.demoSources = false, .controlServer = true})
    {
        kb::AppState& state = fixture.state();
        state.settings().setControlAPIPort(port = freePort());
        state.setUp();
        for (int i = 0; i < kSources; ++i)
            state.addTestPatternSource(1920, 1080, 25);
        ready = kb::test::waitUntil(
            [&state] {
                kb::test::flushEvents();
                return std::all_of(state.sources().begin(), state.sources().end(),
                                   [](const auto& source) { return source->frameStore()->latest().has_value(); });
            },
            std::chrono::seconds(30));
        window = std::make_unique<kb::MainWindow>(state, fixture.quitGuard(), fixture.services());
        window->resize(kb::MainWindow::kMinimumWidth, kb::MainWindow::kMinimumHeight);
        window->show();
        kb::test::waitUntil([] { return false; }, std::chrono::milliseconds(1000)); // let it settle
    }

    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)); }

    kb::test::StudioFixture fixture;
    std::unique_ptr<kb::MainWindow> window;
    std::uint16_t port = 0;
    bool ready = false;
};

void reportRoundTrips(benchmark::State& state, const std::vector<double>& studio, const std::vector<double>& echo)
{
    using kb::bench::percentile;
    state.counters["p50_ms"] = percentile(studio, 0.5);
    state.counters["p99_ms"] = percentile(studio, 0.99);
    state.counters["max_ms"] = percentile(studio, 1.0);
    state.counters["echo_p50_ms"] = percentile(echo, 0.5);
    state.counters["echo_p99_ms"] = percentile(echo, 0.99);
    state.counters["round_trips"] = double(studio.size());
    namedFigures()["cut round trip, 50 clients, p50 (ms)"] = percentile(studio, 0.5);
    namedFigures()["cut round trip, 50 clients, p99 (ms, target <= 5)"] = percentile(studio, 0.99);
    namedFigures()["echo server round trip, 50 clients, p50 (ms)"] = percentile(echo, 0.5);
    namedFigures()["echo server round trip, 50 clients, p99 (ms)"] = percentile(echo, 0.99);
}

void BM_CutRoundTrips(benchmark::State& state)
{
    Studio studio;
    if (!studio.ready) {
        state.SkipWithError("the test patterns gave no pictures");
        return;
    }
    kb::bench::EchoServer echo;
    std::vector<double> studioMs;
    std::vector<double> echoMs;
    bool connected = false;
    bool answered = true;
    for (auto _ : state) {
        kb::bench::runOnClientThread([&] {
            kb::bench::ClientSet clients(studio.url(), kClients);
            kb::bench::ClientSet echoClients(echo.url(), kClients);
            connected = clients.waitReady(true) && echoClients.waitReady(false);
            int source = clients[0].onProgram;
            for (int i = 0; connected && answered && i < g_roundTrips; ++i) {
                source = source == 1 ? 2 : 1;
                const QString message = cutTo(source);
                const auto floor = echoClients.roundTrip(i % kClients, message);
                const auto trip = clients.roundTrip(i % kClients, message);
                answered = floor && trip;
                if (g_gapMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(g_gapMs));
                if (answered) {
                    echoMs.push_back(*floor);
                    studioMs.push_back(*trip);
                }
            }
        });
    }
    if (!connected || !answered) {
        state.SkipWithError(connected ? "a command got no reply" : "not every client connected");
        return;
    }
    reportRoundTrips(state, studioMs, echoMs);
}
BENCHMARK(BM_CutRoundTrips)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a cut costs the main thread before the command's reply can leave: the state's
// cut with every synchronous reaction to it, the window's included (its paints follow
// later in the event loop).
void BM_CutOnTheMainThread(benchmark::State& state)
{
    Studio studio;
    if (!studio.ready) {
        state.SkipWithError("the test patterns gave no pictures");
        return;
    }
    kb::AppState& app = studio.fixture.state();
    std::vector<double> cpuMs;
    std::int64_t index = 0;
    for (auto _ : state) {
        index = 1 - index;
        const double before = kb::bench::threadCpuMs();
        app.cutToIndex(index);
        cpuMs.push_back(kb::bench::threadCpuMs() - before);
        kb::test::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    state.counters["cpu_p50_ms"] = kb::bench::percentile(cpuMs, 0.5);
    state.counters["cpu_p99_ms"] = kb::bench::percentile(cpuMs, 0.99);
}
BENCHMARK(BM_CutOnTheMainThread)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FiftyClientsSeeAChange(benchmark::State& state)
{
    Studio studio;
    if (!studio.ready) {
        state.SkipWithError("the test patterns gave no pictures");
        return;
    }
    std::vector<double> ms;
    bool seen = true;
    for (auto _ : state) {
        kb::bench::runOnClientThread([&] {
            kb::bench::ClientSet clients(studio.url(), kClients);
            seen = clients.waitReady(true);
            int source = clients[0].onProgram;
            for (int i = 0; seen && i < g_changes; ++i) {
                source = source == 1 ? 2 : 1;
                const auto sent = Clock::now();
                clients[0].socket.sendTextMessage(cutTo(source));
                seen = kb::bench::spinUntil([&] {
                    for (int c = 0; c < clients.size(); ++c)
                        if (clients[c].onProgram != source)
                            return false;
                    return true;
                });
                Clock::time_point last = sent;
                for (int c = 0; c < clients.size(); ++c)
                    last = std::max(last, clients[c].statusAt);
                ms.push_back(std::chrono::duration<double, std::milli>(last - sent).count());
            }
        });
    }
    if (!seen) {
        state.SkipWithError("not every client saw the change");
        return;
    }
    state.counters["max_ms"] = kb::bench::percentile(ms, 1.0);
    state.counters["median_ms"] = kb::bench::percentile(ms, 0.5);
    namedFigures()["50 clients see a change, worst (ms, target <= 300)"] = kb::bench::percentile(ms, 1.0);
}
BENCHMARK(BM_FiftyClientsSeeAChange)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StatusBuild(benchmark::State& state)
{
    kb::test::StudioFixture fixture(kb::test::StudioFixture::Options{.demoSources = false});
    kb::AppState& studio = fixture.state();
    for (int i = 0; i < 16; ++i)
        studio.addTestPatternSource(64, 36, 10);
    std::vector<kb::AudioTrackPreset> presets;
    for (int i = 0; i < 16; ++i) {
        kb::AudioTrackPreset preset;
        preset.name = QStringLiteral("Track %1").arg(i + 1);
        preset.isArmed = true;
        preset.gainDB = -0.1 * i;
        preset.isSoundboard = i == 15;
        presets.push_back(preset);
    }
    studio.audioEngine().applyTrackPresets(presets);
    for (int i = 0; i < 30; ++i)
        studio.soundboard().addSound(QStringLiteral("/sounds/Sound %1.wav").arg(i + 1));
    std::size_t bytes = 0;
    std::vector<double> us;
    for (auto _ : state) {
        const auto start = Clock::now();
        const QByteArray status = kb::ControlJson::serialize(kb::statusPayload(studio));
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        bytes = std::size_t(status.size());
        benchmark::DoNotOptimize(status.data());
    }
    state.counters["bytes"] = double(bytes);
    state.counters["median_us"] = kb::bench::percentile(us, 0.5);
    namedFigures()["status build, 16 sources/16 tracks/30 sounds, median (ms, target <= 0.3)"] =
        kb::bench::percentile(us, 0.5) / 1000;
}
BENCHMARK(BM_StatusBuild)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("KESTRELBLOOM_AUDIO_BACKEND", "virtual", 0);
    QApplication application(argc, argv);
    kb::DarkAppearance::apply(application);
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gap-ms=", 9) == 0) {
            g_gapMs = std::max(0, std::atoi(argv[i] + 9));
            continue;
        }
        if (std::strncmp(argv[i], "--round-trips=", 14) == 0) {
            g_roundTrips = std::max(1, std::atoi(argv[i] + 14));
            continue;
        }
        if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0 && std::atof(argv[i] + 21) < 0.1) {
            g_roundTrips = std::min(g_roundTrips, 60); // the smoke run
            g_changes = 2;
        }
        args.push_back(argv[i]);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    std::printf("load average before: %s\n", qPrintable(kb::bench::loadAverage()));
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nload average after: %s\nTargets:\n", qPrintable(kb::bench::loadAverage()));
    kb::bench::printNamedFigures(72);
    if (const auto p99 = namedFigures().find("cut round trip, 50 clients, p99 (ms, target <= 5)"); p99 != namedFigures().end()) {
        std::printf("Cut round trip p99: %.2f ms (target <= %.0f ms: %s)\n", p99->second, kRoundTripTargetMs,
                    p99->second <= kRoundTripTargetMs ? "met" : "NOT met");
        const double echo = namedFigures()["echo server round trip, 50 clients, p99 (ms)"];
        std::printf("Cut round trip p99 against the echo server's: %.2f ms vs %.2f ms, %.2fx (target <= %.0fx: %s)\n",
                    p99->second, echo, p99->second / echo, kEchoRatioTarget,
                    p99->second <= kEchoRatioTarget * echo ? "met" : "NOT met");
    }
    benchmark::Shutdown();
    return 0;
}
