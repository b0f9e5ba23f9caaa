/*
 * Measures the load of a running Qt event loop by reading CPU clocks before and after each round
 * and summing the differences. The thread clock belongs to whichever thread calls, so
 * measureEventLoop has to run on the thread whose load is wanted.
 */
#include "support/MainThreadLoad.h"

#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <ctime>

namespace kb::bench {

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // For example, 2 s and 500,000,000 ns give 2000 + 500 = 2500 ms.
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void runEventLoop(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool PaintCounter::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Paint)
        ++paints;
    // False passes the event on, so a watched widget still paints.
    return false;
}

MainThreadLoad measureEventLoop(benchmark::State& state, int roundMs)
{
    MainThreadLoad load;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        const double processStart = processCpuMs();
        runEventLoop(roundMs);
        load.cpuMs += threadCpuMs() - cpuStart;
        load.processCpuMs += processCpuMs() - processStart;
        // Wall time starts before the CPU readings and ends after them, so it encloses both CPU
        // intervals.
        load.wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    return load;
}

} // namespace kb::bench
