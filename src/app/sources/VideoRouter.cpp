/*
 * Decides for each incoming picture where it goes, from one snapshot of the tables taken under the
 * mutex and used after it is let go. route() is the main path; pumpStaleSources() feeds stored
 * pictures back into it, while setProgramSourceID() goes straight to deliverProgram(). Stores and
 * pictures being dropped are moved into locals declared before the lock, so they die after the
 * unlock. The mutex is not recursive: whiteFrame(), latestFrame() and endTransition() lock it
 * themselves and must be called with it free.
 */
#include "app/sources/VideoRouter.h"

#include "platform/HostClock.h"

#include <utility>
#include <vector>

namespace kb {
namespace {

constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFFu;
// A fade whose target stopped delivering ends when the source being left delivers a
// picture this long after the fade's planned end.
constexpr double kAbandonedFadeGraceSeconds = 1.0;

std::uint64_t sizeKey(int width, int height)
{
    // The inner casts keep a negative height from sign-extending over the width's half. 1920 ×
    // 1080 gives 0x0000078000000438.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(width)) << 32)
           | static_cast<std::uint32_t>(height);
}

} // namespace

VideoRouter::VideoRouter()
    : VideoRouter(std::make_unique<FrameBlender>())
{
}

VideoRouter::VideoRouter(std::unique_ptr<FrameBlender> blender)
    : blender_(std::move(blender))
{
}

VideoRouter::~VideoRouter() = default;

void VideoRouter::setRecorder(std::weak_ptr<VideoRecorder> recorder)
{
    std::lock_guard lock(mutex_);
    recorder_ = std::move(recorder);
}

void VideoRouter::registerSource(const QUuid& id, std::shared_ptr<FrameStore> store)
{
    {
        std::lock_guard lock(mutex_);
        // For a new id, operator[] makes an empty slot and the swap leaves `store` null.
        frameStores_[id].swap(store);
    }
    // `store` now holds a replaced store, if any; released here, outside the lock.
}

void VideoRouter::unregister(const QUuid& id)
{
    // Declared before the lock so that the last reference, if this is it, goes after the unlock.
    std::shared_ptr<FrameStore> removed;
    {
        std::lock_guard lock(mutex_);
        if (auto it = frameStores_.find(id); it != frameStores_.end()) {
            removed = std::move(it->second);
            frameStores_.erase(it);
        }
        flashFramesRemaining_.erase(id);
        lastRouteHost_.erase(id);
        // A fade missing either end is dropped at once. programSourceID_ stays, so a source
        // registered again under this id is on program again.
        if (transition_ && (transition_->fromID == id || transition_->toID == id))
            transition_.reset();
    }
}

void VideoRouter::removeAllSources()
{
    UuidMap<std::shared_ptr<FrameStore>> removed;
    {
        std::lock_guard lock(mutex_);
        removed.swap(frameStores_);
        flashFramesRemaining_.clear();
        transition_.reset();
    }
}

bool VideoRouter::isRegistered(const QUuid& id) const
{
    std::lock_guard lock(mutex_);
    return frameStores_.contains(id);
}

std::optional<QUuid> VideoRouter::programSourceID() const
{
    std::lock_guard lock(mutex_);
    return programSourceID_;
}

void VideoRouter::setProgramSourceID(const std::optional<QUuid>& id)
{
    std::shared_ptr<FrameStore> store;
    std::weak_ptr<VideoRecorder> recorder;
    {
        std::lock_guard lock(mutex_);
        programSourceID_ = id;
        if (id) {
            if (const auto it = frameStores_.find(*id); it != frameStores_.end()) {
                store = it->second;
                recorder = recorder_;
            }
        }
    }
    // Without a program source the program is empty, not the last picture frozen.
    if (!id) {
        programFrameStore_->clear();
        return;
    }
    if (!store)
        return;
    if (auto newest = store->latest()) {
        // `newest` is a local value: the new stamp does not reach the source's own store.
        newest->hostSeconds = HostClock::now();
        deliverProgram(*newest, recorder);
    }
}

void VideoRouter::beginTransition(const QUuid& fromID, const QUuid& toID, double durationSeconds)
{
    const double now = HostClock::now();
    std::lock_guard lock(mutex_);
    transition_ = ActiveTransition{fromID, toID, now, durationSeconds};
    // Makes an end still pending for the replaced fade harmless: a route() that copied serial 4
    // calls endTransition(4), which does nothing once the serial is 5.
    ++transitionSerial_;
}

std::optional<VideoRouter::ActiveTransition> VideoRouter::transition() const
{
    std::lock_guard lock(mutex_);
    return transition_;
}

void VideoRouter::endTransition(std::uint64_t serial)
{
    std::lock_guard lock(mutex_);
    if (serial == transitionSerial_)
        transition_.reset();
}

void VideoRouter::flashAtHostTime(double hostSeconds, double halfFrameSeconds)
{
    std::lock_guard lock(mutex_);
    // One threshold serves all sources. With a flash at 10.0 and a half frame of 0.02, the first
    // picture stamped 9.98 or later turns white.
    flashThresholdHost_ = hostSeconds - halfFrameSeconds;
    for (const auto& entry : frameStores_)
        flashFramesRemaining_[entry.first] = 1;
}

int VideoRouter::flashFramesRemaining(const QUuid& id) const
{
    std::lock_guard lock(mutex_);
    const auto it = flashFramesRemaining_.find(id);
    return it == flashFramesRemaining_.end() ? 0 : it->second;
}

void VideoRouter::pumpStaleSources(double olderThanSeconds)
{
    const double now = HostClock::now();
    // Stale sources are collected first and routed after the unlock, because route() takes the
    // same mutex. The shared pointers keep the stores alive if a source is unregistered in
    // between.
    std::vector<std::pair<QUuid, std::shared_ptr<FrameStore>>> stale;
    std::vector<std::optional<VideoFrame>> seen; // released after the lock
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, store] : frameStores_) {
            auto newest = store->latest();
            if (!newest)
                continue;
            // Keeps the picture past the lock; were this the last reference, letting it go here
            // would release it under the mutex.
            seen.push_back(std::move(newest));
            const auto last = lastRouteHost_.find(id);
            const double lastRouted = last == lastRouteHost_.end() ? 0.0 : last->second;
            if (now - lastRouted > olderThanSeconds)
                stale.emplace_back(id, store);
        }
    }
    seen.clear();
    // Reads the store again, since a newer picture may have arrived meanwhile. The fresh stamp
    // also moves a fade along when its target is a still source: alpha follows the stamp, not the
    // number of pictures.
    for (const auto& [id, store] : stale)
        if (auto newest = store->latest())
            route(VideoFrame{std::move(newest->pixelBuffer), now}, id);
}

