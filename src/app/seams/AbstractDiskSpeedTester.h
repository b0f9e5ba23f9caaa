#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace kb {

// What the application state owns of the disk write-speed test: the last measured speed
// of the recording volume (in memory only) and the request to measure a folder's volume
// when it has no result yet. The test itself lives with the diagnostics, above the
// application core; the application is composed with one through AppServices.
//
// Main thread only. The observable fields notify only when their value changes.
class AbstractDiskSpeedTester : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant measuredBytesPerSecond READ measuredBytesPerSecondVariant NOTIFY measuredBytesPerSecondChanged)
    Q_PROPERTY(bool isMeasuring READ isMeasuring NOTIFY isMeasuringChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    explicit AbstractDiskSpeedTester(QObject* parent = nullptr);
    ~AbstractDiskSpeedTester() override;

    // Starts a test of the volume holding `folder` (its nearest existing ancestor) unless
    // one runs or that volume already has a result. Returns at once.
    virtual void measureIfNeeded(const QString& folder) = 0;
    // Starts a test of that volume unless one runs, also when it has a result.
    virtual void measure(const QString& folder) = 0;

    // Sequential write speed in bytes per second of the last successful test.
    const std::optional<double>& measuredBytesPerSecond() const { return measuredBytesPerSecond_; }
    bool isMeasuring() const { return isMeasuring_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    QString lastErrorText() const { return lastError_.value_or(QString()); }

    // A speed as the user reads it: the whole bytes as formatFileSize() writes them
    // ("850 KB", "312.5 MB", "1.25 GB"), followed by "/s".
    static QString format(double bytesPerSecond);

signals:
    void measuredBytesPerSecondChanged();
    void isMeasuringChanged();
    void lastErrorChanged();

protected:
    void setMeasuredBytesPerSecond(std::optional<double> value);
    void setIsMeasuring(bool measuring);
    void setLastError(std::optional<QString> error);

private:
    QVariant measuredBytesPerSecondVariant() const;

    std::optional<double> measuredBytesPerSecond_;
    bool isMeasuring_ = false;
    std::optional<QString> lastError_;
};

} // namespace kb
