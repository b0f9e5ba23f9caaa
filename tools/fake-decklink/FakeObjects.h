/*
 * Gives the fake's objects one lifetime rule and the plain data behind their interfaces. Counted
 * starts an object with one reference, deletes it on the last Release() and keeps the global
 * tally. A ModeSpec is copied from the mode iterator into each display mode it hands out, while
 * frames share one Picture through a shared pointer. A frame's QueryInterface goes through
 * answer(), which adds a reference that the caller has to release. Input frames hold their times
 * in microseconds and convert them to the scale asked for.
 */
#pragma once

// Reference counting and the small objects of the fake driver: display modes and their
// iterator, and picture frames (input frames and mutable output frames), each with its
// video-buffer face.

#include "capture/video/decklink/DeckLinkAPI.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kb::fake {

using namespace kb::dl;

extern std::atomic<long> liveObjects;

// One AddRef and Release pair overrides those of all the listed interfaces, so an object has a
// single count whichever face it is used through.
template <class... Interfaces>
class Counted : public Interfaces... {
public:
    Counted() { liveObjects.fetch_add(1); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    std::uint32_t AddRef() override { return references_.fetch_add(1) + 1; }
    std::uint32_t Release() override
    {
        // fetch_sub returns the old value, so just one thread sees the count reach 0. The result
        // is kept in a local because no member may be touched after the delete.
        const std::uint32_t left = references_.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    // Virtual so that the delete in Release() runs the derived destructor too.
    virtual ~Counted() { liveObjects.fetch_sub(1); }

private:
    // Starts at 1: whoever creates the object owns that reference and needs no AddRef.
    std::atomic<std::uint32_t> references_{1};
};

// With several base interfaces, each face can have its own address. The cast to T before storing
// matters, because the caller reads the void pointer back as a T.
template <class T, class I>
Result answer(I* face, void** object)
{
    face->AddRef();
    *object = static_cast<T*>(face);
    return kOK;
}

// The frame rate is timeScale / duration, here 25000 / 1000 = 25 frames a second, so one frame
// lasts 1000 / 25000 = 0.04 s.
struct ModeSpec {
    FourCC mode = kModeHD1080p25;
    long width = 1920;
    long height = 1080;
    TimeValue duration = 1000;
    TimeScale timeScale = 25000;
};

class FakeDisplayMode final : public Counted<IDeckLinkDisplayMode> {
public:
    explicit FakeDisplayMode(ModeSpec spec) : spec_(spec) {}
    Result QueryInterface(InterfaceID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    FourCC GetDisplayMode() override { return spec_.mode; }
    long GetWidth() override { return spec_.width; }
    long GetHeight() override { return spec_.height; }
    Result GetFrameRate(TimeValue* duration, TimeScale* scale) override
    {
        *duration = spec_.duration;
        *scale = spec_.timeScale;
        return kOK;
    }

private:
    ModeSpec spec_;
};

class FakeDisplayModeIterator final : public Counted<IDeckLinkDisplayModeIterator> {
public:
    explicit FakeDisplayModeIterator(std::vector<ModeSpec> modes) : modes_(std::move(modes)) {}
    Result QueryInterface(InterfaceID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    // Each call makes a new object whose first reference goes to the caller. At the end it gives
    // null and kFalse.
    Result Next(IDeckLinkDisplayMode** mode) override
    {
        if (next_ >= modes_.size()) {
            *mode = nullptr;
            return kFalse;
        }
        *mode = new FakeDisplayMode(modes_[next_++]);
        return kOK;
    }

private:
    std::vector<ModeSpec> modes_;
    std::size_t next_ = 0;
};

// The pixels of one picture, shared between the frames that show it.
struct Picture {
    long width = 0;
    long height = 0;
    long rowBytes = 0;
    FourCC pixelFormat = 0;
    std::vector<std::uint8_t> bytes;
};

// Frame and buffer in one object: QueryInterface gives either face.
template <class FrameInterface>
class FakeFrame : public Counted<FrameInterface, IDeckLinkVideoBuffer> {
public:
    explicit FakeFrame(std::shared_ptr<Picture> picture, std::uint32_t flags = 0)
        : picture_(std::move(picture)), flags_(flags)
    {
    }
    Result QueryInterface(InterfaceID iid, void** object) override
    {
        if (iid == kIIDVideoBuffer)
            return answer<IDeckLinkVideoBuffer>(static_cast<IDeckLinkVideoBuffer*>(this), object);
        // A query for the unknown interface gets the frame face. Any id other than these three is
        // refused with null.
        if (iid == kIIDVideoFrame || iid == kIIDUnknown)
            return answer<IDeckLinkVideoFrame>(static_cast<IDeckLinkVideoFrame*>(this), object);
        *object = nullptr;
        return kNoInterface;
    }
    long GetWidth() override { return picture_->width; }
    long GetHeight() override { return picture_->height; }
    long GetRowBytes() override { return picture_->rowBytes; }
    FourCC GetPixelFormat() override { return picture_->pixelFormat; }
    std::uint32_t GetFlags() override { return flags_; }
    // The pointer leads into the shared picture: it is valid as long as the picture lives, and
    // writing through it changes every frame that shows the same picture. A picture without bytes
    // gives null and kPointer.
    Result GetBytes(void** buffer) override
    {
        *buffer = picture_->bytes.empty() ? nullptr : picture_->bytes.data();
        return *buffer ? kOK : kPointer;
    }
    // The bytes are ordinary memory, so there is nothing to map or unmap and the access flags are
    // ignored.
    Result StartAccess(std::uint32_t) override { return kOK; }
    Result EndAccess(std::uint32_t) override { return kOK; }

    const Picture& picture() const { return *picture_; }

protected:
    std::shared_ptr<Picture> picture_;
    std::uint32_t flags_;
};

class FakeInputFrame final : public FakeFrame<IDeckLinkVideoInputFrame> {
public:
    FakeInputFrame(std::shared_ptr<Picture> picture, std::uint32_t flags, TimeValue streamMicros,
                   TimeValue durationMicros, TimeValue hardwareMicros)
        : FakeFrame(std::move(picture), flags)
        , streamMicros_(streamMicros)
        , durationMicros_(durationMicros)
        , hardwareMicros_(hardwareMicros)
    {
    }
    // Multiplies before dividing, since the division drops the remainder: 40000 microseconds at
    // scale 25000 give 40000 * 25000 / 1000000 = 1000, whereas dividing first would give 0.
    Result GetStreamTime(TimeValue* frameTime, TimeValue* frameDuration, TimeScale scale) override
    {
        *frameTime = streamMicros_ * scale / 1000000;
        *frameDuration = durationMicros_ * scale / 1000000;
        return kOK;
    }
    Result GetHardwareReferenceTimestamp(TimeScale scale, TimeValue* frameTime, TimeValue* frameDuration) override
    {
        *frameTime = hardwareMicros_ * scale / 1000000;
        *frameDuration = durationMicros_ * scale / 1000000;
        return kOK;
    }

private:
    TimeValue streamMicros_, durationMicros_, hardwareMicros_;
};

using FakeMutableFrame = FakeFrame<IDeckLinkMutableVideoFrame>;

} // namespace kb::fake
