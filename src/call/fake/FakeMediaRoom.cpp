/*
 * Imitates a media room with a lock, a record of calls and a queue worked off by one thread.
 * Operations change the state under mutex_ straight away and post their completion; room events
 * take the same queue through toDelegate(), so callbacks run one at a time in the order they were
 * posted. The script decides whether connecting, publishing and manual rendering fail. Local
 * tracks report captured pictures back to the room, while remote tracks are kept by identity for
 * whoever feeds them.
 */
#include "call/fake/FakeMediaRoom.h"

#include "platform/HostClock.h"
#include "call/fake/FakeRemoteTracks.h"

namespace kb {
namespace {

// Notes the size of a picture and drops the rest. It holds a plain reference, so the room must
// outlive the tracks it creates.
class FakeCapturer : public VideoBufferCapturer {
public:
    explicit FakeCapturer(FakeMediaRoom& room)
        : room_(room)
    {
    }
    void capture(const PixelBufferRef& picture, std::int64_t, int) override
    {
        room_.noteCapture(picture->width(), picture->height());
    }

private:
    FakeMediaRoom& room_;
};

class FakeLocalVideoTrack : public LocalVideoTrack {
public:
    FakeLocalVideoTrack(FakeMediaRoom& room, QString name)
        : capturer_(room)
        , name_(std::move(name))
    {
    }
    QString name() const override { return name_; }
    // Points into the track itself, so it is valid as long as the track is.
    VideoBufferCapturer* capturer() override { return &capturer_; }

private:
    FakeCapturer capturer_;
    QString name_;
};

class FakeLocalAudioTrack : public LocalAudioTrack {
public:
    explicit FakeLocalAudioTrack(QString name)
        : name_(std::move(name))
    {
    }
    QString name() const override { return name_; }

private:
    QString name_;
};

// Builds the entries of the published and unpublished lists, such as "video:program".
QString describe(const LocalTrack& track)
{
    return (track.kind() == MediaTrackKind::video ? QStringLiteral("video:") : QStringLiteral("audio:")) + track.name();
}

} // namespace

// run() uses the mutex and the queue at once, so worker_ must stay the last member declared.
FakeMediaRoom::FakeMediaRoom()
    : worker_([this] { run(); })
{
}

FakeMediaRoom::~FakeMediaRoom()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (worker_.get_id() == std::this_thread::get_id())
        worker_.detach();
    else
        worker_.join();
}

void FakeMediaRoom::run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            // An empty queue after the wait means quit_ is set. Work still queued at that point is
            // run before the thread ends.
            if (queue_.empty())
                return;
            // Moved out so that the work runs without the lock. Callbacks may then call back into
            // the room, whose methods take the same non-recursive mutex.
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
}

