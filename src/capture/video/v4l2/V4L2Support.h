#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

struct v4l2_capability;

namespace kb {
class PixelBuffer;
}

// Small helpers shared by the V4L2 device and its provider.
namespace kb::v4l2 {

// ioctl() that retries when a signal interrupts it; -1 with errno set on failure.
int ioctlRetrying(int fd, unsigned long request, void* argument);

// Whether the node captures video through streaming I/O (the node's own capabilities
// when the driver states them, else the device's).
bool isStreamingCapture(const v4l2_capability& capability);

// A FourCC as its four characters ("YUYV", "MJPG").
QString fourccText(std::uint32_t fourcc);

// Converts one captured picture (YUYV or NV12 with `bytesPerLine` bytes per row, or
// Motion-JPEG) of the target's size into the BGRA target. False, with the target's
// contents undefined, when the sample is too short, does not decode, or decodes to
// another size: camera data is outside input and never trusted.
bool convertPicture(std::uint32_t fourcc, const std::uint8_t* sample, std::size_t size, std::uint32_t bytesPerLine,
                    PixelBuffer& target);

// The text a user sees when a camera cannot be opened, for an errno value.
QString openErrorMessage(const QString& cameraName, int error);

} // namespace kb::v4l2
