/*
 * Holds the result, busy flag and error of a write-speed test for a derived tester that reports
 * through the setters, and turns speeds into text.
 */
#include "app/seams/AbstractDiskSpeedTester.h"

#include "platform/FileSizeFormat.h"

namespace kb {

AbstractDiskSpeedTester::AbstractDiskSpeedTester(QObject* parent)
    : QObject(parent)
{
}

AbstractDiskSpeedTester::~AbstractDiskSpeedTester() = default;

QString AbstractDiskSpeedTester::format(double bytesPerSecond)
{
    return formatFileSize(bytesPerSecond) + QStringLiteral("/s");
}

void AbstractDiskSpeedTester::setMeasuredBytesPerSecond(std::optional<double> value)
{
    // A repeated test that reaches exactly the same speed emits nothing here.
    if (value == measuredBytesPerSecond_)
        return;
    measuredBytesPerSecond_ = value;
    emit measuredBytesPerSecondChanged();
}

void AbstractDiskSpeedTester::setIsMeasuring(bool measuring)
{
    if (measuring == isMeasuring_)
        return;
    isMeasuring_ = measuring;
    emit isMeasuringChanged();
}

void AbstractDiskSpeedTester::setLastError(std::optional<QString> error)
{
    if (error == lastError_)
        return;
    lastError_ = std::move(error);
    emit lastErrorChanged();
}

QVariant AbstractDiskSpeedTester::measuredBytesPerSecondVariant() const
{
    // No result becomes an invalid QVariant, so a reader of the property can tell it from a speed
    // of 0.
    return measuredBytesPerSecond_ ? QVariant(*measuredBytesPerSecond_) : QVariant();
}

} // namespace kb
