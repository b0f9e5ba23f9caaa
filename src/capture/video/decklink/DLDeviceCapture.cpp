// A card's input: enabling it with format detection, every frame into a pooled BGRA
// picture stamped on the host clock, signal loss and recovery, and the restart on a
// format change.

#include "capture/video/decklink/DLDevice.h"

#include "capture/video/decklink/DeckLinkFrameDiagnostics.h"
#include "capture/video/decklink/DeckLinkInputCallback.h"
#include "capture/video/decklink/DeckLinkPictureConverter.h"
#include "capture/video/decklink/DeckLinkRuntime.h"
#include "platform/HostClock.h"
#include "platform/PixelBufferPool.h"

#include <cstring>

namespace kb {

namespace {

constexpr dl::TimeScale kMicroseconds = 1000000;

// The pixel format the detected flags ask for.
dl::FourCC pixelFormatFor(std::uint32_t detectedFlags)
{
    // Depth and colour model are judged separately: RGB 4:4:4 without the 10-bit flag gives 8-bit
    // BGRA, and 10-bit without the RGB flag gives 10-bit YUV.
    const bool tenBit = (detectedFlags & dl::kDetected10BitDepth) != 0;
    if (detectedFlags & dl::kDetectedRGB444)
        return tenBit ? dl::kPixel10BitRGB : dl::kPixel8BitBGRA;
    return tenBit ? dl::kPixel10BitYUV : dl::kPixel8BitYUV;
}

} // namespace

Error DLDevice::captureError(int code, const QString& message) const
{
    return Error{QString::fromLatin1(kErrorDomain), code, message};
}

std::optional<Error> DLDevice::startCapture()
{
    std::lock_guard lock(captureMutex_);
    if (capturing_)
        return std::nullopt;
    input_ = dl::query<dl::IDeckLinkInput>(deckLink_.get(), dl::kIIDInput);
    if (!input_) {
        // An outdated driver is checked first, so that the user is told to update rather than to
        // look at the card's setup.
        if (runtime_ && runtime_->driverIsOutdated())
            return captureError(kNoInterfaceCode,
                                QStringLiteral("%1: Desktop Video %2 is too old \u2013 update to at least %3 (%4)")
                                    .arg(displayName_, runtime_->driverVersionString(),
                                         QString::fromLatin1(DeckLinkRuntime::kMinimumVersionText),
                                         QString::fromLatin1(kDriverSupportURL)));
        return captureError(kNoInterfaceCode,
                            QStringLiteral("%1 has no input interface (is it set to output in Desktop Video Setup?)")
                                .arg(displayName_));
    }
    callback_ = dl::Ref<DeckLinkInputCallback>::adopt(new DeckLinkInputCallback(this));
    input_->SetCallback(callback_.get());

    // Reset before the streams start, since from then on the capture thread uses these fields
    // without the lock.
    currentFPS_.store(25.0);
    currentMode_ = dl::kModeHD1080p25;
    currentPixelFormat_ = dl::kPixel8BitYUV;
    // Starting from false means the first frame with a picture reports a signal, while a card that
    // starts without one reports nothing until that changes.
    lastHasSignal_ = false;

    // 1080p25 is only a starting point: with detection on, the driver reports the real format and
    // handleFormatChanged() switches to it.
    if (const dl::Result r = input_->EnableVideoInput(currentMode_, currentPixelFormat_, dl::kInputEnableFormatDetection);
        r != dl::kOK) {
        teardownCapture();
        return captureError(r, QStringLiteral("EnableVideoInput failed for %1 (%2)").arg(displayName_, resultHex(r)));
    }
    if (const dl::Result r = input_->StartStreams(); r != dl::kOK) {
        // The input was already enabled by now, so it has to be disabled again before the
        // interface is released.
        input_->DisableVideoInput();
        teardownCapture();
        return captureError(r, QStringLiteral("StartStreams failed for %1 (%2)").arg(displayName_, resultHex(r)));
    }
    // Set only when both steps have succeeded, so stopCapture() never stops streams that did not
    // start.
    capturing_ = true;
    captureActive_.store(true);
    return std::nullopt;
}

void DLDevice::stopCapture()
{
    std::lock_guard lock(captureMutex_);
    if (capturing_) {
        capturing_ = false;
        captureActive_.store(false);
        // Called with captureMutex_ held, so the frame handlers must never take that lock: a stop
        // waiting for a handler would then deadlock.
        input_->StopStreams();
        input_->DisableVideoInput();
    }
    teardownCapture();
}

void DLDevice::teardownCapture()
{
    // Both pointers are tested because this also runs after a failed start and on a repeated stop,
    // when either may be empty.
    if (input_)
        input_->SetCallback(nullptr);
    if (callback_)
        callback_->detach(); // waits for a frame still being handled
    // Released only after detach() has returned, because the frame and format handlers read input_
    // without the lock.
    input_.reset();
    callback_.reset();
}

bool DLDevice::ensurePool(int width, int height)
{
    // Only the size counts here: a change of rate alone keeps the pool and the buffer count it was
    // made with.
    if (pool_ && poolWidth_ == width && poolHeight_ == height)
        return true;
    pool_ = PixelBufferPool::create(width, height, PixelBufferPool::retainedBuffersFor(currentFPS_.load()));
    // A failed creation records size 0 with the null pool, and the next frame tries again.
    poolWidth_ = pool_ ? width : 0;
    poolHeight_ = pool_ ? height : 0;
    return pool_ != nullptr;
}

bool DLDevice::convertInto(dl::IDeckLinkVideoInputFrame& frame, PixelBuffer& target)
{
    const auto buffer = dl::query<dl::IDeckLinkVideoBuffer>(&frame, dl::kIIDVideoBuffer);
    if (!buffer || buffer->StartAccess(dl::kBufferAccessRead) != dl::kOK)
        return false;
    void* bytes = nullptr;
    const bool converted = buffer->GetBytes(&bytes) == dl::kOK
                           && DeckLinkPictureConverter::toBGRA(frame.GetPixelFormat(),
                                                               static_cast<const std::uint8_t*>(bytes),
                                                               frame.GetRowBytes(), int(frame.GetWidth()),
                                                               int(frame.GetHeight()), target);
    // Pairs with the successful StartAccess() and runs even when GetBytes() or the conversion
    // fails.
    buffer->EndAccess(dl::kBufferAccessRead);
    return converted;
}

void DLDevice::handleFrameArrived(dl::IDeckLinkVideoInputFrame& frame)
{
    auto& diagnostics = DeckLinkFrameDiagnostics::shared();
    // Comes before the signal check, so frames without an input signal are logged too; the host
    // time is passed in microseconds.
    if (diagnostics.isOpen())
        diagnostics.writeFrame(displayName_, frame, HostClock::now() * 1e6);

    // Frames keep arriving without a signal, and this flag on them is how its loss is noticed.
    const bool hasSignal = (frame.GetFlags() & dl::kFrameHasNoInputSource) == 0;
    if (hasSignal != lastHasSignal_) {
        lastHasSignal_ = hasSignal;
        if (DLDeviceDelegate* delegate = delegate_.load())
            delegate->deviceSignalDidChange(*this, hasSignal);
    }
    if (!hasSignal)
        return;

    const int width = int(frame.GetWidth());
    const int height = int(frame.GetHeight());
    if (!PixelBuffer::isValidSize(width, height) || !ensurePool(width, height))
        return;
    WritablePixelBuffer picture = pool_->acquire();
    if (!picture)
        return;

    // The card's clock says how long ago the frame was captured; the host clock now,
    // less that, is when.
    double hostSeconds = HostClock::now();
    // Both card times are read in microseconds, so they can be subtracted: a frame stamped 5000000
    // with the card's clock at 5040000 is 0.04 s old. If a reading fails or the clock is behind
    // the frame, the host time of arrival stands. All this happens before the conversion, so the
    // time that takes does not shift the stamp.
    dl::TimeValue frameTime = 0, frameDuration = 0, hardwareNow = 0, timeInFrame = 0, ticksPerFrame = 0;
    if (input_ && frame.GetHardwareReferenceTimestamp(kMicroseconds, &frameTime, &frameDuration) == dl::kOK
        && input_->GetHardwareReferenceClock(kMicroseconds, &hardwareNow, &timeInFrame, &ticksPerFrame) == dl::kOK
        && hardwareNow >= frameTime)
        hostSeconds -= double(hardwareNow - frameTime) / double(kMicroseconds);

    if (!convertInto(frame, *picture))
        return;
    // The first line of some signals carries data, not picture: it shows the second's.
    if (picture->height() >= 2)
        std::memcpy(picture->row(0), picture->row(1), picture->bytesPerRow());

    // The buffer is handed over as a read-only reference, so every change to its pixels has to be
    // made above.
    if (DLDeviceDelegate* delegate = delegate_.load())
        delegate->deviceDidReceiveFrame(*this, PixelBufferRef(std::move(picture)), hostSeconds);
}

void DLDevice::handleFormatChanged(std::uint32_t events, dl::IDeckLinkDisplayMode& mode, std::uint32_t detectedFlags)
{
    const dl::FourCC code = mode.GetDisplayMode();
    const dl::FourCC pixelFormat = pixelFormatFor(detectedFlags);
    auto& diagnostics = DeckLinkFrameDiagnostics::shared();
    if (diagnostics.isOpen())
        diagnostics.writeFormatChange(mode, events, detectedFlags, currentPixelFormat_, pixelFormat);
    if (!input_)
        return;

    double fps = 0.0;
    dl::TimeValue duration = 0;
    dl::TimeScale scale = 0;
    // The rate is ticks per second over ticks per frame: 30000 / 1001 is about 29.97. When it
    // cannot be read, currentFPS_ keeps its old value and the delegate is told 0.
    if (mode.GetFrameRate(&duration, &scale) == dl::kOK && duration > 0) {
        fps = double(scale) / double(duration);
        currentFPS_.store(fps);
    }
    // A repeated report of the current format must not restart the streams; the rate has already
    // been stored by then.
    if (code == currentMode_ && pixelFormat == currentPixelFormat_)
        return;
    currentMode_ = code;
    currentPixelFormat_ = pixelFormat;
    // A card that cannot take the new format delivers nothing; the source then shows its
    // placeholder, so the results are not looked at.
    input_->PauseStreams();
    // The format is switched while the streams are paused, and the flush drops frames still queued
    // in the old one before they run again.
    input_->EnableVideoInput(code, pixelFormat, dl::kInputEnableFormatDetection);
    input_->FlushStreams();
    input_->StartStreams();

    // The pool is not touched here; ensurePool() replaces it when the first frame of another size
    // arrives.
    if (DLDeviceDelegate* delegate = delegate_.load())
        delegate->deviceFormatDidChange(*this, int(mode.GetWidth()), int(mode.GetHeight()), fps);
}

} // namespace kb
