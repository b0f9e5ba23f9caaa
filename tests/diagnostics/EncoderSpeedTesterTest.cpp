// The encoder capacity test: the cache tied to the machine, when the tester measures,
// how the streams' counts and failures make the result, and one real H.264 run through
// the movie writers' sink.

#include "diagnostics/EncoderCapacityCache.h"
#include "diagnostics/EncoderSpeedMeasurement.h"
#include "diagnostics/EncoderSpeedTester.h"
#include "platform/UserDefaults.h"
#include "recording/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace kb {
namespace {

using Codec = VideoCodecOption;
namespace Capacity = EncoderCapacityCache;

// A fixed name passed to the cache and the testers in place of the real machine's, so the results
// do not depend on where the tests run.
const QString kMachine = QStringLiteral("Test Vendor Box / Test CPU");

// A sink that takes a picture every `appendMicroseconds` and writes nothing, counting
// its pictures into `appended`; it can refuse to start.
class PacedSink final : public MovieSink {
public:
    // The counter is shared with the test, which reads it after the measurement has ended and its
    // sinks may be gone.
    PacedSink(int appendMicroseconds, std::optional<Error> startError, std::shared_ptr<std::atomic<int>> appended)
        : appendMicroseconds_(appendMicroseconds)
        , startError_(std::move(startError))
        , appended_(std::move(appended))
    {
    }
    std::optional<StartFailure> start(const MovieSinkSettings&) override
    {
        // A refusal leaves the status at unknown, so the sink never reports itself ready for
        // video.
        if (startError_)
            return StartFailure{StartFailure::Stage::addInput, startError_};
        status_ = Status::writing;
        return std::nullopt;
    }
    Status status() const override { return status_; }
    std::optional<Error> error() const override { return startError_; }
    void startSession(std::int64_t) override {}
    // Ready for as long as it is writing, so the pace is set by the sleep in appendVideo() alone.
    bool isReadyForVideo() const override { return status_ == Status::writing; }
    bool isReadyForAudio() const override { return false; }
    bool appendVideo(const MoviePicture&, std::int64_t) override
    {
        // The sleep holds the calling thread and lasts at least as long as asked. 2000
        // microseconds thus allow at most 500 pictures a second, and fewer on a busy machine.
        std::this_thread::sleep_for(std::chrono::microseconds(appendMicroseconds_));
        ++*appended_;
        return true;
    }
    void prime(const MoviePicture&, std::int64_t) override {}
    bool appendAudio(std::span<const float>, int, std::int64_t) override { return false; }
    Status finish() override { return status_ = Status::completed; }
    std::int64_t picturesInFile() const override { return 0; }

private:
    const int appendMicroseconds_;
    const std::optional<Error> startError_;
    // Atomic because each stream counts on its own thread while the counter is also held outside
    // the sink.
    const std::shared_ptr<std::atomic<int>> appended_;
    Status status_ = Status::unknown;
};

// Pictures each paced sink took, in the order the sinks were made.
using Appends = std::vector<std::shared_ptr<std::atomic<int>>>;

// Short runs of small pictures over paced sinks of 500 pictures a second; the sink made
// `failingSink`-th (from 1) refuses to start. The run is long enough that a loaded
// machine still schedules every stream after the warm-up.
EncoderSpeedMeasurement::Options pacedOptions(const QString& temporary, int failingSink = 0,
                                              std::shared_ptr<Appends> appends = std::make_shared<Appends>())
{
    EncoderSpeedMeasurement::Options options;
    // With 0.1 s of warm-up, 0.7 s are left for counting: at most about 350 pictures from each
    // sink.
    options.durationSeconds = 0.8;
    options.warmupSeconds = 0.1;
    options.sourceWidth = 64;
    options.sourceHeight = 36;
    options.temporaryFolder = temporary;
    // The streams make their sinks on their own threads, so the list and the number derived from
    // it need a lock. It is held by shared pointer because the lambda outlives this function.
    auto mutex = std::make_shared<std::mutex>();
    options.backend.makeSink = [mutex, appends, failingSink]() -> std::unique_ptr<MovieSink> {
        std::lock_guard lock(*mutex);
        appends->push_back(std::make_shared<std::atomic<int>>(0));
        std::optional<Error> error;
        // The new counter is already in the list, so its size is this sink's number from 1, and
        // the default 0 matches none. The number keeps rising if the same options are run again,
        // so the failure happens once and not in each run.
        if (int(appends->size()) == failingSink)
            error = Error{QStringLiteral("MovieSink"), 1, QStringLiteral("FFmpeg has no encoder named libx264")};
        return std::make_unique<PacedSink>(2000, error, appends->back());
    };
    return options;
}

QStringList workFolders(const QString& temporary)
{
    // Hidden folders are included, so a work folder left behind is found whether or not its name
    // starts with a dot.
    return QDir(temporary).entryList({QStringLiteral("enctest-*")}, QDir::Dirs | QDir::Hidden);
}

TEST(EncoderCapacityCacheTest, ValuesHoldOnlyForTheirMachineAndAboveZero)
{
    QTemporaryDir dir;
    UserDefaults store(dir.filePath(QStringLiteral("s.json")));
    // The key ends in the codec's display name, so renaming a codec would lose its cached value.
    EXPECT_EQ(Capacity::cacheKey(Codec::hevc), QStringLiteral("EncoderFPS1080.HEVC (H.265)"));
    EXPECT_EQ(Capacity::cacheKey(Codec::h264), QStringLiteral("EncoderFPS1080.H.264"));

    store.setReal(Capacity::cacheKey(Codec::h264), 300);
    // A value alone is not enough: the stored machine name must be there and equal the one asked
    // for. The steps that follow change one condition at a time.
    EXPECT_FALSE(Capacity::cachedFPS(store, Codec::h264, kMachine)) << "no machine stored";
    store.setString(QString::fromLatin1(Capacity::kMachineKey), QStringLiteral("Another Box"));
    EXPECT_FALSE(Capacity::cachedFPS(store, Codec::h264, kMachine)) << "another machine's value";
    store.setString(QString::fromLatin1(Capacity::kMachineKey), kMachine);
    EXPECT_EQ(Capacity::cachedFPS(store, Codec::h264, kMachine), 300.0);
    for (const double missing : {0.0, -5.0}) {
        store.setReal(Capacity::cacheKey(Codec::h264), missing);
        EXPECT_FALSE(Capacity::cachedFPS(store, Codec::h264, kMachine)) << missing;
    }
    // A store file can hold a value of another type, which must read as absent and not as some
    // number.
    store.setString(Capacity::cacheKey(Codec::h264), QStringLiteral("fast"));
    EXPECT_FALSE(Capacity::cachedFPS(store, Codec::h264, kMachine)) << "not a number";
}

// One machine name covers all the codecs' values. Changing it while older values stayed would pass
// them off as measurements of the new machine, so they have to go when the name changes.
TEST(EncoderCapacityCacheTest, TheFirstValueOnANewMachineClearsEveryCodec)
{
    QTemporaryDir dir;
    UserDefaults store(dir.filePath(QStringLiteral("s.json")));
    store.setString(QString::fromLatin1(Capacity::kMachineKey), QStringLiteral("Old Box"));
    for (const VideoCodecOption codec : kAllVideoCodecOptions)
        store.setReal(Capacity::cacheKey(codec), 100);

    Capacity::cache(store, 250, Codec::hevc, kMachine);
    EXPECT_EQ(store.string(QString::fromLatin1(Capacity::kMachineKey)), kMachine);
    // Each codec is compared with whether it is the one just cached, so the loop checks both that
    // the others were removed and that the new value survived the clearing.
    for (const VideoCodecOption codec : kAllVideoCodecOptions)
        EXPECT_EQ(store.contains(Capacity::cacheKey(codec)), codec == Codec::hevc) << rawValue(codec).toStdString();
    EXPECT_EQ(store.real(Capacity::cacheKey(Codec::hevc)), 250);

    // The same machine keeps the other codec's value.
    Capacity::cache(store, 400, Codec::h264, kMachine);
    EXPECT_EQ(Capacity::cachedFPS(store, Codec::hevc, kMachine), 250.0);
    EXPECT_EQ(Capacity::cachedFPS(store, Codec::h264, kMachine), 400.0);
}

TEST(EncoderSpeedMeasurementTest, ThePatternFramesCarryTheirSixByteValues)
{
    const auto frames = EncoderSpeedMeasurement::patternFrames(64, 8);
    ASSERT_EQ(frames.size(), 6u);
    // The first value rises by 31 from frame to frame and the second falls by 29, so no two of the
    // six pictures are alike.
    const int expected[6][2] = {{37, 211}, {68, 182}, {99, 153}, {130, 124}, {161, 95}, {192, 66}};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The offsets are quarters of the buffer: the first quarter holds the first value, the
        // second starts black and the third holds the second value. In a buffer of 2048 bytes that
        // means offsets 0 to 511, 512, and 1024 to 1535.
        const std::size_t size = frames[i]->byteCount();
        const std::uint8_t* bytes = frames[i]->data();
        EXPECT_EQ(bytes[0], expected[i][0]) << i;
        EXPECT_EQ(bytes[size / 4 - 1], expected[i][0]) << i;
        EXPECT_EQ(bytes[size / 2], expected[i][1]) << i;
        EXPECT_EQ(bytes[size / 2 + size / 4 - 1], expected[i][1]) << i;
        EXPECT_EQ(bytes[size / 4], 0) << i; // the black in between
    }
}