void VideoRouter::route(const VideoFrame& frame, const QUuid& sourceID)
{
    if (!frame.pixelBuffer)
        return;
    const double x = frame.hostSeconds;
    const double now = HostClock::now();

    std::optional<ActiveTransition> transition;
    std::uint64_t transitionSerial = 0;
    bool isProgram = false;
    bool isFlash = false;
    std::weak_ptr<VideoRecorder> recorderRef;
    {
        // Everything the routing depends on is copied in one go, so the fade and its serial belong
        // together. Changes made after the unlock count from the next picture.
        std::lock_guard lock(mutex_);
        // Arrival time, not the picture's own stamp: staleness is about when the source last
        // delivered.
        lastRouteHost_[sourceID] = now;
        transition = transition_;
        transitionSerial = transitionSerial_;
        isProgram = programSourceID_ == sourceID;
        recorderRef = recorder_;
        const auto owed = flashFramesRemaining_.find(sourceID);
        // Counted down under the lock, so two threads routing the same source cannot both take one
        // flash.
        if (owed != flashFramesRemaining_.end() && owed->second > 0 && x >= flashThresholdHost_) {
            owed->second -= 1;
            isFlash = true;
        }
    }

    VideoFrame outgoing = frame;
    if (isFlash) {
        // No white picture: the source's own picture stands in, still counted as the flash.
        if (auto white = whiteFrame(frame.pixelBuffer->width(), frame.pixelBuffer->height()))
            outgoing.pixelBuffer = std::move(white);
    }

    // Comes before the fade logic, so the source's own movie gets its picture unblended and also
    // when the program does not use it.
    if (const auto recorder = recorderRef.lock())
        recorder->appendVideo(outgoing, sourceID);

    if (transition) {
        if (sourceID == transition->toID) {
            // For a fade begun at 100.0 and lasting 0.5 s, a picture stamped 100.2 gives 0.4, and
            // one stamped 100.5 gives 1.0 and ends the fade.
            const double alpha = (x - transition->startHost) / transition->durationSeconds;
            if (alpha >= 1.0) {
                endTransition(transitionSerial);
                deliverProgram(outgoing, recorderRef);
                if (blender_)
                    blender_->releaseIdleBuffers(); // the fade is over: its pictures go as they are let go
                return;
            }
            // A flash picture skips the blend so that the program gets full white rather than a
            // mix. No blender, no picture from the source being left, or a failed blend likewise
            // falls through to the unblended picture.
            if (!isFlash && blender_) {
                if (const auto from = latestFrame(transition->fromID)) {
                    if (auto blended = blender_->blend(*from, outgoing, alpha)) {
                        deliverProgram(*blended, recorderRef);
                        return;
                    }
                }
            }
            deliverProgram(outgoing, recorderRef);
            return;
        }
        // The source being left reaches the program only through latestFrame(), when the target's
        // next picture is blended, so the target sets the pace of the fade.
        if (sourceID == transition->fromID) {
            // With start 100.0 and duration 0.5, a picture stamped after 101.5 ends the fade. That
            // picture itself is not shown.
            if (x > transition->startHost + transition->durationSeconds + kAbandonedFadeGraceSeconds)
                endTransition(transitionSerial);
            return;
        }
    }

    // Reached without a fade, or by a source that has no part in it.
    if (isProgram)
        deliverProgram(outgoing, recorderRef);
}

