#pragma once

#include "capture/video/decklink/DeckLinkAPI.h"

#include <atomic>
#include <mutex>

namespace kb {

class DLDevice;

// The input callback installed on a card's input: hands frames and format changes to its
// device, on the driver's capture thread. It holds the device without owning it;
// detach() (under the same lock the calls run under) makes late calls find nothing, and
// waits for a call under way to finish. Answers every QueryInterface with kNoInterface.
class DeckLinkInputCallback final : public dl::IDeckLinkInputCallback {
public:
    explicit DeckLinkInputCallback(DLDevice* device) : device_(device) {}

    void detach();

    dl::Result QueryInterface(dl::InterfaceID iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    dl::Result VideoInputFormatChanged(std::uint32_t events, dl::IDeckLinkDisplayMode* mode,
                                       std::uint32_t detectedFlags) override;
    dl::Result VideoInputFrameArrived(dl::IDeckLinkVideoInputFrame* frame, dl::IDeckLinkAudioInputPacket* audio) override;

private:
    ~DeckLinkInputCallback() = default;

    std::atomic<std::uint32_t> references_{1};
    std::mutex mutex_;
    DLDevice* device_;
};

} // namespace kb
