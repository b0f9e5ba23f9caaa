#pragma once

#include "capture/video/ndi/NDIApi.h"
#include "platform/PixelBuffer.h"

#include <QString>

#include <mutex>

namespace kb {

class NDIRuntime;

// One outgoing NDI video stream ("Program" for the program output): BGRA pictures at a
// stated rate, the runtime clocking the video and synthesising the timecode.
//
// start() makes the runtime's sender once (a second start while sending makes no second
// instance); stop() destroys it and may be followed by another start(). Destroying the
// object does not stop the stream: its owner stops it first.
//
// Threads: start() and stop() by the owner; sendPixelBuffer() on the owner's pump
// thread. An internal lock keeps stop() from destroying the instance while a send on it
// runs.
class NDISender {
public:
    // Over the process's runtime, or over `runtime` (which must outlive the sender).
    explicit NDISender(QString name, NDIRuntime* runtime = nullptr);
    NDISender(const NDISender&) = delete;
    NDISender& operator=(const NDISender&) = delete;

    const QString& name() const { return name_; }
    bool isActive() const;

    // True when sending (already, or now). False without the runtime (not logged), when it
    // lacks the send operations, or when it makes no sender (both logged).
    bool start();
    void stop();

    // Sends one picture at `fps` pictures per second (0 or less: rate unknown, sent as
    // 0/0); returns when the runtime is done with the pixels. Nothing when not sending.
    void sendPixelBuffer(const PixelBufferRef& buffer, double fps);

    // The rate as the runtime receives it: round(fps × 1000) / 1000, or 0/0.
    struct Rate {
        int numerator = 0;
        int denominator = 0;
        bool operator==(const Rate&) const = default;
    };
    static Rate rateFor(double fps);

private:
    const QString name_;
    NDIRuntime& runtime_;
    mutable std::mutex mutex_;
    ndi::SendInstance instance_ = nullptr;
    ndi::SendDestroyFn destroy_ = nullptr;
    ndi::SendSendVideoV2Fn sendVideo_ = nullptr;
};

} // namespace kb
