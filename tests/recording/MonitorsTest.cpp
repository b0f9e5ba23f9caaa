/*
 * Tests the disk space monitor and the CPU and network monitor, mostly through readers and a clock
 * passed in as lambdas. These capture local variables by reference, so a test changes a variable,
 * calls a refresh and compares the result with a figure worked out by hand. One test reads the
 * real file system through a temporary folder instead, and the parsers of the /proc texts are
 * called directly.
 */
#include "recording/DiskSpaceMonitor.h"
#include "recording/SystemStatsMonitor.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kb {
namespace {

TEST(DiskSpaceMonitorTest, RemainingTimeNeedsFreeSpaceAndAnEstimate)
{
    std::int64_t free = 500'000'000'000;
    DiskSpaceMonitor monitor([&](const QString&) { return std::optional<std::int64_t>(free); }, nullptr);
    EXPECT_FALSE(monitor.remainingSeconds());
    monitor.start(QStringLiteral("/recordings"));
    EXPECT_EQ(monitor.freeBytes(), 500'000'000'000);
    EXPECT_FALSE(monitor.remainingSeconds()); // no recording has set a rate yet
    monitor.setEstimatedBytesPerSecond(5'000'000);
    // 500,000,000,000 bytes free at 5,000,000 bytes per second last 100,000 s.
    EXPECT_DOUBLE_EQ(*monitor.remainingSeconds(), 100'000.0);

    // Attached after start(), so the first reading isn't among the counted signals.
    QSignalSpy changed(&monitor, &DiskSpaceMonitor::freeBytesChanged);
    monitor.refresh(); // same value: no notification
    EXPECT_EQ(changed.count(), 0);
    free = 0;
    monitor.refresh();
    EXPECT_EQ(changed.count(), 1);
    // With nothing free the result is empty, not 0 seconds.
    EXPECT_FALSE(monitor.remainingSeconds());

    monitor.start(QStringLiteral("/elsewhere"));
    EXPECT_TRUE(monitor.isRunning());
    monitor.stop();
    EXPECT_FALSE(monitor.isRunning());
}

TEST(DiskSpaceMonitorTest, RealVolumesAndMissingFolders)
{
    QTemporaryDir dir;
    const std::optional<std::int64_t> volume = DiskSpaceMonitor::readAvailableBytes(dir.path());
    // The fallback of 0 makes a missing reading fail here just as an empty volume would.
    ASSERT_GT(volume.value_or(0), 0);

    // A folder not made yet is measured on the volume it will be made on.
    DiskSpaceMonitor monitor;
    QSignalSpy changed(&monitor, &DiskSpaceMonitor::freeBytesChanged);
    monitor.start(dir.filePath(QStringLiteral("does/not/exist")));
    EXPECT_TRUE(monitor.hasReading());
    EXPECT_GT(monitor.freeBytes(), 0);
    EXPECT_EQ(changed.count(), 1);
    monitor.setEstimatedBytesPerSecond(1000);
    EXPECT_TRUE(monitor.remainingSeconds());

    // Nothing to measure: no reading, 0 bytes, no remaining time.
    EXPECT_FALSE(DiskSpaceMonitor::readAvailableBytes(QString()));
    DiskSpaceMonitor none;
    // A relative path gives no reading, unlike the absolute missing folder above.
    none.start(QStringLiteral("relative/folder"));
    EXPECT_FALSE(none.hasReading());
    EXPECT_EQ(none.freeBytes(), 0);
    none.setEstimatedBytesPerSecond(1000);
    EXPECT_FALSE(none.remainingSeconds());
}

TEST(SystemStatsMonitorTest, ParsesProcFiles)
{
    const auto ticks = SystemStatsMonitor::parseProcStat("cpu  100 5 50 800 20 3 2 1 0 0\ncpu0 1 2 3 4\n");
    ASSERT_TRUE(ticks);
    // Idle (800) and iowait (20) count only towards the total: busy is 161, total 981.
    EXPECT_EQ(ticks->busy, 100u + 5 + 50 + 3 + 2 + 1);
    EXPECT_EQ(ticks->total, ticks->busy + 800 + 20);
    EXPECT_FALSE(SystemStatsMonitor::parseProcStat("intr 1 2 3\n"));

    const QByteArray netDev = "Inter-|   Receive                                                |  Transmit\n"
                              " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets\n"
                              "    lo: 9000 10 0 0 0 0 0 0 9000 10 0 0 0 0 0 0\n"
                              "enp3s0: 1000 10 0 0 0 0 0 0 2000 10 0 0 0 0 0 0\n"
                              "wlan0: 300 1 0 0 0 0 0 0 400 1 0 0 0 0 0 0\n"
                              "br0: 5 1 0 0 0 0 0 0 6 1 0 0 0 0 0 0\n"
                              "tun0: 7000 1 0 0 0 0 0 0 7000 1 0 0 0 0 0 0\n"
                              "veth1a2b: 7000 1 0 0 0 0 0 0 7000 1 0 0 0 0 0 0\n";
    const auto bytes = SystemStatsMonitor::parseProcNetDev(netDev);
    ASSERT_TRUE(bytes);
    // 1000 + 300 + 5 received and 2000 + 400 + 6 sent: lo, tun0 and veth1a2b are left out.
    // Received bytes are an interface's first number, sent bytes its ninth.
    EXPECT_EQ(bytes->received, 1305u);
    EXPECT_EQ(bytes->sent, 2406u);
}

TEST(SystemStatsMonitorTest, RatesFromTwoSamples)
{
    QByteArray stat = "cpu 0 0 0 0 0 0 0 0\n";
    QByteArray net = "en0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    double clock = 10.0;
    SystemStatsMonitor monitor([&] { return std::optional(stat); }, [&] { return std::optional(net); },
                               [&] { return clock; }, nullptr);
    monitor.start();
    // A rate needs two samples, so the first one leaves both at 0.
    EXPECT_EQ(monitor.cpuPercent(), 0);
    EXPECT_EQ(monitor.networkInMbps(), 0);

    stat = "cpu 200 0 50 750 0 0 0 0\n"; // busy +250 of total +1000
    // Over the 2 s since the start, 25,000,000 bytes x 8 is 100 Mbit/s in, and 5,000,000 bytes is
    // 20 Mbit/s out.
    net = "en0: 25000000 0 0 0 0 0 0 0 5000000 0 0 0 0 0 0 0\n";
    clock = 12.0;
    monitor.refreshCPU();
    monitor.refreshNetwork();
    EXPECT_DOUBLE_EQ(monitor.cpuPercent(), 25.0);
    EXPECT_DOUBLE_EQ(monitor.networkInMbps(), 100.0);
    EXPECT_DOUBLE_EQ(monitor.networkOutMbps(), 20.0);

    // Received counter went down (interface gone): in keeps its value, out still updates.
    net = "en0: 100 0 0 0 0 0 0 0 10000000 0 0 0 0 0 0 0\n";
    clock = 14.0;
    monitor.refreshNetwork();
    EXPECT_DOUBLE_EQ(monitor.networkInMbps(), 100.0);
    // Sent grew by another 5,000,000 bytes in 2 s, which gives 20 again.
    EXPECT_DOUBLE_EQ(monitor.networkOutMbps(), 20.0);

    // Busy ticks running backwards while the total grows: no negative load.
    stat = "cpu 100 0 50 2000 0 0 0 0\n";
    // Busy falls from 250 to 150 while the total rises from 1000 to 2150; the result is held at 0.
    monitor.refreshCPU();
    EXPECT_DOUBLE_EQ(monitor.cpuPercent(), 0.0);
    monitor.stop();
}

} // namespace
} // namespace kb
