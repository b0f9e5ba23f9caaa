#include "ui/kit/AsyncScaledPicture.h"

#include "ui/kit/PictureScaler.h"
#include "ui/kit/ScaledPicture.h"

#include <utility>

namespace kb {

// What a finished scale reaches on the main thread: the picture that asked, or nothing
// once it is gone. Read and written on the main thread only.
struct AsyncScaledPicture::Link {
    AsyncScaledPicture* owner = nullptr;
};

namespace {

// One scale, shared by the worker that runs it and the call that brings it back.
struct ScaleJob {
    PixelBufferRef frame;
    QSize size;
    std::shared_ptr<ScaledPicture> target;
    bool scaled = false;
};

} // namespace

AsyncScaledPicture::AsyncScaledPicture(std::function<void()> shown)
    : onShown_(std::move(shown))
    , link_(std::make_shared<Link>(Link{this}))
    , front_(std::make_shared<ScaledPicture>())
    , back_(std::make_shared<ScaledPicture>())
{
}

AsyncScaledPicture::~AsyncScaledPicture()
{
    // A scale in flight keeps its image (back_) alive through its job and finds no owner.
    link_->owner = nullptr;
}

void AsyncScaledPicture::request(const PixelBufferRef& frame, std::uint64_t serial, QSize size)
{
    if (!frame || size.isEmpty())
        return;
    const Key key{serial, size, {frame->width(), frame->height()}};
    if (inFlight_) {
        // The newest request wins: the one on its way, or this one waiting behind it.
        if (*inFlight_ == key && !discardInFlight_)
            waiting_.reset();
        else
            waiting_ = Waiting{frame, key};
        return;
    }
    if (shown_ && *shown_ == key)
        return;
    start(frame, key);
}

void AsyncScaledPicture::clear()
{
    shown_.reset();
    waiting_.reset();
    discardInFlight_ = inFlight_.has_value();
}

void AsyncScaledPicture::dropWaiting()
{
    waiting_.reset();
}

const QImage& AsyncScaledPicture::image() const
{
    static const QImage none;
    return shown_ ? front_->image() : none;
}

bool AsyncScaledPicture::shows(std::uint64_t serial, QSize size) const
{
    return !inFlight_ && !waiting_ && shown_ && shown_->serial == serial && shown_->size == size;
}

void AsyncScaledPicture::start(PixelBufferRef frame, const Key& key)
{
    inFlight_ = key;
    discardInFlight_ = false;
    auto job = std::make_shared<ScaleJob>(ScaleJob{std::move(frame), key.size, back_, false});
    PictureScaler::shared().run(
        [job] {
            job->scaled = !job->target->update(job->frame, job->size).isNull();
            // The frame goes back to its producer now, not when the main thread gets here.
            job->target->reset();
            job->frame.reset();
        },
        [link = link_, job] {
            if (link->owner)
                link->owner->finished(job->scaled);
        });
}

void AsyncScaledPicture::finished(bool scaled)
{
    const Key key = *inFlight_;
    inFlight_.reset();
    const bool show = scaled && !discardInFlight_;
    discardInFlight_ = false;
    if (show) {
        std::swap(front_, back_);
        shown_ = key;
    }
    if (waiting_) {
        Waiting next = std::move(*waiting_);
        waiting_.reset();
        if (!(shown_ && *shown_ == next.key))
            start(std::move(next.frame), next.key);
    }
    if (show && onShown_)
        onShown_();
}

} // namespace kb
