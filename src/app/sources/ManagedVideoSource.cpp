/*
 * Wraps a video source and passes its pictures to the frame store and the router under the
 * wrapper's id. While the signal is not active, a timer sends a drawn placeholder down the same
 * path, so viewers and the router keep getting pictures. The signal state exists twice:
 * latestSignalState_, under placeholderMutex_, changes at once on the reporting thread and steers
 * the placeholder, while signalState_ follows on the wrapper's own thread for its observers. The
 * name is doubled in the same way.
 */
#include "app/sources/ManagedVideoSource.h"

#include "app/sources/NoSignalFrameRenderer.h"
#include "app/sources/VideoRouter.h"
#include "log/Log.h"
#include "platform/HostClock.h"
#include "platform/MainThread.h"
#include "platform/RepeatingTimer.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QThread>

#include <cmath>

namespace kb {
namespace {

// One process-wide queue of utility priority runs every wrapper's placeholder ticks.
SerialQueue& placeholderQueue()
{
    static SerialQueue queue("placeholder", SerialQueue::Priority::utility);
    return queue;
}

QString placeholderTitle(const VideoSignalState& state)
{
    return state.isError() ? QStringLiteral("SOURCE ERROR") : QStringLiteral("NO SIGNAL");
}

} // namespace

std::shared_ptr<ManagedVideoSource> ManagedVideoSource::create(std::shared_ptr<VideoSource> source)
{
    // The last owner may be a delivery thread or the placeholder queue; the wrapper lives
    // on the main thread and is deleted there.
    std::shared_ptr<ManagedVideoSource> wrapper(new ManagedVideoSource(std::move(source)), [](ManagedVideoSource* p) {
        auto* app = QCoreApplication::instance();
        // Without an application object there is no event loop to hand the deletion to, so it
        // happens on the spot.
        if (!app || QThread::currentThread() == p->thread())
            delete p;
        else
            QMetaObject::invokeMethod(app, [p] { delete p; }, Qt::QueuedConnection);
    });
    // This cannot move into the constructor, because the shared_ptr handed over exists only after
    // construction.
    wrapper->source_->setDelegate(wrapper);
    return wrapper;
}

// Members are initialised in the order the class declares them: id_ has to come before source_,
// which moves the parameter away, and name_ after it.
ManagedVideoSource::ManagedVideoSource(std::shared_ptr<VideoSource> source)
    : id_(source->id())
    , source_(std::move(source))
    , name_(source_->displayName())
    , placeholderName_(name_)
{
}

ManagedVideoSource::~ManagedVideoSource()
{
    // Declared outside the locked block, so the timer is destroyed after the mutex is released; a
    // tick takes the same mutex.
    std::unique_ptr<RepeatingTimer> timer;
    {
        std::lock_guard lock(placeholderMutex_);
        placeholderActive_ = false;
        timer = std::move(placeholderTimer_);
    }
}

void ManagedVideoSource::setRouter(std::weak_ptr<VideoRouter> router)
{
    router_.store(std::move(router));
}

std::shared_ptr<VideoRouter> ManagedVideoSource::router() const
{
    // The strong reference keeps the router alive for as long as the caller uses it.
    return router_.load().lock();
}

void ManagedVideoSource::setName(const QString& name)
{
    if (name == name_)
        return;
    name_ = name;
    {
        // The placeholder queue reads this copy, never name_; the cached picture shows the old
        // name and has to go with it.
        std::lock_guard lock(placeholderMutex_);
        placeholderName_ = name;
        dropPlaceholderPictureLocked();
    }
    emit nameChanged();
}

void ManagedVideoSource::setArmedForRecording(bool armed)
{
    if (armed == isArmedForRecording_)
        return;
    isArmedForRecording_ = armed;
    emit isArmedForRecordingChanged();
}

QString ManagedVideoSource::signalStateName() const
{
    switch (signalState_.kind()) {
    case VideoSignalState::Kind::error:
        return QStringLiteral("error");
    case VideoSignalState::Kind::active:
        return QStringLiteral("active");
    case VideoSignalState::Kind::noSignal:
        break;
    }
    return QStringLiteral("noSignal");
}

void ManagedVideoSource::setSignalState(const VideoSignalState& state)
{
    if (state == signalState_)
        return;
    signalState_ = state;
    emit signalStateChanged();
}

void ManagedVideoSource::setStartError(const QString& error)
{
    if (error == startError_)
        return;
    startError_ = error;
    emit startErrorChanged();
}

void ManagedVideoSource::setFormatInfo(const QString& text)
{
    if (text == formatInfo_)
        return;
    formatInfo_ = text;
    emit formatInfoChanged();
}

void ManagedVideoSource::dropPlaceholderPictureLocked()
{
    placeholderBuffer_.reset();
    // A tick that is drawing outside the lock sees the new number and does not cache its outdated
    // picture.
    ++placeholderGeneration_;
}

void ManagedVideoSource::start()
{
    // A failed start leaves the error as the latest signal state, so the pump below runs and shows
    // "SOURCE ERROR".
    if (const auto error = source_->start()) {
        const QString description = error->description();
        setStartError(description);
        setSignalState(VideoSignalState::error(description));
        {
            std::lock_guard lock(placeholderMutex_);
            latestSignalState_ = VideoSignalState::error(description);
            // A picture cached for an earlier state would say "NO SIGNAL" here.
            dropPlaceholderPictureLocked();
        }
        qCWarning(Log::video, "Kilde '%s' kunne ikke starte: %s", qUtf8Printable(name_), qUtf8Printable(description));
    } else {
        setStartError(QString());
    }
    bool active = false;
    {
        std::lock_guard lock(placeholderMutex_);
        // The source may already have reported its state from another thread during start(), and
        // signalState_ may not have caught up, so the guarded copy decides.
        active = latestSignalState_.isActive();
    }
    setPlaceholderPump(!active);
}

void ManagedVideoSource::setPlaceholderPump(bool running)
{
    // Declared before the lock, and therefore destroyed after it: the timer's destructor runs with
    // the mutex free.
    std::unique_ptr<RepeatingTimer> cancelled;
    std::lock_guard lock(placeholderMutex_);
    placeholderActive_ = running;
    if (running) {
        if (placeholderTimer_)
            return;
        // The wrapper owns the timer, so a strong pointer in its callback would form a cycle and
        // keep both alive.
        std::weak_ptr<ManagedVideoSource> weak = weak_from_this();
        placeholderTimer_ = std::make_unique<RepeatingTimer>(placeholderQueue(), kPlaceholderInterval, [weak] {
            if (const auto self = weak.lock())
                self->placeholderTick();
        });
        placeholderTimer_->start(kPlaceholderFirstDelay);
    } else {
        cancelled = std::move(placeholderTimer_); // the destructor cancels; no tick starts afterwards
    }
}

bool ManagedVideoSource::isPlaceholderPumpRunning() const
{
    std::lock_guard lock(placeholderMutex_);
    return placeholderTimer_ != nullptr;
}

void ManagedVideoSource::placeholderTick()
{
    VideoSignalState state = VideoSignalState::noSignal();
    PixelBufferRef picture;
    QString name;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(placeholderMutex_);
        // A tick may already be under way when the signal returns or the pump stops; this check
        // keeps it from sending a placeholder.
        if (!placeholderActive_ || latestSignalState_.isActive())
            return;
        state = latestSignalState_;
        picture = placeholderBuffer_;
        name = placeholderName_;
        generation = placeholderGeneration_;
    }
    if (!picture) {
        // Drawn without the lock, so that a thread reporting a signal state does not wait for the
        // rendering.
        picture = NoSignalFrameRenderer::render(placeholderTitle(state), name, kPlaceholderWidth, kPlaceholderHeight);
        if (!picture)
            return; // the next tick tries again
        // If the tick copied generation 4 and setName() made it 5 meanwhile, nothing is cached and
        // the next tick draws the new name.
        std::lock_guard lock(placeholderMutex_);
        // A state or name that changed while drawing makes this picture stale: route it
        // once, but do not keep it.
        if (generation == placeholderGeneration_)
            placeholderBuffer_ = picture;
    }
    // The cached picture is reused, but each tick gives it a fresh time.
    const VideoFrame frame{std::move(picture), HostClock::now()};
    frameStore_->setLatest(frame);
    if (const auto target = router())
        target->route(frame, id_);
}

