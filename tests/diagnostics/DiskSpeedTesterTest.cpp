// The disk write-speed test: what it writes and always removes, its errors (a folder
// that cannot be made, a disk that fills up), and when the tester measures again.

#include "diagnostics/DiskSpeedMeasurement.h"
#include "diagnostics/DiskSpeedTester.h"
#include "recording/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <sys/resource.h>

namespace kb {
namespace {

using Limits = DiskSpeedMeasurement::Limits;

constexpr std::size_t kMiB = 1 << 20;

QStringList testFilesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".disktest-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

// The test ends at whichever bound comes first, writes at least one block, and leaves
// nothing behind; a folder that does not exist yet is made with its parents.
TEST(DiskSpeedMeasurementTest, WritesWholeBlocksUpToTheBoundAndLeavesNothing)
{
    struct Case {
        const char* name;
        Limits limits;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"block bound", {kMiB, 3, 600.0}, 3 * kMiB},
        {"time bound", {kMiB, 256, 0.0}, kMiB},              // a slow disk: one block, then the first check
        {"page rounding", {5000, 2, 600.0}, 2 * 8192},       // blocks are whole pages
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Recordings/Show/Day 1"));
        const auto outcome = DiskSpeedMeasurement::run(folder, c.limits);
        ASSERT_TRUE(outcome.result) << c.name << ": " << outcome.error->description().toStdString();
        EXPECT_EQ(outcome.result->bytesWritten, c.bytes) << c.name;
        EXPECT_GT(outcome.result->bytesPerSecond, 0) << c.name;
        EXPECT_TRUE(QFileInfo(folder).isDir()) << c.name;
        EXPECT_TRUE(testFilesIn(folder).isEmpty()) << c.name;
    }
}

// The result is handed over while the file still exists (removing a large file takes
// time of its own); a failure hands nothing over.
TEST(DiskSpeedMeasurementTest, TheResultIsHandedOverBeforeTheFileIsRemoved)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Recordings"));
    std::optional<DiskSpeedMeasurement::Result> handed;
    QStringList filesThen;
    const auto outcome = DiskSpeedMeasurement::run(folder, {kMiB, 2, 600.0}, nullptr, [&](const auto& result) {
        handed = result;
        filesThen = testFilesIn(folder);
    });
    ASSERT_TRUE(outcome.result && handed);
    EXPECT_EQ(handed->bytesWritten, outcome.result->bytesWritten);
    EXPECT_EQ(handed->bytesPerSecond, outcome.result->bytesPerSecond);
    EXPECT_EQ(filesThen.size(), 1);
    EXPECT_TRUE(testFilesIn(folder).isEmpty());

    QFile file(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    bool called = false;
    DiskSpeedMeasurement::run(dir.filePath(QStringLiteral("plain/Recordings")), {kMiB, 1, 1.0}, nullptr,
                              [&](const auto&) { called = true; });
    EXPECT_FALSE(called);
}

TEST(DiskSpeedMeasurementTest, APathUnderARegularFileFailsClearly)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString folder = dir.filePath(QStringLiteral("plain/Recordings"));
    const auto outcome = DiskSpeedMeasurement::run(folder, {kMiB, 1, 1.0});
    ASSERT_TRUE(outcome.error);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.error->message, QStringLiteral("Cannot create the folder %1 (Not a directory)").arg(folder));
}

// A disk that fills up (a 4 MiB file-size limit, in a child process) fails the 8 MiB
// block with the disk-full text, and the test file is still removed.
TEST(DiskSpeedMeasurementDeathTest, AFullDiskGivesTheDiskFullTextAndRemovesTheFile)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("disk"));
    const QString report = dir.filePath(QStringLiteral("report.txt"));
    const auto fillTheDisk = [&] {
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending the process
        const rlimit limit{4 * kMiB, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto outcome = DiskSpeedMeasurement::run(folder, {8 * kMiB, 4, 30.0});
        QFile out(report);
        if (!out.open(QIODevice::WriteOnly) || !outcome.error)
            std::_Exit(1);
        out.write(outcome.error->domain.toUtf8() + ' ' + outcome.error->message.toUtf8());
        out.close();
        std::_Exit(0);
    };
    EXPECT_EXIT(fillTheDisk(), ::testing::ExitedWithCode(0), "");
    QFile in(report);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), QByteArray("POSIX Write error during the test (is the disk full?)"));
    EXPECT_TRUE(testFilesIn(folder).isEmpty());
}

