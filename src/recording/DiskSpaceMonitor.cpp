/*
 * Polls the free space on a folder's volume every two seconds and signals when the reading
 * changes. Starting takes one reading at once and then runs the timer; stopping halts only the
 * timer, so the last reading stays available. The remaining time is worked out on request from
 * that reading and a byte rate set from outside.
 */
#include "recording/DiskSpaceMonitor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>

namespace kb {
namespace {
constexpr int kRefreshMilliseconds = 2000;
}

DiskSpaceMonitor::DiskSpaceMonitor(QObject* parent)
    : DiskSpaceMonitor(&DiskSpaceMonitor::readAvailableBytes, parent)
{
}

DiskSpaceMonitor::DiskSpaceMonitor(CapacityReader reader, QObject* parent)
    : QObject(parent)
    , reader_(std::move(reader))
{
    timer_.setInterval(kRefreshMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &DiskSpaceMonitor::refresh);
}

std::optional<std::int64_t> DiskSpaceMonitor::readAvailableBytes(const QString& folder)
{
    if (!QDir::isAbsolutePath(folder))
        return std::nullopt;
    // The folder appears with the first recording; until then its volume is the one of
    // the deepest part of the path that exists.
    QString path = QDir::cleanPath(folder);
    // With only /a present, /a/b/c climbs to /a. A path that is its own parent is the root, which
    // ends the search.
    while (!QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return std::nullopt;
        path = parent;
    }
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

void DiskSpaceMonitor::setEstimatedBytesPerSecond(double bytesPerSecond)
{
    if (bytesPerSecond == estimatedBytesPerSecond_)
        return;
    estimatedBytesPerSecond_ = bytesPerSecond;
    emit estimatedBytesPerSecondChanged();
}

std::optional<double> DiskSpaceMonitor::remainingSeconds() const
{
    // The negated test also turns away a NaN rate. For example, 6,000,000,000 bytes at 5,000,000
    // per second give 1200 s.
    if (freeBytes_ <= 0 || !(estimatedBytesPerSecond_ > 0))
        return std::nullopt;
    return static_cast<double>(freeBytes_) / estimatedBytesPerSecond_;
}

void DiskSpaceMonitor::start(const QString& folder)
{
    if (folder != monitoredPath_) {
        monitoredPath_ = folder;
        emit monitoredPathChanged();
    }
    refresh();
    timer_.start(); // restarting replaces the previous schedule: one timer only
}

void DiskSpaceMonitor::refresh()
{
    if (monitoredPath_.isEmpty())
        return;
    const std::optional<std::int64_t> read = reader_(monitoredPath_);
    const qint64 free = read.value_or(0);
    // A failed reading and a full disk both give 0, so the flag is compared too, to tell them
    // apart.
    if (free == freeBytes_ && read.has_value() == hasReading_)
        return;
    freeBytes_ = free;
    hasReading_ = read.has_value();
    emit freeBytesChanged();
}

void DiskSpaceMonitor::stop()
{
    timer_.stop();
}

} // namespace kb
