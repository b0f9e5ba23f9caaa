#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

namespace kb {

// Watches the free space of the volume recordings go to and, given the running
// recording's write rate, how many seconds of recording are left. Main thread only:
// refreshes every 2 s on a main-thread timer. A folder that does not exist yet (before
// the first recording) is measured on its nearest existing ancestor, the volume it will
// be made on. A volume that cannot be read shows as 0 free bytes without a reading (and
// so no remaining time); nothing is logged.
class DiskSpaceMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 freeBytes READ freeBytes NOTIFY freeBytesChanged)
    Q_PROPERTY(double estimatedBytesPerSecond READ estimatedBytesPerSecond WRITE setEstimatedBytesPerSecond NOTIFY
                   estimatedBytesPerSecondChanged)
    Q_PROPERTY(QString monitoredPath READ monitoredPath NOTIFY monitoredPathChanged)

public:
    // Reads the bytes available to this user on the volume holding a folder; none when
    // the folder cannot be read. Replaceable for tests.
    using CapacityReader = std::function<std::optional<std::int64_t>(const QString& folder)>;

    explicit DiskSpaceMonitor(QObject* parent = nullptr);
    DiskSpaceMonitor(CapacityReader reader, QObject* parent);

    qint64 freeBytes() const { return freeBytes_; }
    // Whether the last read measured a volume; freeBytes() is 0 without one. Changes with
    // freeBytesChanged.
    bool hasReading() const { return hasReading_; }
    double estimatedBytesPerSecond() const { return estimatedBytesPerSecond_; }
    // Set by the recorder at each recording start; kept after the recording stops.
    void setEstimatedBytesPerSecond(double bytesPerSecond);
    const QString& monitoredPath() const { return monitoredPath_; }
    // freeBytes / estimate when both are above zero.
    std::optional<double> remainingSeconds() const;

    // Watches `folder` from now on: reads it at once and every 2 s.
    void start(const QString& folder);
    void refresh();
    void stop();
    bool isRunning() const { return timer_.isActive(); }

    // statvfs of the folder, or of its nearest existing ancestor: available blocks ×
    // fragment size. None for a relative path and when nothing can be read.
    static std::optional<std::int64_t> readAvailableBytes(const QString& folder);

signals:
    void freeBytesChanged();
    void estimatedBytesPerSecondChanged();
    void monitoredPathChanged();

private:
    CapacityReader reader_;
    qint64 freeBytes_ = 0;
    bool hasReading_ = false;
    double estimatedBytesPerSecond_ = 0;
    QString monitoredPath_;
    QTimer timer_;
};

} // namespace kb