TEST(DiskSpeedMeasurementTest, AFolderToBeMadeBelongsToTheVolumeOfItsNearestExistingAncestor)
{
    QTemporaryDir dir;
    const auto volume = DiskSpeedMeasurement::volumeOf(dir.path());
    ASSERT_TRUE(volume);
    EXPECT_EQ(DiskSpeedMeasurement::volumeOf(dir.filePath(QStringLiteral("not/yet/made"))), volume);
    EXPECT_EQ(DiskSpeedMeasurement::volumeOf(QStringLiteral("/")), QStringLiteral("/"));
}

class DiskSpeedTesterTest : public ::testing::Test {
protected:
    DiskSpeedTester tester{DiskSpeedTester::Options{{kMiB, 2, 30.0}, true}, nullptr};
    QTemporaryDir dir;

    QString folder(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    void waitForTheTest()
    {
        ASSERT_TRUE(test::waitUntil([&] { return !tester.isMeasuring(); }, std::chrono::seconds(60)));
    }
};

TEST_F(DiskSpeedTesterTest, ASuccessSetsTheSpeedAndVolumeAndLogsIt)
{
    test::LogCapture log;
    tester.measureIfNeeded(folder("A"));
    EXPECT_TRUE(tester.isMeasuring());
    // A second request while the test runs is dropped: its folder is never made.
    tester.measure(folder("B"));
    waitForTheTest();
    ASSERT_TRUE(tester.measuredBytesPerSecond()) << tester.lastErrorText().toStdString();
    EXPECT_EQ(tester.measuredVolume(), DiskSpeedMeasurement::volumeOf(dir.path()));
    EXPECT_FALSE(tester.lastError());
    EXPECT_FALSE(QFileInfo::exists(folder("B")));
    EXPECT_EQ(log.count(QStringLiteral("Diskhastighed målt: %1 i %2")
                            .arg(AbstractDiskSpeedTester::format(*tester.measuredBytesPerSecond()), folder("A"))),
              1);
}

TEST_F(DiskSpeedTesterTest, TheSameVolumeIsMeasuredAgainOnlyOnRequestOrAfterAFailure)
{
    tester.measureIfNeeded(folder("A"));
    waitForTheTest();
    ASSERT_TRUE(tester.measuredBytesPerSecond());

    // Another folder on the measured volume: nothing to do.
    tester.measureIfNeeded(folder("C"));
    EXPECT_FALSE(tester.isMeasuring());
    EXPECT_FALSE(QFileInfo::exists(folder("C")));

    // measure() tests again; the earlier result stays visible meanwhile.
    tester.measure(folder("C"));
    EXPECT_TRUE(tester.isMeasuring());
    EXPECT_TRUE(tester.measuredBytesPerSecond());
    waitForTheTest();
    EXPECT_TRUE(QFileInfo(folder("C")).isDir());

    // A failure empties the result and the volume, so the next request tests again.
    QFile file(folder("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    tester.measure(folder("plain/Recordings"));
    waitForTheTest();
    EXPECT_FALSE(tester.measuredBytesPerSecond());
    EXPECT_FALSE(tester.measuredVolume());
    EXPECT_EQ(tester.lastErrorText(),
              QStringLiteral("Disk speed test failed: Cannot create the folder %1 (Not a directory)")
                  .arg(folder("plain/Recordings")));
    tester.measureIfNeeded(folder("D"));
    EXPECT_TRUE(tester.isMeasuring());
    EXPECT_FALSE(tester.lastError());
    waitForTheTest();
    EXPECT_TRUE(tester.measuredBytesPerSecond());
}

TEST(DiskSpeedTesterOffTest, ATesterTurnedOffStartsNothing)
{
    QTemporaryDir dir;
    DiskSpeedTester tester(DiskSpeedTester::Options{{kMiB, 1, 1.0}, false}, nullptr);
    tester.measure(dir.filePath(QStringLiteral("A")));
    EXPECT_FALSE(tester.isMeasuring());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("A"))));
}

// Destroying a tester in the middle of a long test stops it between two blocks and
// removes its file.
TEST(DiskSpeedTesterLifeTest, DestroyingTheTesterStopsTheTestAndRemovesItsFile)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("A"));
    {
        DiskSpeedTester tester(DiskSpeedTester::Options{{kMiB, 1 << 20, 600.0}, true}, nullptr);
        tester.measure(folder);
        ASSERT_TRUE(test::waitUntil([&] { return !testFilesIn(folder).isEmpty(); }, std::chrono::seconds(30)));
    }
    EXPECT_TRUE(testFilesIn(folder).isEmpty());
}

} // namespace
} // namespace kb
