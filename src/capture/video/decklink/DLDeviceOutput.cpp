// A card's output: opening it in the mode that fits the picture size and rate, and
// showing BGRA pictures on one reused output frame, converted to '2vuy' for a card that
// does not take BGRA.

#include "capture/video/decklink/DLDevice.h"

#include "capture/video/decklink/DeckLinkOutputMode.h"
#include "capture/video/decklink/UyvyOutputConverter.h"

#include <algorithm>
#include <cstring>

namespace kb {

// Takes the lock for openOutput() and closeOutput(), which do not lock themselves. While output is
// running, a further call reports success and keeps the current size and mode, whatever it asks
// for. openOutput() may return halfway through, since closeOutput() then undoes whatever was set
// up.
std::optional<Error> DLDevice::startOutput(int width, int height, double fps)
{
    std::lock_guard lock(outputMutex_);
    if (outputActive_.load())
        return std::nullopt;
    auto error = openOutput(width, height, fps);
    if (error)
        closeOutput();
    return error;
}

std::optional<Error> DLDevice::openOutput(int width, int height, double fps)
{
    const QString domain = QString::fromLatin1(kErrorDomain);
    output_ = dl::query<dl::IDeckLinkOutput>(deckLink_.get(), dl::kIIDOutput);
    if (!output_)
        return Error{domain, kNoOutputCode, QStringLiteral("%1 has no output interface").arg(displayName_)};

    const auto mode = DeckLinkOutputMode::choose(DeckLinkOutputMode::offered(*output_), width, height, fps);
    if (!mode)
        return Error{domain, kNoOutputModeCode,
                     QStringLiteral("%1 has no output mode matching %2\u00d7%3").arg(displayName_).arg(width).arg(height)};

    bool takesBGRA = false;
    dl::FourCC actualMode = 0;
    // A failed query counts as no BGRA support, whatever it left in takesBGRA, and leads to the
    // converter path.
    if (output_->DoesSupportVideoMode(0, *mode, dl::kPixel8BitBGRA, 0, 0, &actualMode, &takesBGRA) != dl::kOK)
        takesBGRA = false;
    outputPixelFormat_ = takesBGRA ? dl::kPixel8BitBGRA : dl::kPixel8BitYUV;
    if (!takesBGRA)
        outputConverter_ = std::make_unique<UyvyOutputConverter>();

    if (const dl::Result r = output_->EnableVideoOutput(*mode, 0); r != dl::kOK)
        return Error{domain, r, QStringLiteral("EnableVideoOutput failed for %1 (%2)").arg(displayName_, resultHex(r))};

    long rowBytes = 0;
    // If the query fails, 0 is passed on to CreateVideoFrame(). displayFrame() asks the finished
    // frame for its row length and does not rely on this value.
    if (output_->RowBytesForPixelFormat(outputPixelFormat_, width, &rowBytes) != dl::kOK)
        rowBytes = 0;
    const dl::Result r = output_->CreateVideoFrame(width, height, rowBytes, outputPixelFormat_, 0, outputFrame_.put());
    if (r != dl::kOK || !outputFrame_)
        return Error{domain, r, QStringLiteral("CreateVideoFrame failed for %1").arg(displayName_)};

    outputWidth_ = width;
    outputHeight_ = height;
    // Set last, so the flag does not stand for an output that is only half open.
    outputActive_.store(true);
    return std::nullopt;
}

void DLDevice::stopOutput()
{
    std::lock_guard lock(outputMutex_);
    closeOutput();
}

// Expects outputMutex_ to be held. It copes with any stage of opening, because members not yet set
// are null, and output is disabled before the frame and the interface are let go.
void DLDevice::closeOutput()
{
    outputActive_.store(false);
    if (output_)
        output_->DisableVideoOutput();
    outputFrame_.reset();
    outputConverter_.reset();
    output_.reset();
    outputPixelFormat_ = 0;
}

dl::FourCC DLDevice::outputPixelFormat() const
{
    std::lock_guard lock(outputMutex_);
    return outputPixelFormat_;
}

// Holds the lock until the picture is shown, so stopOutput() on another thread cannot release the
// frame in mid-copy. Pictures are not scaled: one whose size differs from that given to
// startOutput() is dropped.
void DLDevice::displayFrame(const PixelBuffer& picture)
{
    std::lock_guard lock(outputMutex_);
    if (!outputActive_.load() || !output_ || !outputFrame_)
        return;
    if (picture.width() != outputWidth_ || picture.height() != outputHeight_)
        return;
    const auto buffer = dl::query<dl::IDeckLinkVideoBuffer>(outputFrame_.get(), dl::kIIDVideoBuffer);
    if (!buffer)
        return;

    bool filled = false;
    if (buffer->StartAccess(dl::kBufferAccessWrite) == dl::kOK) {
        void* bytes = nullptr;
        if (buffer->GetBytes(&bytes) == dl::kOK && bytes) {
            auto* target = static_cast<std::uint8_t*>(bytes);
            const long rowBytes = outputFrame_->GetRowBytes();
            if (outputPixelFormat_ == dl::kPixel8BitBGRA) {
                // The two row lengths can differ through padding, so the shorter one limits the
                // copy: a picture row of 7744 bytes and a frame row of 7680 give 7680. A negative
                // frame row length becomes 0 first, as the cast would otherwise turn it into a
                // huge count.
                const std::size_t copied = std::min(picture.bytesPerRow(), std::size_t(std::max(rowBytes, 0L)));
                for (int y = 0; y < outputHeight_; ++y)
                    std::memcpy(target + long(y) * rowBytes, picture.row(y), copied);
                filled = true;
            } else {
                filled = outputConverter_ && outputConverter_->convert(picture, target, rowBytes);
            }
        }
        // Pairs with the successful StartAccess() even if no bytes were had, and comes before the
        // frame is displayed.
        buffer->EndAccess(dl::kBufferAccessWrite);
    }
    // A BGRA copy that failed shows the previous picture again; a failed conversion
    // shows nothing.
    if (filled || outputPixelFormat_ == dl::kPixel8BitBGRA)
        output_->DisplayVideoFrameSync(outputFrame_.get());
}

} // namespace kb
