#pragma once

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <functional>

namespace kb {

// The few worker threads that scale the previews' pictures, shared by every view, so the
// main thread only draws pictures that are already the size they are shown at.
//
// run() hands `work` to a worker and, once it has returned, `done` to the main thread as a
// queued call on this object. The scaler is the receiver rather than the view that asked,
// because a view may be deleted while its work runs: a worker must never post to an
// object the main thread may be destroying. A caller that can go away lets `done` check
// whether it is still there (AsyncScaledPicture does).
//
// shared() is made on first use as a child of the application and goes with it; the work
// in flight is waited for first thing when the application goes, and `done` calls not yet
// delivered then are dropped.
//
// run() and shared() on the main thread; cpuMs() from any thread.
class PictureScaler final : public QObject {
    Q_OBJECT

public:
    // Worker threads: a few, as one 1080p picture scales in about a millisecond.
    static constexpr int kMaxThreads = 3;

    static PictureScaler& shared();

    PictureScaler();
    ~PictureScaler() override;

    void run(std::function<void()> work, std::function<void()> done);
    // Returns once no work runs (its `done` calls may still be on their way).
    void waitForDone();

    // CPU time the workers have spent on work so far, in milliseconds (for diagnostics and
    // benchmarks, beside the main thread's own).
    double cpuMs() const { return double(cpuNs_.load(std::memory_order_relaxed)) / 1e6; }

private:
    QThreadPool pool_;
    std::atomic<std::int64_t> cpuNs_{0};
};

} // namespace kb
