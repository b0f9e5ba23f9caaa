#pragma once

#include "capture/video/FrameStore.h"
#include "capture/video/VideoSource.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace kb {

class RepeatingTimer;
class VideoRouter;

// The observable wrapper of one picture source, as lists, views, the recorder and the
// control API see it.
//
// It is its source's delegate: every picture goes into frameStore() and on to the router.
// While the source delivers nothing (no signal, or an error), a placeholder picture
// ("NO SIGNAL" or "SOURCE ERROR" over the source's name) is routed instead, first one
// second after the pump starts, then every 100 ms, so the program, the outputs and a
// running recording never freeze on a dead source.
//
// Threads: created, started and observed on the main thread; the properties change only
// there. The source's delivery thread and the placeholder queue post their changes to it.
// Ownership: always held in a shared_ptr (create()), so the source's weak delegate link
// and the placeholder timer's weak link work; the last owner may let go on any thread,
// the object is then deleted on the main thread.
class ManagedVideoSource final : public QObject,
                                 public VideoSourceDelegate,
                                 public std::enable_shared_from_this<ManagedVideoSource> {
    Q_OBJECT
    Q_PROPERTY(QUuid id READ id CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    // The signal state for property readers: its case name ("error", "active", "noSignal")
    // and, for an error, the text shown to the user.
    Q_PROPERTY(QString signalStateName READ signalStateName NOTIFY signalStateChanged)
    Q_PROPERTY(QString signalStateMessage READ signalStateMessage NOTIFY signalStateChanged)
    Q_PROPERTY(QString startError READ startError NOTIFY startErrorChanged)
    Q_PROPERTY(bool isArmedForRecording READ isArmedForRecording WRITE setArmedForRecording NOTIFY
                   isArmedForRecordingChanged)
    Q_PROPERTY(QString formatInfo READ formatInfo NOTIFY formatInfoChanged)

public:
    static constexpr int kPlaceholderWidth = 1280;
    static constexpr int kPlaceholderHeight = 720;
    static constexpr std::chrono::milliseconds kPlaceholderFirstDelay{1000};
    static constexpr std::chrono::milliseconds kPlaceholderInterval{100};

    // Wraps the source and becomes its delegate; does not start it.
    static std::shared_ptr<ManagedVideoSource> create(std::shared_ptr<VideoSource> source);
    ~ManagedVideoSource() override;

    // The source's id, under which the router, the recorder and the outputs know it.
    const QUuid& id() const { return id_; }
    const std::shared_ptr<VideoSource>& source() const { return source_; }
    // Newest picture of this source, real or placeholder; also held by the router.
    const std::shared_ptr<FrameStore>& frameStore() const { return frameStore_; }

    // The router that receives this source's pictures; held weakly. Any thread.
    void setRouter(std::weak_ptr<VideoRouter> router);
    std::shared_ptr<VideoRouter> router() const;

    // User-visible name; starts as the source's own name. Setting it also drops the
    // cached placeholder, so the next one shows the new name.
    const QString& name() const { return name_; }
    void setName(const QString& name);
    const VideoSignalState& signalState() const { return signalState_; }
    QString signalStateName() const;
    const QString& signalStateMessage() const { return signalState_.errorMessage(); }
    // Description of the last failed start; empty after a successful start.
    const QString& startError() const { return startError_; }
    bool isArmedForRecording() const { return isArmedForRecording_; }
    void setArmedForRecording(bool armed);
    // "1920×1080" or "1920×1080 · 29.97 fps" of the latest real picture; empty before one.
    const QString& formatInfo() const { return formatInfo_; }

    // Starts the source; on failure shows the error (startError, the error state and the
    // "SOURCE ERROR" placeholder). Runs the placeholder pump unless the source reported
    // active from inside its start. Main thread.
    void start();
    // Turns the placeholder pump on or off; the owner turns it off before it stops,
    // reloads or removes the source. Any thread.
    void setPlaceholderPump(bool running);
    bool isPlaceholderPumpRunning() const;

    // The format text for a picture size and an optional rate (see formatInfo()). The rate
    // is printed like "%g" after rounding to thousandths, so 60000/1001 reads 59.94.
    static QString formatText(int width, int height, std::optional<double> fps);

    // VideoSourceDelegate, on the source's delivery thread (or inside its start()).
    void videoSourceDidProduce(VideoSource& source, const VideoFrame& frame) override;
    void videoSourceSignalStateChanged(VideoSource& source, const VideoSignalState& state) override;

signals:
    void nameChanged();
    void signalStateChanged();
    void startErrorChanged();
    void isArmedForRecordingChanged();
    void formatInfoChanged();

private:
    explicit ManagedVideoSource(std::shared_ptr<VideoSource> source);

    void placeholderTick(); // on the placeholder queue
    void setSignalState(const VideoSignalState& state);
    void setStartError(const QString& error);
    void setFormatInfo(const QString& text);
    // Under placeholderMutex_: a new state or name makes the cached picture stale.
    void dropPlaceholderPictureLocked();

    const QUuid id_;
    const std::shared_ptr<VideoSource> source_;
    const std::shared_ptr<FrameStore> frameStore_ = std::make_shared<FrameStore>();
    std::atomic<std::weak_ptr<VideoRouter>> router_;

    // Observable, main thread only.
    QString name_;
    VideoSignalState signalState_ = VideoSignalState::noSignal();
    QString startError_;
    bool isArmedForRecording_ = true;
    QString formatInfo_;

    // Delivery thread only (the source never overlaps its deliveries).
    int lastFormatWidth_ = 0;
    int lastFormatHeight_ = 0;
    std::optional<double> lastFormatFPS_;
    QString lastFormatKey_;

    // Placeholder state, shared by the main thread, the delivery thread and the
    // placeholder queue. Held only to read or write these fields and to create or cancel
    // the timer; no other lock is taken under it.
    mutable std::mutex placeholderMutex_;
    std::unique_ptr<RepeatingTimer> placeholderTimer_;
    PixelBufferRef placeholderBuffer_;
    bool placeholderActive_ = false;
    VideoSignalState latestSignalState_ = VideoSignalState::noSignal();
    QString placeholderName_;               // copy of name_ for the placeholder queue
    std::uint64_t placeholderGeneration_ = 0; // bumped whenever the cached picture is dropped
};

} // namespace kb
