#pragma once

#include "capture/video/decklink/DeckLinkAPI.h"
#include "capture/video/decklink/DeckLinkRef.h"
#include "platform/Error.h"
#include "platform/PixelBuffer.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace kb {

class DeckLinkRuntime;
class DLDevice;
class DeckLinkInputCallback;
class PixelBufferPool;
class UyvyOutputConverter;

// Receives one card's capture events, synchronously on the driver's capture thread, one
// at a time; every call must return quickly.
class DLDeviceDelegate {
public:
    virtual ~DLDeviceDelegate() = default;
    // A BGRA picture (read-only from now on) and the host time it was captured at.
    virtual void deviceDidReceiveFrame(DLDevice& device, const PixelBufferRef& picture, double hostSeconds) = 0;
    // True when an input signal is present; told once per change.
    virtual void deviceSignalDidChange(DLDevice& device, bool hasSignal) = 0;
    // The input restarted in a new format; told once per change.
    virtual void deviceFormatDidChange(DLDevice& device, int width, int height, double fps) = 0;
};

// One DeckLink card: its identity (display name, persistent id), capture from its input
// into BGRA pictures, and play-out of BGRA pictures on its output.
//
// The persistent id is the key under which chosen inputs and output selections are
// remembered across launches (0 when the card reports none; two cards may share it). A
// card that leaves and comes back is a new object: compare objects for "the same card
// now", persistent ids for "the same card as last time".
//
// Made by the device manager over a driver object; the identity-only constructor stands
// in for a card without a driver (tests, fixtures): it cannot capture or play out.
//
// Threads: startCapture() on the main thread; stopCapture() on the main thread and on the
// driver's notification thread (under the manager's lock, when the card is removed), the
// two serialised by the capture lock. Frames and format changes arrive on the driver's
// capture thread, which never takes the capture lock. The output calls must not overlap
// each other (the output pump serialises them); they are also guarded by a lock of their
// own.
class DLDevice {
public:
    static constexpr const char* kErrorDomain = "DeckLink";
    static constexpr const char* kDriverSupportURL = "https://www.blackmagicdesign.com/support/family/capture-and-playback";
    static constexpr int kNoInterfaceCode = -1;
    static constexpr int kNoOutputCode = -10;
    static constexpr int kNoOutputModeCode = -11;

    DLDevice(QString displayName, std::int64_t persistentID);
    // Takes a reference of its own on `card`; reads its name and persistent id.
    DLDevice(std::shared_ptr<const DeckLinkRuntime> runtime, dl::IDeckLink* card);
    ~DLDevice();
    DLDevice(const DLDevice&) = delete;
    DLDevice& operator=(const DLDevice&) = delete;

    const QString& displayName() const { return displayName_; }
    std::int64_t persistentID() const { return persistentID_; }
    dl::IDeckLink* deckLink() const { return deckLink_.get(); }

    // Whether the card can play out (bit 1 of its 'vios' attribute); false without one.
    // An identity-only card answers what setPlaybackListed() said (false until then).
    bool supportsPlayback() const;
    // Lists an identity-only card among the cards that play out (tests and fixtures); its
    // output still cannot open.
    void setPlaybackListed(bool listed) { playbackListed_ = listed; }

    // ---- Capture (DLDeviceCapture.cpp) ----

    // Non-owning; cleared by its owner (after stopCapture) before it goes.
    void setDelegate(DLDeviceDelegate* delegate) { delegate_.store(delegate); }

    // Enables the input (1080p25 '2vuy' with format detection) and starts its streams.
    // Succeeds at once while capturing. Errors in the domain kErrorDomain.
    std::optional<Error> startCapture();
    // Stops the streams, then removes the callback: when it returns no frame of this card
    // is being handled. Harmless when not capturing. The pool is kept.
    void stopCapture();

    // Whether the card captures as an input now; a capturing card does not play out.
    bool captureActive() const { return captureActive_.load(); }
    // Marks an identity-only card as capturing elsewhere (tests and fixtures).
    void setCaptureActive(bool active) { captureActive_.store(active); }
    // The input's frame rate; 25 when capture starts. Any thread.
    double currentFPS() const { return currentFPS_.load(); }

    // Called by the input callback on the capture thread.
    void handleFrameArrived(dl::IDeckLinkVideoInputFrame& frame);
    void handleFormatChanged(std::uint32_t events, dl::IDeckLinkDisplayMode& mode, std::uint32_t detectedFlags);

    // ---- Output (DLDeviceOutput.cpp) ----

    // Opens the output in the mode of this size nearest `fps`, in BGRA when the card
    // takes it, else '2vuy'. Succeeds at once, changing nothing, while open.
    std::optional<Error> startOutput(int width, int height, double fps);
    // Shows `picture` at once (synchronously). Pictures of another size than the output's,
    // or while closed, are ignored.
    void displayFrame(const PixelBuffer& picture);
    void stopOutput();
    bool outputActive() const { return outputActive_.load(); }
    // The pixel format the output was opened in (0 while closed).
    dl::FourCC outputPixelFormat() const;

private:
    // Under captureMutex_.
    void teardownCapture();
    bool ensurePool(int width, int height);
    bool convertInto(dl::IDeckLinkVideoInputFrame& frame, PixelBuffer& target);
    Error captureError(int code, const QString& message) const;
    // A driver result as the error messages show it: 0x%08x.
    static QString resultHex(dl::Result result);
    std::optional<Error> openOutput(int width, int height, double fps);
    void closeOutput();

    std::shared_ptr<const DeckLinkRuntime> runtime_;
    dl::Ref<dl::IDeckLink> deckLink_;
    QString displayName_;
    std::int64_t persistentID_ = 0;
    std::atomic<DLDeviceDelegate*> delegate_{nullptr};
    bool playbackListed_ = false;

    // Capture. capturing_, input_ and callback_ change only under captureMutex_; while the
    // streams run the capture thread reads input_ (the callback's detach() keeps it from
    // seeing the change) and alone uses the fields from pool_ to currentPixelFormat_.
    std::mutex captureMutex_;
    dl::Ref<dl::IDeckLinkInput> input_;
    dl::Ref<DeckLinkInputCallback> callback_;
    bool capturing_ = false;
    std::unique_ptr<PixelBufferPool> pool_;
    int poolWidth_ = 0;
    int poolHeight_ = 0;
    bool lastHasSignal_ = false;
    dl::FourCC currentMode_ = dl::kModeHD1080p25;
    dl::FourCC currentPixelFormat_ = dl::kPixel8BitYUV;
    std::atomic<bool> captureActive_{false};
    std::atomic<double> currentFPS_{25.0};

    // Output, under outputMutex_.
    mutable std::mutex outputMutex_;
    dl::Ref<dl::IDeckLinkOutput> output_;
    dl::Ref<dl::IDeckLinkMutableVideoFrame> outputFrame_;
    std::unique_ptr<UyvyOutputConverter> outputConverter_;
    dl::FourCC outputPixelFormat_ = 0;
    int outputWidth_ = 0;
    int outputHeight_ = 0;
    std::atomic<bool> outputActive_{false};
};

} // namespace kb