TEST(EncoderSpeedMeasurementTest, TheTotalCountsEveryStreamAfterTheWarmUp)
{
    QTemporaryDir dir;
    const auto appends = std::make_shared<Appends>();
    const auto outcome = EncoderSpeedMeasurement::run(Codec::h264, pacedOptions(dir.path(), 0, appends));
    // The message after the check is evaluated only when it fails, which is when there is an error
    // to dereference.
    ASSERT_TRUE(outcome.fps) << outcome.error->description().toStdString();
    // Four streams of at most 500 pictures a second each: the pictures of the warm-up are
    // not counted, so the total stays below four streams' 2000.
    ASSERT_EQ(appends->size(), 4u);
    for (const auto& count : *appends)
        EXPECT_GT(count->load(), 0);
    EXPECT_GT(*outcome.fps, 0);
    // The margin above 2000 is for timing. It still catches a warm-up that is counted: 0.8 s of
    // pictures divided by 0.7 s would read as about 2286.
    EXPECT_LT(*outcome.fps, 2050);
    EXPECT_TRUE(workFolders(dir.path()).isEmpty());
}

// Three streams that work are not reported as a smaller total, since that would look like a slow
// machine. The sink's own message comes through unchanged, and the work folder is removed on this
// path too.
TEST(EncoderSpeedMeasurementTest, OneFailingStreamFailsTheTestWithItsError)
{
    QTemporaryDir dir;
    const auto outcome = EncoderSpeedMeasurement::run(Codec::hevc, pacedOptions(dir.path(), 3));
    EXPECT_FALSE(outcome.fps);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->message, QStringLiteral("FFmpeg has no encoder named libx264"));
    EXPECT_TRUE(workFolders(dir.path()).isEmpty());
}

