/*
 * Holds the state a disk speed test shows, namely the measured speed, whether it is running and
 * the last error, and turns a speed into text. Each setter ignores an equal value and otherwise
 * stores the new one before it emits, so a slot that reads back sees the new state.
 */
#include "app/AbstractDiskSpeedTester.h"

#include <QLocale>

#include <array>
#include <cmath>

namespace kb {

AbstractDiskSpeedTester::AbstractDiskSpeedTester(QObject* parent)
    : QObject(parent)
{
}

AbstractDiskSpeedTester::~AbstractDiskSpeedTester() = default;

QString AbstractDiskSpeedTester::format(double bytesPerSecond)
{
    // Negative speeds count as 0 and fractions are cut off, so 999.9 still reads "999 bytes/s".
    const double bytes = std::trunc(std::max(bytesPerSecond, 0.0));
    if (bytes < 1000)
        return QStringLiteral("%1 %2/s").arg(qint64(bytes)).arg(bytes == 1 ? QStringLiteral("byte")
                                                                            : QStringLiteral("bytes"));
    // Kilobytes without decimals, megabytes with one, larger units with two; trailing
    // zeros dropped. A value that rounds up to 1000 moves on to the next unit.
    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr std::array<Unit, 5> kUnits{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}}};
    double value = bytes;
    for (std::size_t i = 0; i < kUnits.size(); ++i) {
        value /= 1000;
        const double scale = std::pow(10.0, kUnits[i].decimals);
        // Only the comparison and the text use the rounded value; the next unit divides the
        // unrounded one. 999600 gives 999.6, rounds to 1000 KB and moves on: 0.9996 rounds to 1.0
        // and reads "1 MB/s".
        const double rounded = std::round(value * scale) / scale;
        // The last unit takes any size, as there is none to move on to.
        if (rounded < 1000 || i + 1 == kUnits.size()) {
            QString number = QString::number(rounded, 'f', kUnits[i].decimals);
            // Zeros are dropped only behind a decimal point; without this test "500" would become
            // "5".
            if (number.contains(QLatin1Char('.'))) {
                while (number.endsWith(QLatin1Char('0')))
                    number.chop(1);
                if (number.endsWith(QLatin1Char('.')))
                    number.chop(1);
            }
            return QStringLiteral("%1 %2/s").arg(number, QLatin1String(kUnits[i].name));
        }
    }
    return {};
}

void AbstractDiskSpeedTester::setMeasuredBytesPerSecond(std::optional<double> value)
{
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
    // An invalid QVariant stands for no measurement, which keeps it apart from a measured 0.
    return measuredBytesPerSecond_ ? QVariant(*measuredBytesPerSecond_) : QVariant();
}

} // namespace kb
