// The NDI receiver over the fake runtime: its settings, stamps, format reports, row copy,
// connection changes, the frame-timing file and quick restarts.

#include "NDITestSupport.h"

#include "capture/video/ndi/NDIReceiver.h"
#include "capture/video/ndi/NDIRuntime.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <tuple>

namespace kb {
namespace {

// The callbacks come from the receiver's capture thread while the test reads on its own, so each
// one takes the mutex before it touches the lists.
struct ReceiverLog final : NDIReceiverDelegate {
    struct Frame {
        PixelBufferRef buffer;
        double hostSeconds;
        std::int64_t senderTimestamp; // as the fake wrote it into the picture
    };
    void receiverDidReceiveFrame(NDIReceiver&, const PixelBufferRef& buffer, double hostSeconds) override
    {
        std::int64_t timestamp = 0;
        // The fake puts the sender's timestamp in the picture's first 8 bytes, which are the first
        // two pixels of row 0. That ties each stamp to its picture, and the pixel checks further
        // down leave row 0 out.
        std::memcpy(&timestamp, buffer->data(), 8);
        std::lock_guard lock(mutex);
        frames.push_back({buffer, hostSeconds, timestamp});
    }
    void receiverSignalDidChange(NDIReceiver&, bool hasSignal) override
    {
        std::lock_guard lock(mutex);
        signalChanges.push_back(hasSignal);
    }
    void receiverFormatDidChange(NDIReceiver&, int width, int height, double fps) override
    {
        std::lock_guard lock(mutex);
        formats.emplace_back(width, height, fps);
    }
    void receiverDidReceiveAudio(NDIReceiver&, const float*, std::ptrdiff_t, int channels, int sampleCount,
                                 double sampleRate) override
    {
        std::lock_guard lock(mutex);
        audioBlocks.emplace_back(channels, sampleCount, sampleRate);
    }
    std::size_t frameCount()
    {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    std::vector<bool> signalsSeen()
    {
        std::lock_guard lock(mutex);
        return signalChanges;
    }

    // Tests that read the lists directly lock this even after stop(), because stop() returns while
    // the thread may still be capturing.
    std::mutex mutex;
    std::vector<Frame> frames;
    std::vector<bool> signalChanges;
    std::vector<std::tuple<int, int, double>> formats;
    std::vector<std::tuple<int, int, double>> audioBlocks;
};

// A receiver of `source` over the fake runtime, reporting to a ReceiverLog.
struct ReceiverRig {
    explicit ReceiverRig(nlohmann::json source)
    {
        // The receiver asks for the name found in the script, so the two can't differ. The
        // delegate is set before any start(), so the first callback is already logged.
        const std::string name = source["name"];
        network.write({{"sources", {source}}});
        receiver = std::make_unique<NDIReceiver>(QString::fromStdString(name), &runtime);
        receiver->setDelegate(&log);
    }
    // Returns false if the pictures don't come within 30 s. The sender goes on, so the log may
    // hold more than count afterwards.
    bool waitForFrames(std::size_t count)
    {
        return test::waitUntil([&] { return log.frameCount() >= count; }, std::chrono::seconds(30));
    }

