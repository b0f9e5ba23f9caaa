/*
 * Holds the receiver weakly behind a mutex. Delivery locks only to take a shared pointer, so the
 * receiver lives through the call and may call setDelegate() from inside it without deadlock.
 */
#include "capture/video/VideoSource.h"

namespace kb {

void VideoSource::setDelegate(std::weak_ptr<VideoSourceDelegate> delegate)
{
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<VideoSourceDelegate> VideoSource::delegate() const
{
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

void VideoSource::deliverFrame(const VideoFrame& frame)
{
    if (auto target = delegate())
        target->videoSourceDidProduce(*this, frame);
}

void VideoSource::reportSignalState(const VideoSignalState& state)
{
    if (auto target = delegate())
        target->videoSourceSignalStateChanged(*this, state);
}

} // namespace kb
