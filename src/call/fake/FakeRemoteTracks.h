/*
 * Serves as an in-memory remote track: renderers and delegates registered through the track
 * interface are kept in lists, and deliver() or reportStatistics() hands them whatever the caller
 * passes in before it returns. One mutex guards the lists and the statistics flag. The delivering
 * methods copy a list under it and call out once it is released, so a callback may add or remove
 * renderers without deadlock.
 */
#pragma once

#include "call/MediaRoomTracks.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kb {

// A guest's track of the fake room: keeps what the studio adds to it, and lets its owner
// (a test, the fake call's guest feed) deliver pictures, sound and statistics as the room
// client's threads would (on the calling thread).
template <class Base, class Renderer>
class FakeRemoteTrack : public Base {
public:
    void addDelegate(std::weak_ptr<MediaTrackDelegate> delegate) override
    {
        std::lock_guard lock(mutex_);
        delegates_.push_back(std::move(delegate));
    }
    void setStatisticsReporting(bool enabled, std::function<void()> done) override
    {
        {
            // Scoped so that the mutex is free again when `done` runs, which may then call back
            // into the track.
            std::lock_guard lock(mutex_);
            statisticsReporting_ = enabled;
        }
        if (done)
            done();
    }
    void addRenderer(std::shared_ptr<Renderer> renderer) override
    {
        std::lock_guard lock(mutex_);
        renderers_.push_back(std::move(renderer));
    }
    void removeRenderer(const std::shared_ptr<Renderer>& renderer) override
    {
        std::lock_guard lock(mutex_);
        // Drops every entry equal to this pointer, so a renderer added twice goes in one call.
        std::erase(renderers_, renderer);
    }

    std::size_t rendererCount() const
    {
        std::lock_guard lock(mutex_);
        return renderers_.size();
    }
    bool statisticsReporting() const
    {
        std::lock_guard lock(mutex_);
        return statisticsReporting_;
    }
    // Delivers whether or not reporting is enabled, since the flag is only recorded; delegates
    // that have expired are skipped.
    void reportStatistics(const TrackStatistics& statistics)
    {
        for (const auto& weak : copyDelegates())
            if (const auto delegate = weak.lock())
                delegate->trackDidUpdateStatistics(*this, statistics);
    }

protected:
    // The copy shares ownership: a renderer removed during a delivery stays alive until that
    // delivery ends.
    std::vector<std::shared_ptr<Renderer>> copyRenderers() const
    {
        std::lock_guard lock(mutex_);
        return renderers_;
    }

private:
    std::vector<std::weak_ptr<MediaTrackDelegate>> copyDelegates() const
    {
        std::lock_guard lock(mutex_);
        return delegates_;
    }

    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<MediaTrackDelegate>> delegates_;
    std::vector<std::shared_ptr<Renderer>> renderers_;
    bool statisticsReporting_ = false;
};

class FakeRemoteVideoTrack : public FakeRemoteTrack<RemoteVideoTrack, MediaRoomVideoRenderer> {
public:
    void deliver(const MediaRoomVideoFrame& frame)
    {
        for (const auto& renderer : copyRenderers())
            renderer->renderFrame(frame);
    }
};

class FakeRemoteAudioTrack : public FakeRemoteTrack<RemoteAudioTrack, MediaRoomAudioRenderer> {
public:
    void deliver(const MediaRoomAudioBuffer& buffer)
    {
        for (const auto& renderer : copyRenderers())
            renderer->renderAudio(buffer);
    }
};

} // namespace kb
