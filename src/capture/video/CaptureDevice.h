#pragma once

#include "platform/Error.h"
#include "platform/PixelBuffer.h"

#include <QString>

#include <functional>
#include <optional>

namespace kb {

// What identifies a camera of this computer.
struct CaptureDeviceInfo {
    // Stable across launches and re-plugging where the system allows; the key under which
    // a camera source is remembered.
    QString uniqueID;
    // The name the system gives the camera; shown to the user.
    QString localizedName;
    // Where the system opens it (a device node such as /dev/video0).
    QString path;

    bool operator==(const CaptureDeviceInfo&) const = default;
};

// One camera as the camera source drives it: open, choose a capture format, set up the
// buffers, stream, stop, close. Implemented over V4L2 for real cameras and by a fake in
// tests. One object per camera source; not shared.
//
// Threads: the calls below come from one thread at a time (the camera source hands them
// over between the main thread and its own queue). Pictures arrive on a thread of the
// device's own.
class CaptureDevice {
public:
    // Receives each picture as a new 32-bit BGRA buffer that only the receiver holds.
    using FrameHandler = std::function<void(WritablePixelBuffer picture)>;

    virtual ~CaptureDevice() = default;

    virtual const CaptureDeviceInfo& info() const = 0;

    // Opens the camera. The system's refusal (absent, busy, no permission) as an error
    // whose message a user can read.
    virtual std::optional<Error> open() = 0;
    // Chooses a capture format of about width × height that can be turned into BGRA
    // pictures. False when the camera offers none, or is not open.
    virtual bool configureInput(int width, int height) = 0;
    // Sets up the capture buffers for the chosen format. False when none can be had.
    virtual bool configureOutput() = 0;
    // The picture rate of the chosen format, when the camera states one.
    virtual std::optional<double> activeFrameRate() const = 0;

    // Starts capturing. `handler` is called on the device's thread for each picture, one
    // at a time; when pictures arrive faster than it returns, only the newest is handed
    // on. Throws when the camera refuses to stream (the caller catches and logs).
    virtual void startStreaming(FrameHandler handler) = 0;
    virtual bool isStreaming() const = 0;
    // Stops capturing. When it returns, no handler call is under way or will follow, even
    // when it throws (a camera that fails to stop cleanly).
    virtual void stopStreaming() = 0;
    // Releases the buffers and the camera; stops first when streaming. Harmless when
    // closed. A closed device can be opened again.
    virtual void close() = 0;
};

} // namespace kb
