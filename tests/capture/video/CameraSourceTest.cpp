/*
 * Tests the camera source against a fake device. The fixture holds the source, which owns the
 * device, and a Collector stands in as delegate and records pictures, thread ids and signal states
 * under its mutex. A typical test sets the device's behaviour, calls start(), waits until the
 * device streams, pushes a picture and waits for it to reach the collector. The wait before a push
 * matters: streaming begins on the source's queue and not inside start(), and a device that is not
 * streaming takes no picture.
 */
#include "capture/video/CameraSource.h"

#include "capture/video/FakeCaptureDevice.h"
#include "platform/HostClock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kb {
namespace {

using namespace std::chrono_literals;

const CaptureDeviceInfo kStudioCam{QStringLiteral("usb-Studio_Cam_0001-video-index0"), QStringLiteral("Studio Cam"),
                                   QStringLiteral("/dev/video0")};

// Collects what the source hands over; optionally holds the first picture until released,
// like a delegate that is slow to return.
struct Collector final : VideoSourceDelegate {
    void videoSourceDidProduce(VideoSource&, const VideoFrame& frame) override
    {
        std::unique_lock lock(mutex);
        frames.push_back(frame);
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
        // Waiting gives up the mutex, so frameCount() and release() work while a picture is held.
        // Without holdFirst the call returns at once; with it, the first call stays here until
        // release(), and later calls pass because released is set or a second picture is in the
        // list.
        changed.wait(lock, [&] { return !holdFirst || released || frames.size() > 1; });
    }
    void videoSourceSignalStateChanged(VideoSource&, const VideoSignalState& state) override
    {
        std::lock_guard lock(mutex);
        states.push_back(state);
    }
    std::size_t frameCount()
    {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<VideoFrame> frames;
    std::vector<std::thread::id> threads;
    std::vector<VideoSignalState> states;
    // Set before start(), since the delivering thread reads it under the mutex and the test writes
    // it without.
    bool holdFirst = false;
    bool released = false;
};

struct CameraFixture : ::testing::Test {
    CameraFixture()
    {
        auto owned = std::make_unique<FakeCaptureDevice>(kStudioCam);
        // Taken before the move: the source owns the device from then on, and this plain pointer
        // is good for as long as the source lives.
        device = owned.get();
        source = std::make_shared<CameraSource>(std::move(owned));
        source->setDelegate(collector);
    }

    // Pushes a picture from a thread of its own, as the device's reader would.
    bool push(std::uint32_t colour, int width = CameraSource::kWidth, int height = CameraSource::kHeight)
    {
        return push(test::solidBuffer(width, height, colour));
    }
    bool push(WritablePixelBuffer picture)
    {
        bool taken = false;
        // join() makes the push synchronous, so taken is written before it is read. It tells
        // whether the device took the picture, not whether the delegate has seen it; for that a
        // test waits on frameCount().
        std::thread([&] { taken = device->deliver(std::move(picture)); }).join();
        return taken;
    }

