#pragma once

#include "platform/PixelBuffer.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kb {

class ScaledPicture;

// The picture one preview shows, scaled off the main thread (PictureScaler) into two
// images that take turns: a worker writes one while paints draw the other, and a finished
// scale swaps them. Once both have the size shown, no picture allocates.
//
// request() asks for a frame at a size. At most one scale per view is in flight; what is
// asked meanwhile waits in one place, where a newer request replaces it, so a view whose
// worker falls behind skips to the newest frame instead of queueing. Until a scale
// lands, image() stays the picture before it (of its own frame and size), so a paint
// always has something to draw and never scales.
//
// Frames are named by a serial of the caller's choice (another frame: another serial);
// a finished scale holds no frame, only the one in flight and the one waiting are held.
//
// Main thread only. Safe to destroy with a scale in flight: the worker finishes into
// memory it shares, and the result is dropped.
class AsyncScaledPicture {
public:
    // `shown` runs on the main thread each time image() has become a new picture.
    explicit AsyncScaledPicture(std::function<void()> shown);
    ~AsyncScaledPicture();
    AsyncScaledPicture(const AsyncScaledPicture&) = delete;
    AsyncScaledPicture& operator=(const AsyncScaledPicture&) = delete;

    // Asks for `frame` (named `serial`) at `size` pixels, unless that is already the
    // picture, on its way or waiting. `frame` must be a valid picture and `size` not empty.
    void request(const PixelBufferRef& frame, std::uint64_t serial, QSize size);
    // Forgets the picture, and a scale in flight or waiting: image() is null until the
    // next request lands.
    void clear();
    // Lets go of the frame waiting for a worker (the picture shown stays).
    void dropWaiting();

    // The newest picture scaled (Format_RGB32, opaque), or null before the first.
    const QImage& image() const;
    // The serial and size of the frame image() was scaled from (0 and empty before).
    std::uint64_t serial() const { return shown_ ? shown_->serial : 0; }
    QSize frameSize() const { return shown_ ? shown_->frameSize : QSize(); }
    // True when image() is `serial` at `size` and nothing else is on its way.
    bool shows(std::uint64_t serial, QSize size) const;

private:
    struct Key {
        std::uint64_t serial = 0;
        QSize size;
        QSize frameSize;
        bool operator==(const Key& other) const { return serial == other.serial && size == other.size; }
    };
    struct Waiting {
        PixelBufferRef frame;
        Key key;
    };
    struct Link;

    void start(PixelBufferRef frame, const Key& key);
    void finished(bool scaled);

    std::function<void()> onShown_;
    std::shared_ptr<Link> link_;
    std::shared_ptr<ScaledPicture> front_;
    std::shared_ptr<ScaledPicture> back_;
    std::optional<Key> shown_;
    std::optional<Key> inFlight_;
    std::optional<Waiting> waiting_;
    // The scale in flight was asked for before clear(): its picture is not shown.
    bool discardInFlight_ = false;
};

} // namespace kb
