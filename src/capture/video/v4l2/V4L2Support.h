#pragma once

#include <QString>

#include <cstdint>

struct v4l2_capability;

// Small helpers shared by the V4L2 device and its provider.
namespace kb::v4l2 {

// ioctl() that retries when a signal interrupts it; -1 with errno set on failure.
int ioctlRetrying(int fd, unsigned long request, void* argument);

// Whether the node captures video through streaming I/O (the node's own capabilities
// when the driver states them, else the device's).
bool isStreamingCapture(const v4l2_capability& capability);

// A FourCC as its four characters ("YUYV", "MJPG").
QString fourccText(std::uint32_t fourcc);

// The text a user sees when a camera cannot be opened, for an errno value.
QString openErrorMessage(const QString& cameraName, int error);

} // namespace kb::v4l2
