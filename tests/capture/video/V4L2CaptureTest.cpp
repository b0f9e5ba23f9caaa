// The real V4L2 path on a machine without a camera: enumeration must come back empty and
// clean, and a node that is not a camera must fail with the camera source's own errors.
#include "capture/video/CameraSource.h"
#include "capture/video/v4l2/V4L2CaptureDevice.h"
#include "capture/video/v4l2/V4L2DeviceProvider.h"
#include "capture/video/v4l2/V4L2Support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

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

TEST(V4L2CaptureDeviceTest, FourccText)
{
    EXPECT_EQ(v4l2::fourccText(0x56595559u), QStringLiteral("YUYV"));
    EXPECT_EQ(v4l2::fourccText(0x47504A4Du), QStringLiteral("MJPG"));
    EXPECT_EQ(v4l2::fourccText(0), QString());
}

} // namespace
} // namespace kb