TEST(EncoderSpeedMeasurementTest, NothingCountedIsNoResult)
{
    QTemporaryDir dir;
    auto options = pacedOptions(dir.path());
    options.warmupSeconds = options.durationSeconds; // every picture falls in the warm-up
    const auto outcome = EncoderSpeedMeasurement::run(Codec::h264, options);
    ASSERT_TRUE(outcome.error);
    // No stream failed here, so there is no sink error to pass on and the measurement supplies one
    // of its own. A rate of zero is not handed out as a result.
    EXPECT_EQ(outcome.error->domain, QStringLiteral("EncoderSpeedTester"));
    EXPECT_EQ(outcome.error->code, 1);
    EXPECT_EQ(outcome.error->message, QStringLiteral("No frames were encoded"));
}

// The writers' real path: BGRA pictures converted and encoded by libx264 into QuickTime
// files, four at once.
TEST(EncoderSpeedMeasurementTest, ARealH264RunMeasuresAndRemovesItsWorkFolder)
{
    QTemporaryDir dir;
    EncoderSpeedMeasurement::Options options;
    // The source size and the backend keep their defaults, so this run needs an FFmpeg with
    // libx264.
    options.durationSeconds = 1.5;
    options.warmupSeconds = 0.5;
    options.temporaryFolder = dir.path();
    const auto outcome = EncoderSpeedMeasurement::run(Codec::h264, options);
    ASSERT_TRUE(outcome.fps) << outcome.error->description().toStdString();
    // A very low bar on purpose: the speed depends on the machine, and the test only has to show
    // that pictures got through.
    EXPECT_GT(*outcome.fps, 1);
    EXPECT_TRUE(workFolders(dir.path()).isEmpty());
}