QString ManagedVideoSource::formatText(int width, int height, std::optional<double> fps)
{
    QString text = QString::number(width) + QChar(0x00D7) + QString::number(height);
    // A rate that is absent, not finite or not positive leaves the size alone. With 1920, 1080 and
    // 59.94006, the rate is rounded to 59.94 and the text is "1920×1080 · 59.94 fps"; %g drops
    // trailing zeros, so 25 reads "25".
    if (fps && std::isfinite(*fps) && *fps > 0) {
        const double rounded = std::round(*fps * 1000.0) / 1000.0;
        text += QString::asprintf(" \u00b7 %g fps", rounded);
    }
    return text;
}

void ManagedVideoSource::videoSourceDidProduce(VideoSource& source, const VideoFrame& frame)
{
    // A frame without a picture is dropped here, since the size is read from its buffer further
    // down.
    if (!frame.pixelBuffer)
        return;
    frameStore_->setLatest(frame);
    if (const auto target = router())
        target->route(frame, id_);

    // The text is rebuilt only when the size or rate changes, so a steady source costs no
    // allocation and no main-thread work per picture.
    const int width = frame.pixelBuffer->width();
    const int height = frame.pixelBuffer->height();
    const std::optional<double> fps = source.nominalFPS();
    // The lastFormat fields are used without a lock, which relies on the source delivering its
    // pictures one at a time.
    if (width == lastFormatWidth_ && height == lastFormatHeight_ && fps == lastFormatFPS_)
        return;
    lastFormatWidth_ = width;
    lastFormatHeight_ = height;
    lastFormatFPS_ = fps;
    QString text = formatText(width, height, fps);
    // Rates that differ only beyond the third decimal, such as 59.94 and 59.94006, give the same
    // text, and nothing is posted.
    if (text == lastFormatKey_)
        return;
    lastFormatKey_ = text;
    runOnThreadOf(this, [this, text] { setFormatInfo(text); });
}

void ManagedVideoSource::videoSourceSignalStateChanged(VideoSource&, const VideoSignalState& state)
{
    {
        std::lock_guard lock(placeholderMutex_);
        // Sources that repeat their state with every picture post nothing new.
        if (state == latestSignalState_)
            return;
        latestSignalState_ = state;
        // A change from no signal to error also needs a new picture, since the title is drawn into
        // it.
        if (!state.isActive())
            dropPlaceholderPictureLocked();
    }
    // Called after the block above has ended, because setPlaceholderPump() takes the same mutex.
    setPlaceholderPump(!state.isActive());
    runOnThreadOf(this, [this, state] { setSignalState(state); });
}

} // namespace kb
