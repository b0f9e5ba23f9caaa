/*
 * Turns the running counters of /proc/stat and /proc/net/dev into a load percentage and two Mbit/s
 * figures. Each timer tick reads and parses both texts, compares the counters with those kept from
 * the last usable sample and publishes the difference through assign(). The first usable sample
 * only sets the baseline. The readers and the clock are injected functions, so the same path also
 * runs on supplied text and time.
 */
#include "recording/SystemStatsMonitor.h"

#include "platform/HostClock.h"

#include <QFile>
#include <QList>

#include <algorithm>

namespace kb {
namespace {

constexpr int kSampleMilliseconds = 2000;

std::optional<QByteArray> readProcFile(const char* path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll(); // proc files report size 0: read until end
}

} // namespace

SystemStatsMonitor::SystemStatsMonitor(QObject* parent)
    : SystemStatsMonitor([] { return readProcFile("/proc/stat"); }, [] { return readProcFile("/proc/net/dev"); },
                         &HostClock::now, parent)
{
}

SystemStatsMonitor::SystemStatsMonitor(TextReader procStat, TextReader procNetDev, std::function<double()> clock,
                                       QObject* parent)
    : QObject(parent)
    , procStat_(std::move(procStat))
    , procNetDev_(std::move(procNetDev))
    , clock_(std::move(clock))
{
    timer_.setInterval(kSampleMilliseconds);
    connect(&timer_, &QTimer::timeout, this, [this] {
        refreshCPU();
        refreshNetwork();
    });
}

void SystemStatsMonitor::start()
{
    // Takes the baseline at once, so the first tick, 2 s later, can already give a rate.
    refreshCPU();
    refreshNetwork();
    timer_.start();
}

void SystemStatsMonitor::stop()
{
    // The last counters and values are kept; after a later start() the first refresh averages over
    // the whole pause.
    timer_.stop();
}

void SystemStatsMonitor::assign(double& field, double value, void (SystemStatsMonitor::*signal)(),
                                SystemStatsMonitor* self)
{
    // An exact comparison is enough: it only keeps an unchanged value from sending a signal.
    if (field == value)
        return;
    field = value;
    emit(self->*signal)();
}

std::optional<SystemStatsMonitor::CpuTicks> SystemStatsMonitor::parseProcStat(const QByteArray& text)
{
    for (const QByteArray& line : text.split('\n')) {
        // The space after "cpu" selects the summed line and passes over the per-core lines such as
        // "cpu0".
        if (!line.startsWith("cpu "))
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5)
            return std::nullopt;
        std::uint64_t value[8] = {};
        // Columns after steal are not read: Linux already counts guest time in user and nice.
        // Missing trailing columns stay 0.
        for (int i = 0; i < 8 && i + 1 < fields.size(); ++i) {
            bool ok = false;
            value[i] = fields[i + 1].toULongLong(&ok);
            if (!ok)
                return std::nullopt;
        }
        // user nice system idle iowait irq softirq steal
        const std::uint64_t busy = value[0] + value[1] + value[2] + value[5] + value[6] + value[7];
        // "cpu 100 0 50 800 50" gives busy 150 and total 1000.
        return CpuTicks{busy, busy + value[3] + value[4]};
    }
    return std::nullopt;
}

bool SystemStatsMonitor::countsInterface(const QString& name)
{
    // Only the beginning is compared: "enp3s0" and "wlan0" count, "lo" and "veth1" do not.
    for (const char* prefix : {"en", "eth", "wl", "br", "bridge"})
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

std::optional<SystemStatsMonitor::NetBytes> SystemStatsMonitor::parseProcNetDev(const QByteArray& text)
{
    NetBytes sums;
    bool any = false;
    for (const QByteArray& line : text.split('\n')) {
        // The two heading lines hold no colon and are skipped here.
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QString name = QString::fromLatin1(line.left(colon).trimmed());
        const QList<QByteArray> fields = line.mid(colon + 1).simplified().split(' ');
        if (fields.size() < 9)
            continue;
        // Set before the name filter, so a table with nothing but loopback gives sums of 0 rather
        // than none.
        any = true;
        if (!countsInterface(name))
            continue;
        // receive: bytes packets errs drop fifo frame compressed multicast; transmit: bytes …
        sums.received += fields[0].toULongLong();
        sums.sent += fields[8].toULongLong();
    }
    if (!any)
        return std::nullopt;
    return sums;
}

void SystemStatsMonitor::refreshCPU()
{
    const auto text = procStat_();
    if (!text)
        return;
    const auto ticks = parseProcStat(*text);
    if (!ticks)
        return;
    // The total must have grown, or the unsigned subtraction would wrap or the division be by
    // zero. Busy 150 to 200 with total 1000 to 1200 gives 25 %.
    if (lastCPUTicks_ && ticks->total > lastCPUTicks_->total) {
        // Counters running backwards count as no busy time, never as a negative load.
        const std::uint64_t busy = ticks->busy > lastCPUTicks_->busy ? ticks->busy - lastCPUTicks_->busy : 0;
        const double load = static_cast<double>(busy) / static_cast<double>(ticks->total - lastCPUTicks_->total) * 100.0;
        assign(cpuPercent_, std::clamp(load, 0.0, 100.0), &SystemStatsMonitor::cpuPercentChanged, this);
    }
    // Replaced even when the total ran backwards, so the next sample measures from the new
    // counters.
    lastCPUTicks_ = ticks;
}

void SystemStatsMonitor::refreshNetwork()
{
    const auto text = procNetDev_();
    if (!text)
        return;
    const auto bytes = parseProcNetDev(*text);
    if (!bytes)
        return;
    const double now = clock_();
    // Each direction is judged alone: a sum that fell, as when an interface disappears, keeps its
    // old figure for this sample. 2,500,000 bytes more in 2 s give 10 Mbit/s.
    if (lastNetBytes_ && now > lastNetSeconds_) {
        const double seconds = now - lastNetSeconds_;
        if (bytes->received >= lastNetBytes_->received)
            assign(networkInMbps_, static_cast<double>(bytes->received - lastNetBytes_->received) * 8.0 / seconds / 1e6,
                   &SystemStatsMonitor::networkInMbpsChanged, this);
        if (bytes->sent >= lastNetBytes_->sent)
            assign(networkOutMbps_, static_cast<double>(bytes->sent - lastNetBytes_->sent) * 8.0 / seconds / 1e6,
                   &SystemStatsMonitor::networkOutMbpsChanged, this);
    }
    // Counters and time are replaced together, as the next rate needs both from the same sample.
    lastNetBytes_ = bytes;
    lastNetSeconds_ = now;
}

} // namespace kb