// The members depend on each other in this order: the store's file lies in the folder, and the
// tester uses both. They are destroyed in reverse, so the tester goes first.
class EncoderSpeedTesterTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults store{dir.filePath(QStringLiteral("s.json"))};
    EncoderSpeedTester tester{store, {pacedOptions(dir.path()), true, kMachine}, nullptr};

    void waitForTheTest()
    {
        // An ASSERT in a helper leaves only the helper. After a timeout the calling test goes on,
        // and its own checks then fail.
        ASSERT_TRUE(test::waitUntil([&] { return !tester.isMeasuring(); }, std::chrono::seconds(60)));
    }
};

TEST_F(EncoderSpeedTesterTest, ProResIsNeverMeasured)
{
    for (const VideoCodecOption codec : {Codec::proRes422, Codec::proRes422LT, Codec::proResProxy}) {
        // Both entry points are tried, because measure() ignores earlier results and could
        // otherwise start a test where measureIfNeeded() would not.
        tester.measureIfNeeded(codec);
        tester.measure(codec);
        EXPECT_FALSE(tester.isMeasuring());
    }
    EXPECT_TRUE(tester.measuredFPS1080().empty());
}

TEST_F(EncoderSpeedTesterTest, ACachedValueIsTakenWithoutATestAndAnEntryIsNeverReplacedByTheCache)
{
    Capacity::cache(store, 321, Codec::h264, kMachine);
    tester.measureIfNeeded(Codec::h264);
    EXPECT_FALSE(tester.isMeasuring());
    // The value is there as soon as the call returns, with no wait in between.
    EXPECT_EQ(tester.measuredFPS1080(Codec::h264), 321.0);

    // The changed value stands for a store written by someone else meanwhile. A codec that already
    // has an entry is not looked up again, so 321 stays until a new measurement.
    Capacity::cache(store, 999, Codec::h264, kMachine);
    tester.measureIfNeeded(Codec::h264);
    EXPECT_EQ(tester.measuredFPS1080(Codec::h264), 321.0);
}

TEST_F(EncoderSpeedTesterTest, AMeasurementIsStoredCachedAndLoggedAndBlocksTheOtherCodec)
{
    test::LogCapture log;
    store.setString(QString::fromLatin1(Capacity::kMachineKey), QStringLiteral("Old Box"));
    // This value belongs to the old machine. It must neither be taken as a result for H.264 nor
    // survive once the HEVC value is cached.
    store.setReal(Capacity::cacheKey(Codec::h264), 123);
    tester.measureIfNeeded(Codec::hevc);
    EXPECT_TRUE(tester.isMeasuring());
    tester.measureIfNeeded(Codec::h264); // dropped while the HEVC test runs
    waitForTheTest();

    const auto fps = tester.measuredFPS1080(Codec::hevc);
    ASSERT_TRUE(fps) << tester.lastErrorText().toStdString();
    // The dropped request was not queued either: H.264 still has no entry after the HEVC test has
    // ended.
    EXPECT_FALSE(tester.measuredFPS1080(Codec::h264));
    EXPECT_EQ(Capacity::cachedFPS(store, Codec::hevc, kMachine), fps);
    EXPECT_FALSE(store.contains(Capacity::cacheKey(Codec::h264))) << "the old machine's value went";
    // The log shows whole pictures a second with the fraction cut off, so the expected text is
    // built with the same conversion.
    EXPECT_EQ(log.count(QStringLiteral("Encoder-kapacitet målt (HEVC (H.265)): %1 fps samlet ved 1080p")
                            .arg(qint64(*fps))),
              1);
}

