/*
 * Runs the blocking disk test on a queue of its own and brings the outcome back to this object's
 * thread, where apply() updates the visible state. measureIfNeeded() skips a volume whose speed is
 * known, while measure() tests regardless. Both do nothing during a test, so results cannot
 * overlap.
 */
#include "diagnostics/DiskSpeedTester.h"

#include "diagnostics/SpeedTestSwitch.h"
#include "log/Log.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"

namespace kb {

DiskSpeedTester::DiskSpeedTester(QObject* parent)
    : DiskSpeedTester(Options{{}, SpeedTestSwitch::enabled()}, parent)
{
}

DiskSpeedTester::DiskSpeedTester(Options options, QObject* parent)
    : AbstractDiskSpeedTester(parent)
    , options_(options)
    , queue_(std::make_unique<SerialQueue>("disktest", SerialQueue::Priority::utility))
{
}

DiskSpeedTester::~DiskSpeedTester()
{
    // Set before the queue goes, so a running test stops at its next block and its outcome is not
    // delivered.
    cancel_->store(true);
    queue_.reset();
}

void DiskSpeedTester::measureIfNeeded(const QString& folder)
{
    if (isMeasuring())
        return;
    // Compares volumes, not folders: another folder on the measured disk needs no new test.
    if (measuredVolume_ && measuredBytesPerSecond() && DiskSpeedMeasurement::volumeOf(folder) == measuredVolume_)
        return;
    measure(folder);
}

void DiskSpeedTester::measure(const QString& folder)
{
    if (isMeasuring())
        return;
    if (!options_.enabled) {
        qCInfo(Log::app, "Diskhastighedstest er slået fra (%s=off)", SpeedTestSwitch::kVariable);
        return;
    }
    // Set before the task is queued, so a second call made right away is turned down.
    setIsMeasuring(true);
    setLastError(std::nullopt);
    queue_->async([this, folder, limits = options_.limits, cancel = cancel_] {
        const auto deliver = [this, &folder, &cancel](const DiskSpeedMeasurement::Outcome& outcome) {
            if (!cancel->load())
                runOnThreadOf(this, [this, folder, outcome] { apply(folder, outcome); });
        };
        // A result is shown as soon as it is known; the test file is removed after it, on
        // this queue, so a test asked for meanwhile starts when it is gone.
        const auto outcome = DiskSpeedMeasurement::run(folder, limits, cancel.get(), [&](const auto& result) {
            deliver({result, std::nullopt});
        });
        // A success was already delivered through the callback; only a failure is left to report,
        // so apply() is not queued twice.
        if (!outcome.result)
            deliver(outcome);
    });
}

void DiskSpeedTester::apply(const QString& folder, const DiskSpeedMeasurement::Outcome& outcome)
{
    if (outcome.result) {
        const double speed = outcome.result->bytesPerSecond;
        // Looked up after the test, when the folder has been created.
        measuredVolume_ = DiskSpeedMeasurement::volumeOf(folder);
        setMeasuredBytesPerSecond(speed);
        setIsMeasuring(false);
        qCInfo(Log::app, "Diskhastighed målt: %s i %s", qUtf8Printable(format(speed)), qUtf8Printable(folder));
        if (!outcome.result->directIO)
            qCDebug(Log::app, "Diskhastighedstesten skrev gennem cachen (filsystemet afviser O_DIRECT)");
        return;
    }
    const QString reason = outcome.error ? outcome.error->description() : QStringLiteral("Unknown error");
    // Forgetting volume and speed makes the next measureIfNeeded() test again.
    measuredVolume_.reset();
    setMeasuredBytesPerSecond(std::nullopt);
    setIsMeasuring(false);
    setLastError(QString::fromLatin1(kFailurePrefix) + reason);
    qCWarning(Log::app, "Diskhastighedstest fejlede i %s: %s", qUtf8Printable(folder), qUtf8Printable(reason));
}

} // namespace kb
