#pragma once

#include "app/seams/AbstractDiskSpeedTester.h"
#include "diagnostics/DiskSpeedMeasurement.h"

#include <atomic>
#include <memory>
#include <optional>

namespace kb {

class SerialQueue;

// The disk write-speed test of the recording volume: measureIfNeeded() and measure()
// start DiskSpeedMeasurement::run on a background queue of utility priority and apply
// its outcome on the main thread in one step. Success sets the speed and the volume it
// was measured on and logs "Diskhastighed målt: <speed> i <folder>"; failure empties
// both, sets lastError to "Disk speed test failed: <reason>" and logs it. One test at a
// time: a request while one runs is dropped. A success is applied as soon as it is
// known; the test file is removed just after it on the background queue, ahead of any
// later test.
//
// Main thread only. Destroying the tester cancels a running test (between two blocks),
// waits for it and drops its outcome; the test file is removed either way.
class DiskSpeedTester final : public AbstractDiskSpeedTester {
    Q_OBJECT
public:
    static constexpr const char* kFailurePrefix = "Disk speed test failed: ";

    struct Options {
        DiskSpeedMeasurement::Limits limits;
        // False: requests start nothing (SpeedTestSwitch), the speed stays "not measured".
        bool enabled = true;
    };

    // Application limits; off when the environment turns speed tests off.
    explicit DiskSpeedTester(QObject* parent = nullptr);
    DiskSpeedTester(Options options, QObject* parent);
    ~DiskSpeedTester() override;

    void measureIfNeeded(const QString& folder) override;
    void measure(const QString& folder) override;

    // The volume (mount point) of the last successful test; none after a failure.
    const std::optional<QString>& measuredVolume() const { return measuredVolume_; }

private:
    void apply(const QString& folder, const DiskSpeedMeasurement::Outcome& outcome);

    const Options options_;
    std::optional<QString> measuredVolume_;
    const std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace kb
