// Loading the settings at start (the store reads its file, AppSettings reads every key and
// writes the new control token back) from files near the store's 16 MiB bound:
//  - 100,000 valid marker presets in "markerDefinitions" (about 11 MB of data): only the
//    first nine are kept;
//  - 5,900,000 nested brackets in the data of "markerDefinitions": refused by the store's
//    nesting bound, which the file's own check cannot see inside the base64 text;
//  - for reference, a plain file of the same size holding one long text under a key no
//    setting reads: what a file of that size costs whatever it holds.
// The figure is the wall time of one load.
//
// Target: each case at most 2 × the reference of its size (the value costs about what
// its bytes cost); before, the nested brackets took 4–5 s and the presets 6–18 s of the start.
#include "app/state/AppSettings.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include "support/NamedFigures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using kb::bench::namedFigures;

QByteArray manyPresets()
{
    QByteArray list = "[";
    for (int i = 0; i < 100'000; ++i)
        list += (i ? "," : "") + QStringLiteral(R"({"id":"%1","name":"Marker %2","color":"green"})")
                                     .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                                     .arg(i + 1)
                                     .toUtf8();
    return list + "]";
}

QByteArray deepBrackets()
{
    constexpr int kLevels = 5'900'000;
    return QByteArray(kLevels, '[') + QByteArray(kLevels, ']');
}

// The settings file: the data under "markerDefinitions", or (`plain`) as long a text under
// a key no setting reads.
QByteArray settingsFile(const QByteArray& data, bool plain)
{
    const QByteArray encoded = data.toBase64();
    return R"({"onboardingShown": true, "sessionName": "Show", )"
           + (plain ? R"("unread": ")" + encoded + "\"}" : R"("markerDefinitions": {"$data": ")" + encoded + "\"}}");
}

void BM_SettingsLoad(benchmark::State& state)
{
    const bool deep = state.range(0) == 1;
    const bool plain = state.range(1) == 1;
    const QByteArray file = settingsFile(deep ? deepBrackets() : manyPresets(), plain);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    double worst = 0;
    std::size_t presets = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(file);
        out.close();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        kb::UserDefaults store(path);
        const kb::AppSettings settings(store);
        worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        presets = settings.markerDefinitions().size();
    }
    state.counters["file_MB"] = double(file.size()) / 1e6;
    state.counters["presets"] = double(presets);
    const std::string what = deep ? "5,900,000 nested brackets" : "100,000 marker presets";
    namedFigures()[what + (plain ? ", plain file of that size (s)" : " (s)")] = worst;
}
BENCHMARK(BM_SettingsLoad)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"deep", "plain"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nWorst load (target: each case at most 2 x the plain file of its size):\n");
    kb::bench::printNamedFigures(60);
    benchmark::Shutdown();
    return 0;
}
