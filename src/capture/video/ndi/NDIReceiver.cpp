/*
 * Runs one capture loop per start() and turns what the runtime returns into delegate calls.
 * start() wraps a new runtime instance in a Run and hands it to a thread; receiveLoop() captures,
 * handles the result under Shared::mutex, then gives the frame back to the runtime. The buffer
 * pool, last format and timestamp tracker live in Shared and carry over from run to run. stop()
 * only flags the run; its thread is joined later, by a start() that finds it finished or by the
 * destructor.
 */
#include "capture/video/ndi/NDIReceiver.h"

#include "capture/video/ndi/NDIApi.h"
#include "capture/video/ndi/NDIFrameDiagnostics.h"
#include "capture/video/ndi/NDIRuntime.h"
#include "capture/video/ndi/NDITimestampTracker.h"
#include "platform/HostClock.h"
#include "platform/PixelBufferPool.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

namespace kb {

using Op = NDIRuntime::Operation;

// One start's receiver instance and stop flag. `stopped` is set under Shared::mutex, so a
// thread that sees it false under that lock may deliver until it lets go.
struct NDIReceiver::Run {
    ndi::RecvInstance instance = nullptr;
    std::atomic<bool> stopped{false};
    // Set as the thread's last step, so joining a thread that shows it takes next to no time.
    std::atomic<bool> finished{false};
    bool lastHasSignal = false; // receive thread only
};

// What the runs of one receiver share. The mutex is held while a capture's result is
// handled and delivered, and by stop() while it flags the run, so at most one run hands
// anything on at a time.
struct NDIReceiver::Shared {
    // Stays valid for every run, because the receiver's destructor joins all threads before its
    // members go.
    NDIReceiver* owner = nullptr;
    NDIRuntime* runtime = nullptr;
    std::string sourceName;
    std::mutex mutex;
    NDIReceiverDelegate* delegate = nullptr;
    std::unique_ptr<PixelBufferPool> pool;
    int lastWidth = 0;
    int lastHeight = 0;
    double lastFPS = 0;
    NDITimestampTracker stamps;