// Takes mutex_ itself, so it must not be called with the lock held.
void FakeMediaRoom::post(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

// Must not be called on the worker, which would then wait for itself. Work that queued work posts
// in turn may land behind the marker: after connect(), one flush() covers completeConnect() but
// perhaps not the done callback it posts.
void FakeMediaRoom::flush()
{
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;
    post([&] {
        // Signalled with the lock held, so the waiting caller cannot return and destroy these
        // locals before notify_one() is through.
        std::lock_guard lock(doneMutex);
        done = true;
        doneWake.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneWake.wait(lock, [&] { return done; });
}

// Operations read the script when they need it. connectError is read in completeConnect(), so it
// can still be set while a connect is held.
void FakeMediaRoom::setScript(const Script& script)
{
    std::lock_guard lock(mutex_);
    script_ = script;
}

FakeMediaRoom::Record FakeMediaRoom::record() const
{
    std::lock_guard lock(mutex_);
    return record_;
}

void FakeMediaRoom::toDelegate(std::function<void(MediaRoomDelegate&)> event)
{
    // The delegate is looked up when the event runs, not when it is posted. The shared pointer
    // keeps it alive during the call, and an event whose delegate is gone is dropped.
    post([this, event = std::move(event)] {
        std::shared_ptr<MediaRoomDelegate> delegate;
        {
            std::lock_guard lock(mutex_);
            delegate = delegate_.lock();
        }
        if (delegate)
            event(*delegate);
    });
}

void FakeMediaRoom::participantConnected(const QString& identity, const QString& name)
{
    toDelegate([=](MediaRoomDelegate& d) { d.participantConnected(identity, name); });
}

// The guest's tracks stay in the maps, so remoteVideoTrack() and remoteAudioTrack() still find
// them after this.
void FakeMediaRoom::participantDisconnected(const QString& identity)
{
    toDelegate([=](MediaRoomDelegate& d) { d.participantDisconnected(identity); });
}

void FakeMediaRoom::trackSubscribed(MediaTrackKind kind, const QString& identity, const QString& name, bool muted)
{
    RemoteTrackPublication publication{kind, muted, nullptr};
    if (kind == MediaTrackKind::video)
        publication.track = std::make_shared<FakeRemoteVideoTrack>();
    else if (kind == MediaTrackKind::audio)
        publication.track = std::make_shared<FakeRemoteAudioTrack>();
    {
        // Stored before the event is posted, so the track can be looked up as soon as this returns
        // and also from within the event. Subscribing again under the same identity replaces the
        // earlier track.
        std::lock_guard lock(mutex_);
        if (kind == MediaTrackKind::video)
            remoteVideo_[identity] = std::static_pointer_cast<FakeRemoteVideoTrack>(publication.track);
        else if (kind == MediaTrackKind::audio)
            remoteAudio_[identity] = std::static_pointer_cast<FakeRemoteAudioTrack>(publication.track);
    }
    toDelegate([=](MediaRoomDelegate& d) { d.trackSubscribed(publication, identity, name); });
}

void FakeMediaRoom::connectionQualityChanged(const QString& identity, ConnectionQuality quality)
{
    toDelegate([=](MediaRoomDelegate& d) { d.connectionQualityChanged(identity, quality); });
}

void FakeMediaRoom::trackMuteChanged(const QString& identity, bool isVideo, bool muted)
{
    toDelegate([=](MediaRoomDelegate& d) { d.trackMuteChanged(identity, isVideo, muted); });
}

void FakeMediaRoom::reconnecting()
{
    toDelegate([](MediaRoomDelegate& d) { d.reconnecting(); });
}

void FakeMediaRoom::reconnected()
{
    toDelegate([](MediaRoomDelegate& d) { d.reconnected(); });
}

void FakeMediaRoom::setDelegate(std::weak_ptr<MediaRoomDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void FakeMediaRoom::connect(const QString& url, const QString& token, std::function<void(std::optional<Error>)> done)
{
    std::lock_guard lock(mutex_);
    record_.url = url;
    record_.token = token;
    ++record_.connects;
    pendingConnect_ = std::move(done);
    if (!script_.holdConnect) {
        // Queued by hand because the lock is already held and post() would take it again. A held
        // connect queues nothing and waits for completeConnect().
        queue_.push_back([this] { completeConnect(); });
        wake_.notify_one();
    }
}

void FakeMediaRoom::completeConnect()
{
    std::function<void(std::optional<Error>)> done;
    std::optional<Error> error;
    {
        std::lock_guard lock(mutex_);
        // Emptying pendingConnect_ means one connect gets one answer, even if this is called
        // again.
        done = std::exchange(pendingConnect_, nullptr);
        error = script_.connectError;
        record_.connected = done && !error;
    }
    // Posted, not called, since a held connect may be completed from another thread and done is to
    // run on the worker.
    if (done)
        post([done, error] { done(error); });
}

bool FakeMediaRoom::hasPendingConnect() const
{
    std::lock_guard lock(mutex_);
    return bool(pendingConnect_);
}

void FakeMediaRoom::disconnect(std::function<void()> done)
{
    {
        std::lock_guard lock(mutex_);
        ++record_.disconnects;
        // The record shows the room as disconnected before done runs. publications_ is left as it
        // is.
        record_.connected = false;
    }
    post([done = std::move(done)] { done(); });
}

std::shared_ptr<LocalVideoTrack> FakeMediaRoom::createBufferVideoTrack(const BufferVideoTrackOptions& options)
{
    return std::make_shared<FakeLocalVideoTrack>(*this, options.name);
}

std::shared_ptr<LocalAudioTrack> FakeMediaRoom::createAudioTrack(const LocalAudioTrackOptions& options)
{
    return std::make_shared<FakeLocalAudioTrack>(options.name);
}

std::int64_t FakeMediaRoom::currentTimestampNanoseconds() const
{
    // Seconds to nanoseconds, so 1.5 becomes 1,500,000,000. It is the same clock that
    // FakeGuestFeed stamps its pictures with.
    return std::int64_t(HostClock::now() * 1e9);
}

// The outcome is settled under the lock and handed to done on the worker. A scripted error adds no
// publication and no record entry and uses up no number, so the first success is TR_1 whatever
// failed before it. The track must not be null, as describe() dereferences it.
void FakeMediaRoom::publish(std::shared_ptr<LocalTrack> track, std::function<void(PublishOutcome)> done)
{
    PublishOutcome outcome;
    {
        std::lock_guard lock(mutex_);
        if (script_.publishError) {
            outcome.error = script_.publishError;
        } else {
            outcome.publication = std::make_shared<LocalTrackPublication>(
                LocalTrackPublication{QStringLiteral("TR_%1").arg(nextSid_++), track});
            publications_.push_back(outcome.publication);
            record_.published << describe(*track);
        }
    }
    post([done = std::move(done), outcome] { done(outcome); });
}

void FakeMediaRoom::unpublish(std::shared_ptr<LocalTrackPublication> publication, bool,
                              std::function<void(std::optional<Error>)> done)
{
    {
        std::lock_guard lock(mutex_);
        // Compares pointers, so it must be the object publish() handed out. An unknown one removes
        // nothing, yet its track is still recorded and done still reports success.
        std::erase(publications_, publication);
        if (publication && publication->track)
            record_.unpublished << describe(*publication->track);
    }
    post([done = std::move(done)] { done(std::nullopt); });
}

std::vector<std::shared_ptr<LocalTrackPublication>> FakeMediaRoom::publications() const
{
    std::lock_guard lock(mutex_);
    return publications_;
}

void FakeMediaRoom::sendData(const QByteArray& payload, bool reliable, const QStringList& destinations,
                             const QString& topic, std::function<void(std::optional<Error>)> done)
{
    {
        std::lock_guard lock(mutex_);
        // The packet goes no further than the record, and done gets no error.
        record_.packets.push_back({payload, reliable, destinations, topic});
    }
    post([done = std::move(done)] { done(std::nullopt); });
}

std::optional<Error> FakeMediaRoom::setManualRenderingMode(bool manual)
{
    std::lock_guard lock(mutex_);
    // Answers directly instead of through the queue. On a scripted error the recorded mode keeps
    // its earlier value.
    if (script_.manualRenderingError)
        return script_.manualRenderingError;
    record_.manualRendering = manual;
    return std::nullopt;
}

void FakeMediaRoom::mixApplicationAudio(const AudioInputBuffer&)
{
    std::lock_guard lock(mutex_);
    // Counts the buffer without looking at its sound.
    ++record_.applicationAudioBuffers;
}

void FakeMediaRoom::noteCapture(int width, int height)
{
    // Reached through FakeCapturer from whichever thread captures, hence the lock. The size list
    // grows by one entry per picture, in step with the count.
    std::lock_guard lock(mutex_);
    ++record_.capturedFrames;
    record_.capturedSizes << QStringLiteral("%1x%2").arg(width).arg(height);
}

std::shared_ptr<FakeRemoteVideoTrack> FakeMediaRoom::remoteVideoTrack(const QString& identity) const
{
    std::lock_guard lock(mutex_);
    const auto it = remoteVideo_.find(identity);
    // The caller shares ownership, so a feed can go on using its track after a new subscription
    // replaces it in the map.
    return it == remoteVideo_.end() ? nullptr : it->second;
}

std::shared_ptr<FakeRemoteAudioTrack> FakeMediaRoom::remoteAudioTrack(const QString& identity) const
{
    std::lock_guard lock(mutex_);
    const auto it = remoteAudio_.find(identity);
    return it == remoteAudio_.end() ? nullptr : it->second;
}

} // namespace kb
