/*
 * Passes the driver's format changes and frames on to the device under one mutex, which detach()
 * also takes to clear the pointer. Once detach() returns, the device can go away while the driver
 * still holds references here.
 */
#include "capture/video/decklink/DeckLinkInputCallback.h"

#include "capture/video/decklink/DLDevice.h"

namespace kb {

void DeckLinkInputCallback::detach()
{
    // The mutex is not recursive, so a device handler must not call detach() from inside a
    // callback.
    std::lock_guard lock(mutex_);
    device_ = nullptr;
}

dl::Result DeckLinkInputCallback::QueryInterface(dl::InterfaceID, void** object)
{
    if (object)
        *object = nullptr;
    return dl::kNoInterface;
}

std::uint32_t DeckLinkInputCallback::AddRef()
{
    return references_.fetch_add(1) + 1;
}

std::uint32_t DeckLinkInputCallback::Release()
{
    // fetch_sub returns the count before the decrement: a last reference gives 1 - 1 = 0.
    const std::uint32_t left = references_.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}

dl::Result DeckLinkInputCallback::VideoInputFormatChanged(std::uint32_t events, dl::IDeckLinkDisplayMode* mode,
                                                          std::uint32_t detectedFlags)
{
    std::lock_guard lock(mutex_);
    if (device_ && mode)
        device_->handleFormatChanged(events, *mode, detectedFlags);
    return dl::kOK;
}

dl::Result DeckLinkInputCallback::VideoInputFrameArrived(dl::IDeckLinkVideoInputFrame* frame,
                                                         dl::IDeckLinkAudioInputPacket*)
{
    std::lock_guard lock(mutex_);
    if (device_ && frame)
        device_->handleFrameArrived(*frame);
    return dl::kOK;
}

} // namespace kb
