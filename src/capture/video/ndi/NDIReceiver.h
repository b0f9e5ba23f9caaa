#pragma once

#include "capture/video/ndi/NDIApi.h"
#include "platform/Error.h"
#include "platform/PixelBuffer.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kb {

class NDIReceiver;
class NDIRuntime;

// What a receiver hands on. All calls come on the receiver's receive thread, one at a
// time, never after the receiver's stop() has returned; they must return quickly.
class NDIReceiverDelegate {
public:
    virtual ~NDIReceiverDelegate() = default;
    // A BGRA picture (read-only once handed over) and its host time in seconds.
    virtual void receiverDidReceiveFrame(NDIReceiver& receiver, const PixelBufferRef& buffer, double hostSeconds) = 0;
    // True when at least one sender connection exists.
    virtual void receiverSignalDidChange(NDIReceiver& receiver, bool hasSignal) = 0;
    virtual void receiverFormatDidChange(NDIReceiver& receiver, int width, int height, double fps) = 0;
    // Planar 32-bit float sound: channel k starts channelStrideBytes × k bytes after
    // `samples`; `frames` samples per channel at `sampleRate` Hz. Valid during the call.
    virtual void receiverDidReceiveAudio(NDIReceiver& receiver, const float* samples, std::ptrdiff_t channelStrideBytes,
                                         int channels, int frames, double sampleRate) = 0;
};

// Receives one NDI source, by name, on a thread of its own ("ndi.<name>", cut to 15
// bytes): pictures are copied row by row into pooled BGRA buffers and stamped on the host
// clock (NDITimestampTracker), connection changes come from the runtime's connection
// count, format changes are reported once per real change (size, or rate by more than
// 0.01), and sound is passed on as the runtime delivers it. Each capture waits at most
// 500 ms, which bounds how long the thread outlives a stop().
//
// Every start() makes a run of its own: its runtime receiver instance, its stop flag and
// its thread, which captures only from that instance and destroys it at its end. A start
// right after a stop therefore never puts two threads on one instance, even while the
// stopped run's thread is still finishing its last capture.
//
// Threads: start(), stop() and the destructor on the main thread; currentFPS() anywhere.
class NDIReceiver {
public:
    static constexpr const char* kErrorDomain = "NDI";
    static constexpr int kRuntimeMissingCode = -1;
    static constexpr int kReceiverNotCreatedCode = -2;
    static constexpr const char* kReceiverName = "Kestrelbloom";
    static constexpr unsigned kCaptureTimeoutMs = 500;
    static constexpr double kFormatRateTolerance = 0.01;

    // Over the process's runtime, or over `runtime` (which must outlive the receiver).
    explicit NDIReceiver(QString sourceName, NDIRuntime* runtime = nullptr);
    // Stops, then waits for the receive threads of every run (each ends within one capture
    // wait).
    ~NDIReceiver();
    NDIReceiver(const NDIReceiver&) = delete;
    NDIReceiver& operator=(const NDIReceiver&) = delete;

    // Non-owning; set before the first start().
    void setDelegate(NDIReceiverDelegate* delegate);

    // Connects and starts the receive thread; succeeds at once when running. Errors,
    // domain "NDI": -1 "NDI runtime is not installed"; -2 "Could not create NDI receiver
    // for '<name>'" when the runtime gives no receiver.
    std::optional<Error> start();
    // Ends the run: returns at once, with no delegate call under way or to follow; the
    // thread finishes its capture and destroys its instance by itself.
    void stop();
    bool isRunning() const;

    const QString& sourceName() const { return sourceName_; }
    // The rate of the last format reported; 0 before the first picture.
    double currentFPS() const { return currentFPS_.load(std::memory_order_relaxed); }

    // The receive thread's name for a source: "ndi." and the name, cut to 15 bytes on a
    // character boundary.
    static std::string threadName(const QString& sourceName);

    // Copies a received picture of frame.yres rows into `buffer` (of the same size), each
    // row min(the buffer's bytes per row, frame.lineStrideBytes) bytes. The receive
    // thread's one copy of every picture.
    static void copyPicture(const ndi::VideoFrameV2& frame, PixelBuffer& buffer);

private:
    struct Run;
    struct Shared;
    static void receiveLoop(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Run>& run);
    void reapFinishedThreads();

    NDIRuntime& runtime_;
    const QString sourceName_;
    std::atomic<double> currentFPS_{0};
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Run> current_;
    struct Thread {
        std::shared_ptr<Run> run;
        std::thread thread;
    };
    std::vector<Thread> threads_;
};

} // namespace kb