    void handleVideo(const ndi::VideoFrameV2& frame, double arrivalSeconds);
    void handleAudio(const ndi::AudioFrameV3& frame);
    void handleConnections(Run& run, bool hasSignal);
};

NDIReceiver::NDIReceiver(QString sourceName, NDIRuntime* runtime)
    : runtime_(runtime ? *runtime : NDIRuntime::shared())
    , sourceName_(std::move(sourceName))
    , shared_(std::make_shared<Shared>())
{
    shared_->owner = this;
    shared_->runtime = &runtime_;
    shared_->sourceName = sourceName_.toStdString();
}

NDIReceiver::~NDIReceiver()
{
    // Without the flag set here the current run's loop would not end, and the join would wait for
    // ever.
    stop();
    for (auto& entry : threads_)
        entry.thread.join();
}

void NDIReceiver::setDelegate(NDIReceiverDelegate* delegate)
{
    std::lock_guard lock(shared_->mutex);
    shared_->delegate = delegate;
}

bool NDIReceiver::isRunning() const
{
    return current_ != nullptr;
}

std::optional<Error> NDIReceiver::start()
{
    if (current_)
        return std::nullopt;
    // Clears away threads of earlier runs, so that repeated starts and stops do not pile them up.
    reapFinishedThreads();
    if (!runtime_.available())
        return Error{QString::fromLatin1(kErrorDomain), kRuntimeMissingCode,
                     QStringLiteral("NDI runtime is not installed")};

    // The settings hold only a pointer into these bytes, so they must live until create() has
    // returned.
    const QByteArray name = sourceName_.toUtf8();
    ndi::RecvCreateV3 settings;
    settings.sourceToConnectTo.name = name.constData();
    settings.colorFormat = ndi::kRecvColorFormatBGRXBGRA;
    settings.bandwidth = ndi::kRecvBandwidthHighest;
    settings.allowVideoFields = false;
    settings.receiverName = kReceiverName;
    const auto create = runtime_.operation<ndi::RecvCreateV3Fn>(Op::recvCreateV3);
    ndi::RecvInstance instance = create ? create(&settings) : nullptr;
    if (!instance)
        return Error{QString::fromLatin1(kErrorDomain), kReceiverNotCreatedCode,
                     QStringLiteral("Could not create NDI receiver for '%1'").arg(sourceName_)};

    auto run = std::make_shared<Run>();
    run->instance = instance;
    {
        // The tracker is shared by successive runs, so it is reset before this run's thread exists
        // and can stamp a picture.
        std::lock_guard lock(shared_->mutex);
        shared_->stamps.reset();
    }
    current_ = run;
    // The thread holds its own references to both objects, so a run outlives stop() dropping
    // current_.
    threads_.push_back({run, std::thread([shared = shared_, run, threadLabel = threadName(sourceName_)] {
                            ::pthread_setname_np(::pthread_self(), threadLabel.c_str());
                            receiveLoop(shared, run);
                            run->finished = true;
                        })});
    return std::nullopt;
}

void NDIReceiver::stop()
{
    if (!current_)
        return;
    {
        // Taking the mutex waits for a delivery under way; afterwards the loop's second test of
        // the flag drops whatever it captures. A delegate call must not call stop(), because its
        // thread already holds this mutex.
        std::lock_guard lock(shared_->mutex);
        current_->stopped = true;
    }
    current_.reset();
}

void NDIReceiver::reapFinishedThreads()
{
    // Running threads move to the front, finished ones to the back. Those must be joined before
    // the erase, since destroying a joinable std::thread ends the program.
    const auto done = std::partition(threads_.begin(), threads_.end(), [](const Thread& t) { return !t.run->finished; });
    for (auto it = done; it != threads_.end(); ++it)
        it->thread.join();
    threads_.erase(done, threads_.end());
}

std::string NDIReceiver::threadName(const QString& sourceName)
{
    constexpr std::size_t kMaxBytes = 15; // the kernel's limit, without the terminating zero
    std::string name = "ndi." + sourceName.toStdString();
    if (name.size() <= kMaxBytes)
        return name;
    // When the first byte cut off is a continuation byte, the cut moves back to the start of its
    // character. With "ndi.", ten ASCII letters and "ø", the "ø" fills bytes 14 and 15, so the cut
    // goes from 15 to 14 and drops it whole.
    std::size_t cut = kMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut; // never split a UTF-8 character
    return name.substr(0, cut);
}

void NDIReceiver::receiveLoop(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Run>& run)
{
    NDIRuntime& runtime = *shared->runtime;
    // Looked up once per run; each may be null and is tested where it is used.
    const auto capture = runtime.operation<ndi::RecvCaptureV3Fn>(Op::recvCaptureV3);
    const auto freeVideo = runtime.operation<ndi::RecvFreeVideoV2Fn>(Op::recvFreeVideoV2);
    const auto freeAudio = runtime.operation<ndi::RecvFreeAudioV3Fn>(Op::recvFreeAudioV3);
    const auto connections = runtime.operation<ndi::RecvGetNoConnectionsFn>(Op::recvGetNoConnections);
    NDIFrameDiagnostics diagnostics(shared->sourceName);

    while (!run->stopped.load()) {
        ndi::VideoFrameV2 video;
        ndi::AudioFrameV3 audio;
        int type = ndi::kFrameTypeNone;
        if (capture)
            type = capture(run->instance, &video, &audio, nullptr, kCaptureTimeoutMs);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(kCaptureTimeoutMs)); // nothing to wait on
        const bool isVideo = type == ndi::kFrameTypeVideo;
        if (isVideo)
            diagnostics.addRow(type, video.xres, video.yres, video.fourCC, video.timestamp);
        else
            diagnostics.addRow(type, 0, 0, 0, 0);
        // Taken before the lock, so that waiting for the mutex does not count as a later arrival.
        const double now = HostClock::now();
        // Asked on every turn, also after a timeout, so a lost connection shows even when no
        // frames come.
        const bool hasSignal = connections && connections(run->instance) > 0;
        {
            std::lock_guard lock(shared->mutex);
            if (!run->stopped.load()) {
                if (type == ndi::kFrameTypeAudio)
                    shared->handleAudio(audio);
                else if (isVideo)
                    shared->handleVideo(video, now);
                shared->handleConnections(*run, hasSignal);
            }
        }
        // The frame's memory is the runtime's, so it is returned only after the handlers have read
        // it, and also when a stopped run skipped them.
        if (type == ndi::kFrameTypeAudio && freeAudio)
            freeAudio(run->instance, &audio);
        else if (isVideo && freeVideo)
            freeVideo(run->instance, &video);
    }
    // The loop has ended, so no capture can still be using the instance.
    if (const auto destroy = runtime.operation<ndi::RecvDestroyFn>(Op::recvDestroy))
        destroy(run->instance);
}

