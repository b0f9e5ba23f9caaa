// The real V4L2 path on a machine without a camera: enumeration must come back empty and
// clean, and a node that is not a camera must fail with the camera source's own errors.
#include "capture/video/CameraSource.h"
#include "capture/video/v4l2/V4L2CaptureDevice.h"
#include "capture/video/v4l2/V4L2DeviceProvider.h"
#include "capture/video/v4l2/V4L2Support.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <linux/videodev2.h>

#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace kb {
namespace {

TEST(V4L2DeviceProviderTest, ListsOnlyStreamingCaptureNodes)
{
    // Whatever this machine has: every listed camera is complete.
    for (const auto& camera : V4L2DeviceProvider().devices()) {
        EXPECT_FALSE(camera.uniqueID.isEmpty());
        EXPECT_FALSE(camera.localizedName.isEmpty());
        EXPECT_TRUE(camera.path.startsWith(QStringLiteral("/dev/video")));
    }

    // Things named like cameras that are not: a plain file, a pipe (never opened, so never
    // blocks), a character device that is no camera, and names that do not match.
    QTemporaryDir dir;
    {
        QFile file(dir.filePath(QStringLiteral("video0")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("video1"))).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), dir.filePath(QStringLiteral("video2"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), dir.filePath(QStringLiteral("videoX"))));
    EXPECT_TRUE(V4L2DeviceProvider(dir.path(), dir.path()).devices().empty());

    EXPECT_TRUE(V4L2DeviceProvider(dir.filePath(QStringLiteral("absent"))).devices().empty());
}

TEST(V4L2CaptureDeviceTest, OpenErrorsAreClearAndCarryErrno)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("video0"));
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    struct Case {
        QString path;
        int code;
        QString message;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("video9")), ENOENT,
         QStringLiteral("Could not open the camera \u201cDesk Cam\u201d: it is not connected.")},
        {plain, ENOTTY, QStringLiteral("Could not open the camera \u201cDesk Cam\u201d: it is not a camera.")},
    };
    for (const auto& c : cases) {
        V4L2CaptureDevice device({QStringLiteral("desk"), QStringLiteral("Desk Cam"), c.path});
        const auto error = device.open();
        ASSERT_TRUE(error) << c.path.toStdString();
        EXPECT_EQ(error->domain, QStringLiteral("V4L2"));
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(error->message, c.message);
    }
    EXPECT_EQ(v4l2::openErrorMessage(QStringLiteral("Desk Cam"), EBUSY),
              QStringLiteral("Could not open the camera \u201cDesk Cam\u201d: it is in use by another program."));
}

TEST(V4L2CaptureDeviceTest, DeviceThatIsNotACameraFailsAsCameraInput)
{
    // /dev/null opens as a character device but answers no V4L2 query.
    auto device = std::make_unique<V4L2CaptureDevice>(
        CaptureDeviceInfo{QStringLiteral("null"), QStringLiteral("Null Cam"), QStringLiteral("/dev/null")});
    auto* raw = device.get();
    CameraSource source(std::move(device));
    const auto error = source.start();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, QStringLiteral("CameraSource"));
    EXPECT_EQ(error->code, 1);
    EXPECT_EQ(error->message, QStringLiteral("Cannot add camera input: Null Cam"));
    EXPECT_FALSE(raw->isStreaming());
    EXPECT_FALSE(raw->configureOutput()); // closed again
    source.stop();
}

TEST(V4L2ConversionTest, YuyvRowsBecomeBgraWithPaddedLines)
{
    constexpr int kWidth = 64;
    constexpr int kHeight = 2;
    constexpr std::uint32_t kLine = kWidth * 2 + 32; // the driver pads each line
    std::vector<std::uint8_t> sample(kLine * kHeight, 0xEE);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; x += 2) {
            std::uint8_t* p = sample.data() + y * kLine + x * 2;
            const std::uint8_t luma = y == 0 ? 235 : 16; // studio-range white, then black
            p[0] = luma;
            p[1] = 128;
            p[2] = luma;
            p[3] = 128;
        }
    auto target = PixelBuffer::create(kWidth, kHeight);
    ASSERT_TRUE(v4l2::convertPicture(V4L2_PIX_FMT_YUYV, sample.data(), sample.size(), kLine, *target));
    EXPECT_TRUE(test::nearColour(target->pixel(10, 0), 0xFFFFFFFFu, 2)) << std::hex << target->pixel(10, 0);
    EXPECT_TRUE(test::nearColour(target->pixel(63, 1), 0xFF000000u, 2)) << std::hex << target->pixel(63, 1);

    // Too short for the size, or lines narrower than the picture: refused, not read past.
    EXPECT_FALSE(v4l2::convertPicture(V4L2_PIX_FMT_YUYV, sample.data(), sample.size() - 1, kLine, *target));
    EXPECT_FALSE(v4l2::convertPicture(V4L2_PIX_FMT_YUYV, sample.data(), sample.size(), kWidth, *target));
    EXPECT_FALSE(v4l2::convertPicture(0x34325258u /* another format */, sample.data(), sample.size(), kLine, *target));
}

