// The control API's speed over the real server and application state, offscreen:
//  - 1000 "cut" round trips over one local connection: target p99 ≤ 10 ms;
//  - 50 connected clients all see a change: target ≤ 300 ms from the command to the last
//    client's status (the status is pushed every 0.25 s when it changed);
//  - building and serialising the status of a large studio (16 sources, 16 tracks, 30
//    sounds): target ≤ 0.3 ms.
#include "app/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/SoundboardEngine.h"
#include "capture/video/FakeCaptureDevice.h"
#include "control/ControlJson.h"
#include "control/ControlServer.h"
#include "control/ControlStatus.h"
#include "diagnostics/DiskSpeedTester.h"
#include "diagnostics/EncoderSpeedTester.h"
#include "diagnostics/SupportPackage.h"
#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <numeric>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::map<std::string, double>& figures()
{
    static std::map<std::string, double> all;
    return all;
}

std::uint16_t freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Runs the event loop until `done` holds (or 10 s pass).
bool spinUntil(const std::function<bool()>& done)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

// The application state with its real control server, listening on a free local port.
struct Studio {
    Studio(int sources, int tracks, int sounds)
        : defaults(dir.filePath(QStringLiteral("settings.json")))
    {
        defaults.setBoolean(QStringLiteral("useDemoSources"), false);
        defaults.setString(QStringLiteral("storagePath"), dir.filePath(QStringLiteral("Recordings")));
        defaults.setInteger(QStringLiteral("controlAPIPort"), port = freePort());
        kb::AppState::Environment environment;
        environment.defaults = &defaults;
        environment.launchArguments = QStringList{QStringLiteral("control_bench")};
        environment.cameras = std::make_shared<kb::FakeCaptureDeviceProvider>(std::vector<kb::CaptureDeviceInfo>{});
        environment.deckLink = &deckLink;
        environment.ndi = &ndi;
        environment.services = {
            [](kb::UserDefaults&) { return std::make_unique<kb::DiskSpeedTester>(); },
            [](kb::UserDefaults& store) { return std::make_unique<kb::EncoderSpeedTester>(store); },
            [](kb::UserDefaults&) { return std::make_unique<kb::SupportPackage>(); },
            [](kb::UserDefaults&) { return std::make_unique<kb::ControlServer>(); },
        };
        state = std::make_unique<kb::AppState>(std::move(environment));
        for (int i = 0; i < sources; ++i)
            state->addTestPatternSource(64, 36, 10);
        std::vector<kb::AudioTrackPreset> presets;
        for (int i = 0; i < tracks; ++i) {
            kb::AudioTrackPreset preset;
            preset.name = QStringLiteral("Track %1").arg(i + 1);
            preset.isArmed = true;
            preset.gainDB = -0.1 * i;
            preset.isSoundboard = i == tracks - 1;
            presets.push_back(preset);
        }
        state->audioEngine().applyTrackPresets(presets);
        for (int i = 0; i < sounds; ++i)
            state->soundboard().addSound(QStringLiteral("/sounds/Sound %1.wav").arg(i + 1));
    }

    void listen()
    {
        state->controlServer().setAppState(state.get());
        state->controlServer().start();
    }

    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)); }

    QTemporaryDir dir;
    kb::UserDefaults defaults;
    kb::DLDeviceManager deckLink;
    kb::NDIFinder ndi;
    std::unique_ptr<kb::AppState> state;
    std::uint16_t port = 0;
};

// A client that counts replies and remembers which source its last status had on program.
struct Client {
    explicit Client(const QUrl& url)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString& text) {
            const auto json = nlohmann::json::parse(text.toStdString(), nullptr, false);
            if (!json.contains("event")) {
                ++replies;
            } else if (json["event"] == "status") {
                const auto& sources = json["sources"];
                for (std::size_t i = 0; i < sources.size(); ++i) {
                    if (sources[i]["onProgram"] == true)
                        onProgram = int(i) + 1;
                }
                statusAt = Clock::now();
            }
        });
        socket.open(url);
    }
    QWebSocket socket;
    int replies = 0;
    int onProgram = 0;
    Clock::time_point statusAt;
};

void BM_CutRoundTrip(benchmark::State& state)
{
    Studio studio(2, 2, 0);
    studio.listen();
    Client client(studio.url());
    if (!spinUntil([&] { return client.onProgram != 0; })) {
        state.SkipWithError("no connection");
        return;
    }
    std::vector<double> ms;
    int source = 1;
    for (auto _ : state) {
        source = 3 - source;
        const int before = client.replies;
        const auto sent = Clock::now();
        client.socket.sendTextMessage(QStringLiteral(R"({"command":"cut","source":%1})").arg(source));
        spinUntil([&] { return client.replies > before; });
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["max_ms"] = percentile(ms, 1.0);
    figures()["cut round trip p99 (ms, target <= 10)"] = percentile(ms, 0.99);
}
BENCHMARK(BM_CutRoundTrip)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FiftyClientsSeeAChange(benchmark::State& state)
{
    Studio studio(2, 2, 0);
    studio.listen();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 50; ++i)
        clients.push_back(std::make_unique<Client>(studio.url()));
    const auto allOn = [&](int source) {
        return std::all_of(clients.begin(), clients.end(), [&](const auto& c) { return c->onProgram == source; });
    };
    if (!spinUntil([&] { return allOn(1); })) {
        state.SkipWithError("not every client connected");
        return;
    }
    std::vector<double> ms;
    int source = 1;
    for (auto _ : state) {
        source = 3 - source;
        const auto sent = Clock::now();
        clients[0]->socket.sendTextMessage(QStringLiteral(R"({"command":"cut","source":%1})").arg(source));
        spinUntil([&] { return allOn(source); });
        Clock::time_point last = sent;
        for (const auto& c : clients)
            last = std::max(last, c->statusAt);
        ms.push_back(std::chrono::duration<double, std::milli>(last - sent).count());
    }
    state.counters["mean_ms"] = std::accumulate(ms.begin(), ms.end(), 0.0) / double(std::max<std::size_t>(ms.size(), 1));
    state.counters["max_ms"] = percentile(ms, 1.0);
    figures()["50 clients see a change, worst (ms, target <= 300)"] = percentile(ms, 1.0);
}
BENCHMARK(BM_FiftyClientsSeeAChange)->Iterations(12)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StatusBuild(benchmark::State& state)
{
    Studio studio(16, 16, 30);
    std::size_t bytes = 0;
    std::vector<double> us;
    for (auto _ : state) {
        const auto start = Clock::now();
        const QByteArray status = kb::ControlJson::serialize(kb::statusPayload(*studio.state));
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        bytes = std::size_t(status.size());
        benchmark::DoNotOptimize(status.data());
    }
    state.counters["bytes"] = double(bytes);
    state.counters["median_us"] = percentile(us, 0.5);
    figures()["status build, 16 sources/16 tracks/30 sounds, median (ms, target <= 0.3)"] = percentile(us, 0.5) / 1000;
}
BENCHMARK(BM_StatusBuild)->Unit(benchmark::kMicrosecond);


} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nTargets:\n");
    for (const auto& [name, value] : figures())
        std::printf("  %-72s %8.3f\n", name.c_str(), value);
    benchmark::Shutdown();
    return 0;
}