void NDIReceiver::Shared::handleAudio(const ndi::AudioFrameV3& frame)
{
    if (!frame.data || frame.channelCount < 1 || frame.sampleCount < 1 || !delegate)
        return;
    delegate->receiverDidReceiveAudio(*owner, reinterpret_cast<const float*>(frame.data), frame.channelStrideBytes,
                                      frame.channelCount, frame.sampleCount, frame.sampleRate);
}

void NDIReceiver::Shared::handleVideo(const ndi::VideoFrameV2& frame, double arrivalSeconds)
{
    if (!frame.data || frame.xres < 1 || frame.yres < 1)
        return;
    // A denominator below 1 gives rate 0. Going from 30000/1001 (29.970) to 30/1 is a difference
    // of 0.03 and is reported; going to 2997/100 differs by about 0.00003 and is not.
    const double fps = frame.frameRateD >= 1 ? double(frame.frameRateN) / double(frame.frameRateD) : 0.0;
    if (frame.xres != lastWidth || frame.yres != lastHeight || std::abs(fps - lastFPS) > kFormatRateTolerance) {
        lastWidth = frame.xres;
        lastHeight = frame.yres;
        lastFPS = fps;
        // Stored before the delegate call, so currentFPS() already gives the new rate inside it.
        owner->currentFPS_.store(fps, std::memory_order_relaxed);
        if (delegate)
            delegate->receiverFormatDidChange(*owner, frame.xres, frame.yres, fps);
    }
    // Every valid picture is stamped, even one dropped below for want of a buffer, so the tracker
    // sees them all.
    const double hostSeconds = stamps.stamp(frame.timestamp, arrivalSeconds);

    // Only a new size replaces the pool; a new rate alone keeps it. If creation fails, the next
    // picture tries again.
    if (!pool || pool->width() != frame.xres || pool->height() != frame.yres)
        pool = PixelBufferPool::create(frame.xres, frame.yres, PixelBufferPool::retainedBuffersFor(fps));
    WritablePixelBuffer buffer = pool ? pool->acquire() : WritablePixelBuffer{};
    if (!buffer)
        return;
    copyPicture(frame, *buffer);
    if (delegate)
        delegate->receiverDidReceiveFrame(*owner, PixelBufferRef(std::move(buffer)), hostSeconds);
}

void NDIReceiver::copyPicture(const ndi::VideoFrameV2& frame, PixelBuffer& buffer)
{
    // The smaller stride keeps the copy inside both rows: 7680-byte lines going into 7936-byte
    // rows copy 7680 bytes. A negative stride gives 0, so nothing is copied.
    const std::size_t rowBytes =
        std::min(buffer.bytesPerRow(), static_cast<std::size_t>(std::max(frame.lineStrideBytes, 0)));
    const int rows = std::min(frame.yres, buffer.height());
    // The offset is computed in ptrdiff_t, so a large stride times the row number does not
    // overflow int.
    for (int y = 0; y < rows; ++y)
        std::memcpy(buffer.row(y), frame.data + static_cast<std::ptrdiff_t>(frame.lineStrideBytes) * y, rowBytes);
    buffer.setContentTag(0);
}

void NDIReceiver::Shared::handleConnections(Run& run, bool hasSignal)
{
    // Only changes are reported, and each run begins at false: a source that never connects causes
    // no call. A stopped run reports no final loss either, as the loop then skips this method.
    if (hasSignal == run.lastHasSignal)
        return;
    run.lastHasSignal = hasSignal;
    if (!hasSignal)
        stamps.reset();
    if (delegate)
        delegate->receiverSignalDidChange(*owner, hasSignal);
}

} // namespace kb
