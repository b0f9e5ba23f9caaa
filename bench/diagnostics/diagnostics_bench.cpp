// The diagnostics' own time, measured on the machine's temporary folder:
//  - the disk write-speed test with the application's limits (8 MiB blocks until 2.0 s or
//    256 blocks, then the flush), from the start to its result: target ≤ 2.5 s; and the
//    whole run with the removal of the file, which the tester does after showing the
//    result (freeing a large file takes ext4 about a millisecond per MiB);
//  - collecting and packing a support package whose log holds 4 MB of the last 24 hours
//    (with secrets to replace), three session records and five crash reports: target ≤ 3 s.
#include "diagnostics/DiskSpeedMeasurement.h"
#include "diagnostics/SupportCollector.h"
#include "diagnostics/SupportSnapshot.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/NamedFigures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

using kb::bench::namedFigures;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_DiskSpeedTest(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Recordings"));
    double worst = 0;
    double worstToResult = 0;
    double speed = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto outcome = kb::DiskSpeedMeasurement::run(folder, {}, nullptr, [&](const auto&) {
            worstToResult = std::max(worstToResult, secondsSince(start));
        });
        worst = std::max(worst, secondsSince(start));
        if (!outcome.result) {
            state.SkipWithError(outcome.error ? qPrintable(outcome.error->description()) : "failed");
            return;
        }
        speed = outcome.result->bytesPerSecond;
        state.counters["direct_io"] = outcome.result->directIO ? 1 : 0;
        state.counters["MiB_written"] = double(outcome.result->bytesWritten) / double(1 << 20);
    }
    state.counters["MB_per_s"] = speed / 1e6;
    namedFigures()["disk test, start to result, worst (s, target <= 2.5)"] = worstToResult;
    namedFigures()["disk test, whole run with the file's removal, worst (s)"] = worst;
    namedFigures()["disk test, measured speed (MB/s)"] = speed / 1e6;
}
BENCHMARK(BM_DiskSpeedTest)->Unit(benchmark::kMillisecond)->UseRealTime();

// A machine's worth of what the collection reads: a 4 MB log, six recordings with media,
// six crash reports, a hundred settings and two secrets that appear in the log.
struct SupportFixture {
    SupportFixture()
    {
        options.temporaryFolder = dir.filePath(QStringLiteral("tmp"));
        options.logFilePath = dir.filePath(QStringLiteral("data/Logs/kestrelbloom.log"));
        options.crashFolder = dir.filePath(QStringLiteral("data/Crashes"));
        QDir().mkpath(options.temporaryFolder);
        QDir().mkpath(options.crashFolder);
        QDir().mkpath(QFileInfo(options.logFilePath).path());

        const QString token = QStringLiteral("b7c1d2e3f4a5968778695a4b3c2d1e0f");
        const QString key = QStringLiteral("call-service-key-2f8e");
        QFile log(options.logFilePath);
        log.open(QIODevice::WriteOnly);
        const QDateTime now = QDateTime::currentDateTime();
        for (qint64 written = 0, i = 0; written < 4'000'000; ++i) {
            const QByteArray line = now.addMSecs(-i * 20).toString(Qt::ISODateWithMs).toUtf8()
                                    + " [recording] info: Fragment skrevet for Cam" + QByteArray::number(i % 8)
                                    + (i % 500 == 0 ? " token " + token.toUtf8() + " key " + key.toUtf8() : QByteArray())
                                    + " (" + QByteArray::number(i * 7919 % 100000) + " bytes i køen)\n";
            log.write(line);
            written += line.size();
        }
        log.close();
        logBytes = QFileInfo(options.logFilePath).size();

        snapshot.storageFolder = dir.filePath(QStringLiteral("Recordings"));
        for (int i = 0; i < 6; ++i) {
            const QString session = QDir(snapshot.storageFolder).filePath(QStringLiteral("Show_%1").arg(i));
            QDir().mkpath(session + QStringLiteral("/Video ISO"));
            write(session + QStringLiteral("/session.json"), QByteArray(60'000, ' '));
            write(session + QStringLiteral("/SESSION-INFO.txt"), QByteArray(4'000, 'i'));
            write(session + QStringLiteral("/Video ISO/Cam1.mov"), QByteArray(1 << 20, 'm'));
        }
        for (int i = 0; i < 6; ++i)
            write(QDir(options.crashFolder).filePath(QStringLiteral("Kestrelbloom-%1.crash").arg(i)), QByteArray(40'000, 'c'));

        snapshot.takenAt = QDateTime::currentDateTimeUtc();
        snapshot.appVersion = QStringLiteral("1.0.0");
        snapshot.appBuild = QStringLiteral("1");
        for (int i = 0; i < 100; ++i)
            snapshot.settings.emplace_back(QStringLiteral("setting%1").arg(i, 3, 10, QLatin1Char('0')), QString(200, QLatin1Char('v')));
        snapshot.redaction = kb::SupportRedaction({token, key});
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }

    QTemporaryDir dir;
    kb::SupportCollector::Options options;
    kb::SupportSnapshot snapshot;
    qint64 logBytes = 0;
};

void BM_SupportCollection(benchmark::State& state)
{
    SupportFixture fixture;
    double worst = 0;
    qint64 archiveBytes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto outcome = kb::SupportCollector::collect(fixture.snapshot, fixture.options);
        worst = std::max(worst, secondsSince(start));
        if (outcome.error) {
            state.SkipWithError(qPrintable(outcome.error->description()));
            return;
        }
        archiveBytes = QFileInfo(outcome.archivePath).size();
        state.PauseTiming();
        QDir(outcome.privateFolder).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["log_MB"] = double(fixture.logBytes) / 1e6;
    state.counters["archive_MB"] = double(archiveBytes) / 1e6;
    namedFigures()["support collection, 4 MB log, worst (s, target <= 3)"] = worst;
}
BENCHMARK(BM_SupportCollection)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nTargets:\n");
    kb::bench::printNamedFigures(72);
    benchmark::Shutdown();
    return 0;
}