TEST(EncoderSpeedTesterFailureTest, AFailureKeepsTheEarlierValueAndCachesNothing)
{
    QTemporaryDir dir;
    UserDefaults store(dir.filePath(QStringLiteral("s.json")));
    Capacity::cache(store, 321, Codec::h264, kMachine);
    // The second sink made will refuse to start. The cached value taken first makes no sinks, so
    // the failure falls in the test that measure() starts.
    EncoderSpeedTester tester(store, {pacedOptions(dir.path(), 2), true, kMachine}, nullptr);
    tester.measureIfNeeded(Codec::h264);
    ASSERT_EQ(tester.measuredFPS1080(Codec::h264), 321.0);

    // Tests again even though a value is present, which measureIfNeeded() would have accepted.
    tester.measure(Codec::h264);
    ASSERT_TRUE(test::waitUntil([&] { return !tester.isMeasuring(); }, std::chrono::seconds(60)));
    EXPECT_EQ(tester.measuredFPS1080(Codec::h264), 321.0);
    // The failure must leave the stored value alone too, or the next start would have nothing to
    // take from the cache.
    EXPECT_EQ(Capacity::cachedFPS(store, Codec::h264, kMachine), 321.0);
    EXPECT_EQ(tester.lastErrorText(),
              QStringLiteral("Encoder speed test failed: FFmpeg has no encoder named libx264"));
}

// The streams run as a recording's encoders do, at the process's own priority, and not
// at the niceness of a background queue: measured lower, the machine would read as
// slower than it is and the value would stay in the cache.
TEST(EncoderSpeedTesterPriorityTest, TheStreamsRunAtTheCallersPriority)
{
    QTemporaryDir dir;
    UserDefaults store(dir.filePath(QStringLiteral("s.json")));
    auto options = pacedOptions(dir.path());
    auto mutex = std::make_shared<std::mutex>();
    auto niceness = std::make_shared<std::vector<int>>();
    // The earlier factory is copied into the lambda before the member is overwritten, so make()
    // calls that one and not itself. It takes its own lock inside this one, in the same order on
    // each call.
    options.backend.makeSink = [mutex, niceness, make = options.backend.makeSink] {
        // Each stream makes its sink on its own thread.
        std::lock_guard lock(*mutex);
        // On Linux each thread has its own niceness, so it is read by thread id from within the
        // stream's thread; the process id would give the main thread's value.
        niceness->push_back(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())));
        return make();
    };
    const int ours = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    EncoderSpeedTester tester(store, {options, true, kMachine}, nullptr);
    tester.measure(Codec::h264);
    ASSERT_TRUE(test::waitUntil([&] { return !tester.isMeasuring(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(tester.measuredFPS1080(Codec::h264)) << tester.lastErrorText().toStdString();
    std::lock_guard lock(*mutex);
    // The comparison covers both the count and the values: four streams, each with the niceness of
    // the thread that asked for the test.
    EXPECT_EQ(*niceness, std::vector<int>(4, ours));
}

TEST(EncoderSpeedTesterOffTest, ATesterTurnedOffTakesTheCacheButStartsNoTest)
{
    QTemporaryDir dir;
    UserDefaults store(dir.filePath(QStringLiteral("s.json")));
    EncoderSpeedTester tester(store, {pacedOptions(dir.path()), false, kMachine}, nullptr);
    tester.measureIfNeeded(Codec::h264);
    EXPECT_FALSE(tester.isMeasuring());
    // With an empty cache there is nothing to take and no test is started, so the codec simply has
    // no value.
    EXPECT_TRUE(tester.measuredFPS1080().empty());
    Capacity::cache(store, 77, Codec::hevc, kMachine);
    tester.measureIfNeeded(Codec::hevc);
    // Being turned off stops only the measuring. The lookup still comes first, so a value cached
    // earlier for this machine is used.
    EXPECT_EQ(tester.measuredFPS1080(Codec::hevc), 77.0);
}

} // namespace
} // namespace kb
