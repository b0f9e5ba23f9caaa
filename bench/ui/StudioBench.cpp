/*
 * Drives and judges benchmarks that run live views over a studio. Set-up waits for pictures and
 * starts the meter feed; then PictureTally and OffMainThreadCpu take starting values from running
 * totals, and after the measured event loop their differences become counters and summary text.
 * Both must therefore be made just before the measure, and finish() must come before report() or
 * summary(), which otherwise show zeros.
 */
#include "StudioBench.h"

#include "AppStateTestSupport.h"
#include "support/TestSupport.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "ui/kit/FrameView.h"
#include "ui/kit/PictureScaler.h"

#include <QWidget>

#include <cmath>
#include <cstdio>

namespace kb::bench {

bool waitForPictures(AppState& studio, int count, std::chrono::seconds timeout)
{
    return kb::test::waitUntil(
        [&studio, count] {
            kb::test::flushEvents();
            for (const auto& source : studio.sources())
                if (!source->frameStore()->latest())
                    return false;
            // An empty studio passes the loop above, so the count check is what keeps the wait
            // going until the sources exist.
            return int(studio.sources().size()) == count;
        },
        timeout);
}

MeterFeed::MeterFeed(AudioCaptureEngine& engine, int hz)
    : engine_(engine)
{
    // Whole milliseconds: 30 Hz gives 33 ms, slightly faster than asked. hz must be 1 to 1000, as
    // 0 divides by zero and more gives an interval of 0.
    timer_.setInterval(1000 / hz);
    QObject::connect(&timer_, &QTimer::timeout, [this] { post(); });
}

void MeterFeed::post()
{
    ++tick_;
    for (std::size_t i = 0; i < engine_.tracks().size(); ++i) {
        // A step of 0.21 radians repeats the left value about every 30 ticks, roughly a second at
        // 30 Hz, and one radian per index sets tracks apart. Both values stay within 0.05 to 0.95.
        const double phase = double(tick_) * 0.21 + double(i);
        const auto left = float(0.5 + 0.45 * std::sin(phase));
        const auto right = float(0.5 + 0.45 * std::cos(phase * 1.3));
        engine_.tracks()[i]->updateMeter(left, left / 2, right, right / 2);
    }
}

PictureTally::PictureTally(std::vector<const FrameView*> views)
    : views_(std::move(views))
{
    // Starting values share their index with views_. The views are held as plain pointers, so they
    // must outlive the tally.
    for (const FrameView* view : views_) {
        storedBefore_.push_back(view->frameStore()->framesStored());
        paintedBefore_.push_back(view->picturesPainted());
    }
}

std::uint64_t PictureTally::arrived() const
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < views_.size(); ++i)
        sum += views_[i]->frameStore()->framesStored() - storedBefore_[i];
    return sum;
}

std::uint64_t PictureTally::painted() const
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < views_.size(); ++i)
        sum += views_[i]->picturesPainted() - paintedBefore_[i];
    return sum;
}

double PictureTally::paintedShare() const
{
    const std::uint64_t all = arrived();
    // With no arrivals the share is 0, so such a run counts as skipped work rather than as a
    // perfect one.
    return all == 0 ? 0.0 : double(painted()) / double(all);
}

void PictureTally::report(benchmark::State& state, double cpuMs) const
{
    state.counters["pictures_arrived"] = double(arrived());
    state.counters["pictures_painted"] = double(painted());
    state.counters["painted_percent"] = 100 * paintedShare();
    state.counters["cpu_ms_per_picture"] = painted() > 0 ? cpuMs / double(painted()) : 0.0;
}

std::string PictureTally::verdict() const
{
    char text[160];
    std::snprintf(text, sizeof text, "%spainted %llu of %llu pictures (%.1f %%, at least %.0f %% expected)",
                  skippedWork() ? "SKIPPED WORK: " : "", static_cast<unsigned long long>(painted()),
                  static_cast<unsigned long long>(arrived()), 100 * paintedShare(), 100 * kMinPaintedShare);
    return text;
}

std::vector<const FrameView*> liveViews(const QObject& root)
{
    std::vector<const FrameView*> views;
    // The search covers all descendants but not root itself, and a view inside a hidden parent is
    // not visible, so it is left out.
    for (const FrameView* view : root.findChildren<FrameView*>())
        if (view->isVisible() && view->isTicking())
            views.push_back(view);
    return views;
}

OffMainThreadCpu::OffMainThreadCpu()
    : scalerStartMs_(PictureScaler::shared().cpuMs())
{
}

void OffMainThreadCpu::finish(const MainThreadLoad& load)
{
    // Relative to one core, so several busy workers can exceed 100: 1500 ms of scaling over 1000
    // ms of wall time gives 150. Without wall time both figures are 0, avoiding a division by
    // zero.
    scalerPercent_ = load.wallMs > 0 ? 100 * (PictureScaler::shared().cpuMs() - scalerStartMs_) / load.wallMs : 0;
    processPercent_ = load.wallMs > 0 ? load.processPercentOfOneCore() : 0;
}

void OffMainThreadCpu::report(benchmark::State& state) const
{
    state.counters["scaler_cpu_percent"] = scalerPercent_;
    state.counters["process_cpu_percent"] = processPercent_;
}

std::string OffMainThreadCpu::summary() const
{
    char text[120];
    std::snprintf(text, sizeof text, "preview scaling on workers %.1f %%, whole process %.1f %% of one core",
                  scalerPercent_, processPercent_);
    return text;
}

} // namespace kb::bench
