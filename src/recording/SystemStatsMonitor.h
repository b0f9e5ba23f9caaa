#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

namespace kb {

// Total processor load and network traffic of the machine, sampled every 2 s on the
// main thread for the status bar ("Total CPU load (all cores)", "Network traffic in/out
// in Mbit/s"). Values appear at the second sample (a rate needs two points). A failed
// read changes nothing; nothing is logged.
class SystemStatsMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(double cpuPercent READ cpuPercent NOTIFY cpuPercentChanged)
    Q_PROPERTY(double networkInMbps READ networkInMbps NOTIFY networkInMbpsChanged)
    Q_PROPERTY(double networkOutMbps READ networkOutMbps NOTIFY networkOutMbpsChanged)

public:
    struct CpuTicks {
        std::uint64_t busy = 0;
        std::uint64_t total = 0;
    };
    struct NetBytes {
        std::uint64_t received = 0;
        std::uint64_t sent = 0;
    };
    // The text of /proc/stat and /proc/net/dev; replaceable for tests.
    using TextReader = std::function<std::optional<QByteArray>()>;

    explicit SystemStatsMonitor(QObject* parent = nullptr);
    SystemStatsMonitor(TextReader procStat, TextReader procNetDev, std::function<double()> clock, QObject* parent);

    double cpuPercent() const { return cpuPercent_; }
    double networkInMbps() const { return networkInMbps_; }
    double networkOutMbps() const { return networkOutMbps_; }

    void start();
    void stop();
    void refreshCPU();
    void refreshNetwork();

    // The summed "cpu" line: busy = user + nice + system + irq + softirq + steal,
    // total = busy + idle + iowait. None when the text has no such line.
    static std::optional<CpuTicks> parseProcStat(const QByteArray& text);
    // Byte sums of the wired, wireless and bridge interfaces (names beginning with "en",
    // "eth", "wl", "br" or "bridge"); loopback, tunnels and container links are left out.
    static std::optional<NetBytes> parseProcNetDev(const QByteArray& text);
    static bool countsInterface(const QString& name);

signals:
    void cpuPercentChanged();
    void networkInMbpsChanged();
    void networkOutMbpsChanged();

private:
    static void assign(double& field, double value, void (SystemStatsMonitor::*signal)(), SystemStatsMonitor* self);

    TextReader procStat_;
    TextReader procNetDev_;
    std::function<double()> clock_;
    double cpuPercent_ = 0;
    double networkInMbps_ = 0;
    double networkOutMbps_ = 0;
    std::optional<CpuTicks> lastCPUTicks_;
    std::optional<NetBytes> lastNetBytes_;
    double lastNetSeconds_ = 0;
    QTimer timer_;
};

} // namespace kb
