#pragma once

#include "support/MainThreadLoad.h"

#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Shared set-up of the benchmarks that run views over the studio fixture's real state.
namespace kb {
class AppState;
class AudioCaptureEngine;
class FrameView;
} // namespace kb

namespace kb::bench {

// Waits, running events, until the studio has `count` sources and each has a picture;
// false when that took longer than `timeout`.
bool waitForPictures(AppState& studio, int count, std::chrono::seconds timeout);

// Gives every track of the engine new stereo meter values `hz` times a second while it
// runs, as the engine posts them: slow sine waves, different per track.
class MeterFeed {
public:
    MeterFeed(AudioCaptureEngine& engine, int hz);
    void start() { timer_.start(); }
    void stop() { timer_.stop(); }

private:
    void post();

    AudioCaptureEngine& engine_;
    QTimer timer_;
    long tick_ = 0;
};

// The pictures that reached a set of live views (written into the stores they show)
// since the tally was made, and the pictures the views painted meanwhile: a view that
// skips pictures does less work, so its CPU figure only counts per picture painted.
class PictureTally {
public:
    // Below this share of the pictures that arrived painted, a run skipped work.
    static constexpr double kMinPaintedShare = 0.9;

    explicit PictureTally(std::vector<const FrameView*> views);

    std::uint64_t arrived() const;
    std::uint64_t painted() const;
    double paintedShare() const;
    bool skippedWork() const { return paintedShare() < kMinPaintedShare; }

    // Counters pictures_arrived, pictures_painted, painted_percent and
    // cpu_ms_per_picture (`cpuMs` over the pictures painted).
    void report(benchmark::State& state, double cpuMs) const;
    // "painted 998 of 1000 pictures (99.8 %)", or the same beginning "SKIPPED WORK: ".
    std::string verdict() const;

private:
    std::vector<const FrameView*> views_;
    std::vector<std::uint64_t> storedBefore_;
    std::vector<std::uint64_t> paintedBefore_;
};

// The live views of `root` that are shown and ticking.
std::vector<const FrameView*> liveViews(const QObject& root);

// The CPU spent beside the main thread while a measure ran: the previews' scaling workers
// (the scaling the main thread hands off) and the whole process (the sources' own work
// included). Made before the measure, finished with its load.
class OffMainThreadCpu {
public:
    OffMainThreadCpu();
    void finish(const MainThreadLoad& load);

    double scalerPercentOfOneCore() const { return scalerPercent_; }
    double processPercentOfOneCore() const { return processPercent_; }
    // Counters scaler_cpu_percent and process_cpu_percent.
    void report(benchmark::State& state) const;
    // "preview scaling on workers 12.3 %, whole process 85.0 % of one core"
    std::string summary() const;

private:
    double scalerStartMs_ = 0;
    double scalerPercent_ = 0;
    double processPercent_ = 0;
};

} // namespace kb::bench