TEST(V4L2ConversionTest, Nv12PlanesBecomeBgraWithPaddedLines)
{
    constexpr int kWidth = 64;
    constexpr int kHeight = 4;
    constexpr std::uint32_t kLine = kWidth + 32;
    // Luma: the top two rows white, the bottom two black; chroma neutral.
    std::vector<std::uint8_t> sample(kLine * kHeight + kLine * kHeight / 2, 0xEE);
    for (int y = 0; y < kHeight; ++y)
        std::fill_n(sample.data() + y * kLine, kWidth, std::uint8_t(y < 2 ? 235 : 16));
    for (int y = 0; y < kHeight / 2; ++y)
        std::fill_n(sample.data() + kLine * kHeight + y * kLine, kWidth, std::uint8_t(128));
    auto target = PixelBuffer::create(kWidth, kHeight);
    ASSERT_TRUE(v4l2::convertPicture(V4L2_PIX_FMT_NV12, sample.data(), sample.size(), kLine, *target));
    EXPECT_TRUE(test::nearColour(target->pixel(5, 1), 0xFFFFFFFFu, 2)) << std::hex << target->pixel(5, 1);
    EXPECT_TRUE(test::nearColour(target->pixel(63, 3), 0xFF000000u, 2)) << std::hex << target->pixel(63, 3);

    // A missing byte of the chroma plane, or lines narrower than the picture: refused.
    EXPECT_FALSE(v4l2::convertPicture(V4L2_PIX_FMT_NV12, sample.data(), sample.size() - 1, kLine, *target));
    EXPECT_FALSE(v4l2::convertPicture(V4L2_PIX_FMT_NV12, sample.data(), sample.size(), kWidth - 1, *target));
}

TEST(V4L2ConversionTest, MotionJpegDecodesOnlyWhenWholeAndOfTheNegotiatedSize)
{
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(QColor(255, 128, 0));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "JPEG", 95));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(jpeg.constData());

    auto target = PixelBuffer::create(64, 32);
    ASSERT_TRUE(v4l2::convertPicture(V4L2_PIX_FMT_MJPEG, bytes, std::size_t(jpeg.size()), 0, *target));
    EXPECT_TRUE(test::nearColour(target->pixel(32, 16), 0xFFFF8000u, 6)) << std::hex << target->pixel(32, 16);

    auto otherSize = PixelBuffer::create(32, 32);
    EXPECT_FALSE(v4l2::convertPicture(V4L2_PIX_FMT_MJPEG, bytes, std::size_t(jpeg.size()), 0, *otherSize));
    EXPECT_FALSE(v4l2::convertPicture(V4L2_PIX_FMT_MJPEG, bytes, 40, 0, *target)); // cut inside the header
    const std::vector<std::uint8_t> noise(4096, 0x5A);
    EXPECT_FALSE(v4l2::convertPicture(V4L2_PIX_FMT_MJPEG, noise.data(), noise.size(), 0, *target));
    // Cut inside the picture data: whatever the decoder makes of it, it must come back.
    v4l2::convertPicture(V4L2_PIX_FMT_MJPEG, bytes, std::size_t(jpeg.size()) / 2, 0, *target);
}

TEST(V4L2CaptureDeviceTest, FourccText)
{
    EXPECT_EQ(v4l2::fourccText(0x56595559u), QStringLiteral("YUYV"));
    EXPECT_EQ(v4l2::fourccText(0x47504A4Du), QStringLiteral("MJPG"));
    EXPECT_EQ(v4l2::fourccText(0), QString());
}

} // namespace
} // namespace kb