void VideoRouter::deliverProgram(const VideoFrame& frame, const std::weak_ptr<VideoRecorder>& recorder)
{
    // The store is updated first and regardless of recording; an expired recorder or no active
    // program writer skips just the second step.
    programFrameStore_->setLatest(frame);
    if (const auto target = recorder.lock())
        if (const auto writer = target->activeProgramWriter())
            writer->appendVideo(frame);
}

PixelBufferRef VideoRouter::whiteFrame(int width, int height)
{
    const std::uint64_t key = sizeKey(width, height);
    {
        // The lock covers the lookup alone; creating and filling a picture happen without it, so
        // other sources are not held up.
        std::lock_guard lock(mutex_);
        if (const auto it = whiteFrameCache_.find(key); it != whiteFrameCache_.end())
            return it->second;
    }
    WritablePixelBuffer made = PixelBuffer::create(width, height);
    // Nothing is cached on failure, so the next flash of this size tries again.
    if (!made)
        return {};
    made->fill(kOpaqueWhite);
    PixelBufferRef white = std::move(made);
    PixelBufferRef replaced;
    {
        std::lock_guard lock(mutex_);
        PixelBufferRef& slot = whiteFrameCache_[key];
        // If another thread made the same size meanwhile, its picture moves to `replaced` and is
        // let go after the unlock.
        replaced = std::exchange(slot, white);
        ++whiteFramesMade_;
    }
    return white;
}

int VideoRouter::whiteFramesMade() const
{
    std::lock_guard lock(mutex_);
    return whiteFramesMade_;
}

std::optional<VideoFrame> VideoRouter::latestFrame(const QUuid& id) const
{
    // The copied pointer keeps the store alive for the read below, even if the source is
    // unregistered after the unlock.
    std::shared_ptr<FrameStore> store;
    {
        std::lock_guard lock(mutex_);
        const auto it = frameStores_.find(id);
        if (it == frameStores_.end())
            return std::nullopt;
        store = it->second;
    }
    return store->latest();
}

} // namespace kb