    test::FakeNDINetwork network;
    NDIRuntime runtime{NDIRuntime::candidatesIn({test::fakeNDIFolder()})};
    ReceiverLog log;
    // Declared last so that it is destroyed first: its destructor waits for the capture thread,
    // which may report to the log until then.
    std::unique_ptr<NDIReceiver> receiver;
};

// Linux allows a thread name 15 bytes and a terminator, and the prefix "ndi." uses 4 of them.
// "STUDIO-PC (OBS)" is 15 bytes by itself, so its first 11 fit.
TEST(NDIReceiverTest, ThreadNamesAreCutTo15BytesOnACharacterBoundary)
{
    EXPECT_EQ(NDIReceiver::threadName(QStringLiteral("Cam")), "ndi.Cam");
    EXPECT_EQ(NDIReceiver::threadName(QStringLiteral("STUDIO-PC (OBS)")), "ndi.STUDIO-PC (");
    EXPECT_EQ(NDIReceiver::threadName(QStringLiteral("STUDIO-PC (OBS)")).size(), 15u);
    // "ndi.Kamera-" is 11 bytes; "æøå" are two bytes each, so the third would end at 17.
    EXPECT_EQ(NDIReceiver::threadName(QStringLiteral("Kamera-æøå")), "ndi.Kamera-æø");
}

// start() returns an optional error, so ASSERT_FALSE means that it worked. A second start() on a
// running receiver isn't an error either: it creates nothing, as the single recv_create event
// shows. A refused start leaves the receiver stopped.
TEST(NDIReceiverTest, ConnectsWithTheSettingsAndRefusalGivesMinusTwo)
{
    KB_IN_CHILD_PROCESS({
        ReceiverRig rig(test::scriptedSource("HOST (Cam 1)"));
        ASSERT_FALSE(rig.receiver->start());
        ASSERT_FALSE(rig.receiver->start()); // running: no second receiver
        const auto creates = rig.network.events("recv_create");
        ASSERT_EQ(creates.size(), 1u);
        EXPECT_EQ(creates[0]["source"], "HOST (Cam 1)");
        EXPECT_EQ(creates[0]["colorFormat"], ndi::kRecvColorFormatBGRXBGRA);
        EXPECT_EQ(creates[0]["bandwidth"], ndi::kRecvBandwidthHighest);
        EXPECT_EQ(creates[0]["allowVideoFields"], false);
        EXPECT_EQ(creates[0]["receiverName"], "Kestrelbloom");
        rig.receiver->stop();

        rig.network.write({{"refuseReceivers", true}});
        const auto error = rig.receiver->start();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->domain, QStringLiteral("NDI"));
        EXPECT_EQ(error->code, -2);
        EXPECT_EQ(error->message, QStringLiteral("Could not create NDI receiver for 'HOST (Cam 1)'"));
        EXPECT_FALSE(rig.receiver->isRunning());
    });
}

// A picture is stamped with its sender time plus the smallest offset seen, so late arrivals don't
// shake the stamps, and that offset creeps up 2 µs per picture. With 0.079 in use, an arrival at
// 0.083 gives 0.079002 as the next offset; an arrival at 0.077 gives 0.077.
TEST(NDIReceiverTest, StampsFollowTheSmallestOffsetAndAClockJumpResetsThem)
{
    // When the sender's clock falls back a second, arrivals show an offset near 1.08 instead of
    // 0.08. Creeping there at 2 µs a picture would take about 500000 pictures, with stamps a
    // second in the past at first, so a jump restarts the offset from the arrival time.
    KB_IN_CHILD_PROCESS({
        // 0.08 s behind with ±4 ms of jitter; from picture 20 the sender's clock is a second back.
        constexpr std::size_t kJumpFrame = 20;
        ReceiverRig rig(test::scriptedSource(
            "Jittery", {{"behindSeconds", 0.08}, {"jitterSeconds", 0.004}, {"jumpAtFrame", kJumpFrame},
                        {"jumpSeconds", -1.0}, {"formats", {{{"fps", 25}, {"audioChannels", 0}}}}}));
        ASSERT_FALSE(rig.receiver->start());
        ASSERT_TRUE(rig.waitForFrames(40));
        rig.receiver->stop();

        std::lock_guard lock(rig.log.mutex);
        const auto& frames = rig.log.frames;
        // The offset each picture was given: its stamp minus its sender time.
        std::vector<double> offsets;
        for (const auto& f : frames)
            offsets.push_back(f.hostSeconds - double(f.senderTimestamp) / 1e7);
        int creeps = 0;
        for (std::size_t i = 1; i < kJumpFrame; ++i) {
            // Sender timestamps count in units of 100 ns, so the tolerance of 1e-7 below is one
            // tick.
            const double step = offsets[i] - offsets[i - 1];
            // Between pictures the offset only falls (a smaller one was seen) or creeps by 2 µs.
            EXPECT_TRUE(step < 0 || std::abs(step - 0.000002) < 1e-7) << "picture " << i << " step " << step;
            // A rise of 2 µs means that the picture came too late to lower the offset. Counting
            // these proves that the run met such pictures and not just falling offsets.
            creeps += std::abs(step - 0.000002) < 1e-7 ? 1 : 0;
            EXPECT_NEAR(offsets[i], 0.08, 0.004 + 0.05) << "picture " << i;
        }
        EXPECT_GT(creeps, 5);
        // The jump picture keeps its arrival time: a second more than the old offset.
        EXPECT_NEAR(offsets[kJumpFrame] - offsets[kJumpFrame - 1], 1.0, 0.1);
        // The stamps themselves run on without a jump: 40 ms apart, give or take the jitter
        // and a loaded machine's scheduling.
        for (std::size_t i = 1; i < 40; ++i)
            EXPECT_NEAR(frames[i].hostSeconds - frames[i - 1].hostSeconds, 0.04, 0.04) << "picture " << i;
        for (std::size_t i = kJumpFrame + 2; i < 40; ++i)
            EXPECT_TRUE(offsets[i] <= offsets[i - 1] + 0.000002 + 1e-7) << "picture " << i;
    });
}

// 25 and 25.005 fps count as the same format, so three scripted formats give two reports. Twelve
// pictures reach the third one, as the first two end after eight.
TEST(NDIReceiverTest, FormatsAreReportedPerRealChangeAndRowsCopiedIntoThePool)
{
    // With 32 extra bytes, a 1280-pixel row takes 5152 bytes at the sender but holds 5120 bytes of
    // pixels. A copy that ignored this would start row 1 on padding and slip 32 bytes further with
    // each row, so the checks look at the edges and the middle.
    KB_IN_CHILD_PROCESS({
        ReceiverRig rig(test::scriptedSource(
            "Switcher", {{"strideExtraBytes", 32},
                         {"formats",
                          {{{"frames", 4}, {"width", 1920}, {"height", 1080}, {"fps", 25}, {"audioChannels", 0}},
                           {{"frames", 4}, {"width", 1920}, {"height", 1080}, {"fps", 25.005}, {"audioChannels", 0}},
                           {{"width", 1280}, {"height", 720}, {"fps", 50}, {"audioChannels", 0}}}}}));
        ASSERT_FALSE(rig.receiver->start());
        ASSERT_TRUE(rig.waitForFrames(12));
        rig.receiver->stop();
        EXPECT_DOUBLE_EQ(rig.receiver->currentFPS(), 50.0);

        std::lock_guard lock(rig.log.mutex);
        ASSERT_EQ(rig.log.formats.size(), 2u);
        EXPECT_EQ(rig.log.formats[0], std::make_tuple(1920, 1080, 25.0));
        EXPECT_EQ(rig.log.formats[1], std::make_tuple(1280, 720, 50.0));
        const auto& last = *rig.log.frames.back().buffer;
        EXPECT_EQ(last.width(), 1280);
        EXPECT_EQ(last.height(), 720);
        // Every row arrives whole: the sender's padding (0xEE) is not copied into pixels.
        for (const int y : {1, 359, 719})
            for (const int x : {0, 640, 1279})
                EXPECT_EQ(last.pixel(x, y), 0xFF2080C0u) << x << "," << y;
    });
}

// The signal list must be exactly one gain and one loss, which also rules out repeated reports.
// The expected sound block of 1920 samples at 48000 Hz lasts 40 ms.
TEST(NDIReceiverTest, ConnectionLossIsReportedAndSoundPassedOn)
{
    KB_IN_CHILD_PROCESS({
        ReceiverRig rig(test::scriptedSource("Leaving", {{"vanishAfterFrames", 10}}));
        ASSERT_FALSE(rig.receiver->start());
        ASSERT_TRUE(test::waitUntil([&] { return rig.log.signalsSeen() == std::vector<bool>{true, false}; },
                                    std::chrono::seconds(30)));
        EXPECT_EQ(rig.log.frameCount(), 10u);
        EXPECT_TRUE(rig.receiver->isRunning()); // waiting for the sender to come back
        rig.receiver->stop();
        std::lock_guard lock(rig.log.mutex);
        ASSERT_FALSE(rig.log.audioBlocks.empty());
        EXPECT_EQ(rig.log.audioBlocks.front(), std::make_tuple(2, 1920, 48000.0));
    });
}

// The variable holds the path without its ending, and ".ndi.csv" is added to it. The limit of 200
// doesn't count the header. A video row (type 1) carries size, fourcc and timestamp, while an
// audio row (type 2) has zeros there. The file is read once the receiver is gone, so its thread
// can't still be writing.
TEST(NDIReceiverTest, FrameTimingFileHasTheHeaderAndAtMost200Rows)
{
    KB_IN_CHILD_PROCESS({
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("timing"));
        ::setenv("KESTRELBLOOM_FRAMEDIAG", base.toUtf8().constData(), 1);
        ReceiverRig rig(test::scriptedSource(
            "Diag", {{"formats", {{{"width", 32}, {"height", 18}, {"fps", 100}, {"audioChannels", 1}}}}}));
        ASSERT_FALSE(rig.receiver->start());
        ASSERT_TRUE(rig.waitForFrames(160)); // two captures a picture: well past 200 rows
        rig.receiver.reset();                // stops and waits for the thread

        QFile file(base + QStringLiteral(".ndi.csv"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray header = file.readLine();
        EXPECT_EQ(header, QByteArray("kilde,frametype,xres,yres,fourcc,ts\n"));
        EXPECT_EQ(header.size(), 36);
        QList<QByteArray> rows;
        while (!file.atEnd())
            rows.push_back(file.readLine());
        ASSERT_EQ(rows.size(), 200);
        EXPECT_TRUE(rows[0].startsWith("Diag,1,32,18,1095911234,")) << rows[0].constData();
        EXPECT_EQ(rows[1], QByteArray("Diag,2,0,0,0,0\n"));
    });
}

// stop() doesn't wait, so the next start() can overlap with the old thread's last capture. Each
// run must therefore have its own receiver: four starts, four creations and four destructions.
TEST(NDIReceiverTest, AQuickRestartNeverSharesAReceiverBetweenThreads)
{
    KB_IN_CHILD_PROCESS({
        ReceiverRig rig(test::scriptedSource("Restart"));
        for (int i = 0; i < 3; ++i) {
            ASSERT_FALSE(rig.receiver->start());
            // The log isn't cleared between rounds, so the targets 1, 3 and 5 count the pictures
            // of all rounds so far.
            ASSERT_TRUE(rig.waitForFrames(std::size_t(2 * i + 1)));
            rig.receiver->stop(); // the thread still captures for up to 500 ms
        }
        ASSERT_FALSE(rig.receiver->start());
        ASSERT_TRUE(rig.waitForFrames(10));
        rig.receiver.reset();
        EXPECT_EQ(rig.network.events("recv_create").size(), 4u);
        EXPECT_EQ(rig.network.events("recv_destroy").size(), 4u);
        EXPECT_TRUE(rig.network.events("concurrent_capture").empty());
        EXPECT_TRUE(rig.network.events("capture_on_dead_receiver").empty());
        EXPECT_TRUE(rig.network.events("destroy_of_dead_receiver").empty());
    });
}

} // namespace
} // namespace kb
