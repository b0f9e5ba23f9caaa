/*
 * Connects a card to the VideoSource interface: start and stop go down to the device, and its
 * delegate calls come back as frames and signal states. The device is shared and may outlive this
 * source, so the destructor has to clear the raw delegate pointer.
 */
#include "capture/video/decklink/DeckLinkSource.h"

#include "log/Log.h"

namespace kb {

DeckLinkSource::DeckLinkSource(std::shared_ptr<DLDevice> device)
    : device_(std::move(device))
{
    device_->setDelegate(this);
}

DeckLinkSource::~DeckLinkSource()
{
    // Capture stops first, while the delegate is still in place.
    device_->stopCapture();
    device_->setDelegate(nullptr);
}

std::optional<double> DeckLinkSource::nominalFPS() const
{
    const double fps = device_->currentFPS();
    return fps > 0 ? std::optional(fps) : std::nullopt;
}

std::optional<Error> DeckLinkSource::start()
{
    // Without this return, a second start() would report noSignal over a running picture.
    if (device_->captureActive())
        return std::nullopt;
    // Reported before the streams start, so it can never overtake the capture thread's
    // report of the first picture.
    reportSignalState(VideoSignalState::noSignal());
    return device_->startCapture();
}

void DeckLinkSource::stop()
{
    device_->stopCapture();
}

void DeckLinkSource::deviceDidReceiveFrame(DLDevice&, const PixelBufferRef& picture, double hostSeconds)
{
    deliverFrame(VideoFrame{picture, hostSeconds});
}

void DeckLinkSource::deviceSignalDidChange(DLDevice&, bool hasSignal)
{
    // Passed on directly, on the thread the device calls from.
    reportSignalState(hasSignal ? VideoSignalState::active() : VideoSignalState::noSignal());
}

void DeckLinkSource::deviceFormatDidChange(DLDevice& device, int width, int height, double fps)
{
    qCInfo(Log::video, "DeckLink %s: format ændret til %dx%d @ %.*f fps", qUtf8Printable(device.displayName()), width,
           height, 2, fps);
}

} // namespace kb