    FakeCaptureDevice* device = nullptr;
    std::shared_ptr<CameraSource> source;
    std::shared_ptr<Collector> collector = std::make_shared<Collector>();
};

TEST_F(CameraFixture, DescribesItselfFromTheDevice)
{
    EXPECT_EQ(source->displayName(), QStringLiteral("Studio Cam"));
    EXPECT_EQ(source->kind(), VideoSourceKind::camera);
    EXPECT_EQ(source->queueLabel(), "camera.usb-Studio_Cam_0001-video-index0");
    EXPECT_FALSE(source->nominalFPS()); // known once a format is chosen
}

TEST_F(CameraFixture, StartErrorsCarryTheDomainCodeAndText)
{
    const Error refused{QStringLiteral("V4L2"), 16, QStringLiteral("Could not open the camera \u201cStudio Cam\u201d: it is in use by another program.")};
    struct Case {
        const char* name;
        FakeCaptureDevice::Behaviour behaviour;
        Error expected;
    };
    // Each behaviour starts from the defaults and changes one step, so every case fails at a known
    // place: opening, choosing the input format or setting up the output.
    FakeCaptureDevice::Behaviour openFails;
    openFails.openError = refused;
    FakeCaptureDevice::Behaviour inputFails;
    inputFails.inputAccepted = false;
    FakeCaptureDevice::Behaviour outputFails;
    outputFails.outputAccepted = false;
    const Case cases[] = {
        {"the system refuses", openFails, refused}, // passed on unchanged
        {"no usable format", inputFails,
         {QStringLiteral("CameraSource"), 1, QStringLiteral("Cannot add camera input: Studio Cam")}},
        {"no buffers", outputFails,
         {QStringLiteral("CameraSource"), 2, QStringLiteral("Cannot add video output: Studio Cam")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same source and device serve all three cases, so a failed start must also leave them
        // fit for the next one.
        device->setBehaviour(c.behaviour);
        const auto error = source->start();
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, c.expected);
        EXPECT_FALSE(device->isOpen()); // nothing is left half open
        EXPECT_FALSE(device->isStreaming());
    }
    std::lock_guard lock(collector->mutex);
    EXPECT_TRUE(collector->states.empty()); // the managed wrapper reports failed starts
}

TEST_F(CameraFixture, DeliversOnItsOwnQueueStampedAtHandOver)
{
    ASSERT_FALSE(source->start());
    {
        std::lock_guard lock(collector->mutex);
        ASSERT_EQ(collector->states.size(), 1u); // reported from inside start()
        EXPECT_EQ(collector->states[0], VideoSignalState::active());
    }
    EXPECT_EQ(device->requestedWidth(), 1280);
    EXPECT_EQ(device->requestedHeight(), 720);
    EXPECT_EQ(source->nominalFPS(), 30.0);
    // start() can return before the queue has the stream running, and a picture pushed too early
    // would be refused.
    ASSERT_TRUE(test::waitUntil([&] { return device->isStreaming(); }));

    // The two clock readings bracket the push and the delivery. The stamp has to fall between
    // them, which ties it to the hand-over.
    const double before = HostClock::now();
    auto picture = test::solidBuffer(1280, 720, 0xFF112233u);
    // Remembered before the buffer is moved away, to show later that the very same buffer arrives
    // and no copy was made.
    const PixelBuffer* pushed = picture.get();
    ASSERT_TRUE(push(std::move(picture)));
    ASSERT_TRUE(test::waitUntil([&] { return collector->frameCount() == 1; }));
    const double after = HostClock::now();
    std::lock_guard lock(collector->mutex);
    EXPECT_EQ(collector->frames[0].pixelBuffer.get(), pushed); // the camera's size: handed on as is
    EXPECT_EQ(collector->frames[0].pixelBuffer->pixel(0, 0), 0xFF112233u);
    EXPECT_GE(collector->frames[0].hostSeconds, before);
    EXPECT_LE(collector->frames[0].hostSeconds, after);
    EXPECT_NE(collector->threads[0], std::this_thread::get_id());
}

// A camera that settled on another size still gives 1280 × 720 pictures: the whole
// picture, aspect kept, centred on black.
TEST_F(CameraFixture, PicturesOfOtherSizesAreFittedOntoABlackCanvas)
{
    constexpr std::uint32_t kContent = 0xFF2080E0u;
    constexpr std::uint32_t kBlack = 0xFF000000u;
    struct Case {
        int width, height;
        test::Rect content; // where the picture lands in the 1280 × 720 canvas
    };
    // The scale is the smaller of the two ratios, and the rest is split evenly. For 640 × 480 the
    // ratios are 2 and 1.5, so the picture becomes 960 × 720 and starts at (1280 - 960) / 2 = 160.
    // For 2560 × 1080 they are 0.5 and 0.667, which gives 1280 × 540 starting at row 90.
    const Case cases[] = {
        {640, 480, {160, 0, 960, 720}},    // 4:3, pillarboxed
        {1920, 1080, {0, 0, 1280, 720}},   // 16:9, scaled down to fill
        {2560, 1080, {0, 90, 1280, 540}},  // 21:9, letterboxed
        {1280, 720, {0, 0, 1280, 720}},    // the studio's size, untouched
    };
    ASSERT_FALSE(source->start());
    ASSERT_TRUE(test::waitUntil([&] { return device->isStreaming(); }));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // The collector keeps the pictures of earlier cases, so each case waits for one more than
        // it found.
        const std::size_t before = collector->frameCount();
        ASSERT_TRUE(push(kContent, c.width, c.height));
        ASSERT_TRUE(test::waitUntil([&] { return collector->frameCount() == before + 1; }));
        PixelBufferRef picture;
        {
            std::lock_guard lock(collector->mutex);
            // Copying the reference under the lock keeps the buffer alive, so its pixels can be
            // read after the lock is gone.
            picture = collector->frames.back().pixelBuffer;
        }
        ASSERT_EQ(picture->width(), 1280);
        ASSERT_EQ(picture->height(), 720);
        const auto& r = c.content;
        // The last column inside the picture: 160 + 960 - 1 = 1119 for the 4:3 case, so column
        // 1120 must be black again.
        const int right = r.x + r.width - 1;
        const int bottom = r.y + r.height - 1;
        const std::pair<int, int> inside[] = {{r.x, r.y}, {right, r.y}, {r.x, bottom}, {right, bottom}, {640, 360}};
        // The four corners and the middle may be off by 2 because scaling can round; the bars
        // below must be exactly black.
        for (const auto& [x, y] : inside)
            EXPECT_TRUE(test::nearColour(picture->pixel(x, y), kContent, 2)) << x << "," << y;
        // Both edges of each bar are probed, so a picture that is one column too wide or off
        // centre fails: columns 0, 159, 1120 and 1279 for the 4:3 case.
        if (r.x > 0) { // bars left and right
            EXPECT_EQ(picture->pixel(0, 360), kBlack);
            EXPECT_EQ(picture->pixel(r.x - 1, 360), kBlack);
            EXPECT_EQ(picture->pixel(right + 1, 360), kBlack);
            EXPECT_EQ(picture->pixel(1279, 360), kBlack);
        }
        if (r.y > 0) { // bars above and below
            EXPECT_EQ(picture->pixel(640, 0), kBlack);
            EXPECT_EQ(picture->pixel(640, r.y - 1), kBlack);
            EXPECT_EQ(picture->pixel(640, bottom + 1), kBlack);
            EXPECT_EQ(picture->pixel(640, 719), kBlack);
        }
    }
}

TEST_F(CameraFixture, LatePicturesAreReplacedByTheNewest)
{
    collector->holdFirst = true;
    ASSERT_FALSE(source->start());
    ASSERT_TRUE(test::waitUntil([&] { return device->isStreaming(); }));
    ASSERT_TRUE(push(0xFF000001u));
    ASSERT_TRUE(test::waitUntil([&] { return collector->frameCount() == 1; })); // now held in the delegate
    // Every push succeeds although the delegate is still busy: a waiting picture gives way to the
    // next instead of blocking the device. Of pictures 2 to 6, just number 6 is left when the
    // delegate returns.
    for (std::uint32_t i = 2; i <= 6; ++i)
        ASSERT_TRUE(push(0xFF000000u | i));
    collector->release();
    ASSERT_TRUE(test::waitUntil([&] { return collector->frameCount() == 2; }));
    // A picture wrongly kept back would turn up a little later, so the final count is taken after
    // a pause.
    std::this_thread::sleep_for(50ms);
    std::lock_guard lock(collector->mutex);
    ASSERT_EQ(collector->frames.size(), 2u);
    EXPECT_EQ(collector->frames[1].pixelBuffer->pixel(0, 0), 0xFF000006u);
}

TEST_F(CameraFixture, StopClosesTheCameraAndReloadOpensItAfresh)
{
    ASSERT_FALSE(source->start());
    ASSERT_TRUE(test::waitUntil([&] { return device->isStreaming(); }));
    source->stop();
    EXPECT_FALSE(device->isOpen());
    EXPECT_FALSE(push(0xFF445566u)); // nothing streams after stop
    EXPECT_EQ(collector->frameCount(), 0u);

    ASSERT_FALSE(source->start());
    ASSERT_TRUE(test::waitUntil([&] { return device->isStreaming(); }));
    ASSERT_FALSE(source->start()); // a reload without a stop in between reopens as well
    ASSERT_TRUE(test::waitUntil([&] { return device->isStreaming(); }));
    // Three starts open the device three times. The first opening was closed by stop() and the
    // second by the start that followed it, while the third is still open, hence two closes.
    const auto counts = device->counts();
    EXPECT_EQ(counts.opens, 3);
    EXPECT_EQ(counts.closes, 2);
    EXPECT_EQ(counts.streamStarts, 3);
    EXPECT_EQ(counts.streamStops, 2);
    ASSERT_TRUE(push(0xFF445566u));
    EXPECT_TRUE(test::waitUntil([&] { return collector->frameCount() == 1; }));

    source->stop();
    source->stop(); // harmless
    EXPECT_EQ(device->counts().closes, 3);
}

TEST_F(CameraFixture, StreamFailuresAreLoggedNotFatal)
{
    FakeCaptureDevice::Behaviour behaviour;
    // A throw while the stream starts comes too late for start() to return it. The device stays
    // open until stop(), which must close it even though it never streamed.
    behaviour.startThrows = true;
    behaviour.frameRate = std::nullopt;
    device->setBehaviour(behaviour);
    ASSERT_FALSE(source->start()); // the failure surfaces on the queue, after start() returned
    EXPECT_FALSE(source->nominalFPS());
    source->stop();
    EXPECT_FALSE(device->isOpen());

    behaviour.startThrows = false;
    // A throw while the stream stops must not keep stop() from going on to close the device.
    behaviour.stopThrows = true;
    device->setBehaviour(behaviour);
    ASSERT_FALSE(source->start());
    ASSERT_TRUE(test::waitUntil([&] { return device->isStreaming(); }));
    source->stop();
    EXPECT_FALSE(device->isStreaming());
    EXPECT_FALSE(device->isOpen());
}

TEST(FakeCaptureDeviceProviderTest, ListsAndMakesDevices)
{
    FakeCaptureDeviceProvider provider({kStudioCam});
    ASSERT_EQ(provider.devices().size(), 1u);
    auto device = provider.makeDevice(provider.devices()[0]);
    EXPECT_EQ(device->info(), kStudioCam);
    // made() reports the very device that was handed out, so a test can steer a device created by
    // the code it tests.
    ASSERT_EQ(provider.made().size(), 1u);
    EXPECT_EQ(provider.made()[0], device.get());
}

} // namespace
} // namespace kb
