#pragma once

#include <QObject>

#include <benchmark/benchmark.h>

class QEvent;

// The UI benchmarks' measure of the main thread: its CPU time over the wall time while
// the event loop runs as in the application, and the paints the views got meanwhile.
// All of it runs on the thread of the QApplication.
namespace kb::bench {

// CPU time this thread has used so far, in milliseconds.
double threadCpuMs();
// CPU time every thread of the process has used so far, in milliseconds.
double processCpuMs();

// Runs the event loop for `milliseconds` of wall time.
void runEventLoop(int milliseconds);

// Counts the paints of the widgets it watches; it must outlive them or stop being
// installed before it goes.
class PaintCounter final : public QObject {
public:
    void watch(QObject& widget) { widget.installEventFilter(this); }
    long paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The main thread's CPU and wall time over the benchmark's rounds, in milliseconds, and
// the CPU time of the whole process meanwhile (every thread: producers and workers too).
struct MainThreadLoad {
    double cpuMs = 0;
    double wallMs = 0;
    double processCpuMs = 0;
    double percentOfOneCore() const { return 100.0 * cpuMs / wallMs; }
    double processPercentOfOneCore() const { return 100.0 * processCpuMs / wallMs; }
    double wallSeconds() const { return wallMs / 1e3; }
};

// One round per iteration of `state`: the event loop run for `roundMs`.
MainThreadLoad measureEventLoop(benchmark::State& state, int roundMs);

} // namespace kb::bench
