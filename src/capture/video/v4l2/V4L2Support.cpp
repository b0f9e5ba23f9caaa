/*
 * Wraps the V4L2 and libyuv calls that need care into free functions without shared state. The
 * capability test and the retrying ioctl serve device discovery, while convertPicture() checks a
 * sample's dimensions and length against the target before libyuv reads it. The two text functions
 * turn a FourCC and an errno into something readable.
 */
#include "capture/video/v4l2/V4L2Support.h"

#include "platform/PixelBuffer.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <system_error>

namespace kb::v4l2 {

int ioctlRetrying(int fd, unsigned long request, void* argument)
{
    int result = 0;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    // Failures other than EINTR leave the loop at once, with errno still set for the caller.
    return result;
}

bool isStreamingCapture(const v4l2_capability& capability)
{
    // `capabilities` describes the whole device, which may have several nodes, so a camera's
    // metadata node can show video capture there too. `device_caps` speaks for the opened node
    // alone.
    const std::uint32_t caps =
        (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

QString fourccText(std::uint32_t fourcc)
{
    if (fourcc == 0)
        return {};
    QString text;
    for (int shift = 0; shift < 32; shift += 8) {
        // The first character sits in the lowest byte: 0x56595559 gives 0x59, 0x55, 0x59, 0x56,
        // which is "YUYV".
        const char c = static_cast<char>((fourcc >> shift) & 0xff);
        text += (c >= 0x20 && c < 0x7f) ? QChar::fromLatin1(c) : QChar(u'?');
    }
    return text;
}

bool convertPicture(std::uint32_t fourcc, const std::uint8_t* sample, std::size_t size, std::uint32_t bytesPerLine,
                    PixelBuffer& target)
{
    const int width = target.width();
    const int height = target.height();
    const int stride = static_cast<int>(target.bytesPerRow());
    if (!sample)
        return false;
    if (fourcc == V4L2_PIX_FMT_YUYV) {
        // Two bytes per pixel: 640x480 needs rows of at least 1280 bytes and, without padding,
        // 614400 bytes in all. Longer rows count as padded and are accepted.
        const std::size_t packedLine = static_cast<std::size_t>(width) * 2;
        if (bytesPerLine < packedLine || size < std::size_t(bytesPerLine) * std::size_t(height))
            return false;
        return libyuv::YUY2ToARGB(sample, static_cast<int>(bytesPerLine), target.data(), stride, width, height) == 0;
    }
    if (fourcc == V4L2_PIX_FMT_NV12) {
        // The luma rows, then half as many rows of interleaved CbCr, all `bytesPerLine` apart.
        const std::size_t lumaBytes = std::size_t(bytesPerLine) * std::size_t(height);
        // An odd height rounds up, so 5 luma rows come with 3 chroma rows. For 640x480 at 640
        // bytes per row the sum is 307200 + 153600 = 460800.
        const std::size_t chromaBytes = std::size_t(bytesPerLine) * std::size_t((height + 1) / 2);
        if (bytesPerLine < std::uint32_t(width) || size < lumaBytes + chromaBytes)
            return false;
        const int line = static_cast<int>(bytesPerLine);
        return libyuv::NV12ToARGB(sample, line, sample + lumaBytes, line, target.data(), stride, width, height) == 0;
    }
    if (fourcc != V4L2_PIX_FMT_MJPEG && fourcc != V4L2_PIX_FMT_JPEG)
        return false;
    int jpegWidth = 0;
    int jpegHeight = 0;
    // The size is read from the JPEG header first, so a picture of another size is refused before
    // anything is written to the target.
    if (libyuv::MJPGSize(sample, size, &jpegWidth, &jpegHeight) != 0 || jpegWidth != width || jpegHeight != height)
        return false;
    return libyuv::MJPGToARGB(sample, size, target.data(), stride, width, height, width, height) == 0;
}

QString openErrorMessage(const QString& cameraName, int error)
{
    QString reason;
    switch (error) {
    case EBUSY:
        reason = QStringLiteral("it is in use by another program");
        break;
    case EACCES:
    case EPERM:
        reason = QStringLiteral("permission denied (the user may need to be in the \u201cvideo\u201d group)");
        break;
    case ENOTTY:
        reason = QStringLiteral("it is not a camera");
        break;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        reason = QStringLiteral("it is not connected");
        break;
    default:
        reason = QString::fromStdString(std::generic_category().message(error));
        break;
    }
    // Both placeholders are filled in one pass, so a "%2" inside the camera name stays as it is.
    return QStringLiteral("Could not open the camera \u201c%1\u201d: %2.").arg(cameraName, reason);
}

} // namespace kb::v4l2
