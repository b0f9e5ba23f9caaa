#pragma once

#include "capture/video/VideoFrame.h"
#include "capture/video/VideoSignalState.h"
#include "capture/video/VideoSourceKind.h"
#include "platform/Error.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <mutex>
#include <optional>

namespace kb {

class VideoSource;

// The receiving side of a source (the managed wrapper). Both calls come on the source's
// delivery thread, or from inside start() for a state known at start; two calls for the
// same source never overlap. They must return quickly: short locks only, slow work
// handed to other queues.
class VideoSourceDelegate {
public:
    virtual ~VideoSourceDelegate() = default;
    virtual void videoSourceDidProduce(VideoSource& source, const VideoFrame& frame) = 0;
    virtual void videoSourceSignalStateChanged(VideoSource& source, const VideoSignalState& state) = 0;
};

// A picture source: a camera, capture card, network source, still image, test pattern or
// call guest. Sources push frames at their own pace on their own thread; there is no
// frame clock. start() and stop() are called on the main thread. A source is owned
// through a shared_ptr and must stop delivering before its destructor returns.
class VideoSource {
public:
    virtual ~VideoSource() = default;
    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;

    // Made with the source, constant for its life; the key under which the router, the
    // recorder and the outputs know the source.
    const QUuid& id() const { return id_; }
    // The name the source gives itself (device, NDI source, file name, "Test Source <n>").
    virtual QString displayName() const = 0;
    virtual VideoSourceKind kind() const = 0;
    // Picture rate when known. Read on the delivery thread after every frame: keep it cheap.
    virtual std::optional<double> nominalFPS() const = 0;
    // The rate to record the source at when the recording settings leave the rate to the
    // sources: nominalFPS(), unless that is a measurement a recording cannot keep to (a
    // remote guest's pictures come at the network's pace). Main thread.
    virtual std::optional<double> recordingFPS() const { return nominalFPS(); }

    // At most one delegate, held weakly.
    void setDelegate(std::weak_ptr<VideoSourceDelegate> delegate);
    std::shared_ptr<VideoSourceDelegate> delegate() const;

    // Begins delivery. Gives the error, with a user-readable description, when it fails.
    [[nodiscard]] virtual std::optional<Error> start() = 0;
    // Ends delivery; harmless when not running. When it returns, no frame or state report
    // of this source is under way or will follow until the next start().
    virtual void stop() = 0;

protected:
    explicit VideoSource(QUuid id = QUuid::createUuid()) : id_(id) {}

    // Hand a picture or a state to the delegate, if there is one.
    void deliverFrame(const VideoFrame& frame);
    void reportSignalState(const VideoSignalState& state);

private:
    const QUuid id_;
    mutable std::mutex delegateMutex_;
    std::weak_ptr<VideoSourceDelegate> delegate_;
};

} // namespace kb
