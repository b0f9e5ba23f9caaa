#pragma once

#include "capture/video/VideoSource.h"
#include "capture/video/decklink/DLDevice.h"

#include <memory>

namespace kb {

// A DeckLink card's input as a picture source, named after the card.
//
// The source is the card's delegate from its creation to its destruction, so one card
// feeds at most one source. Pictures, signal changes and format changes come on the
// driver's capture thread and are passed on there; a format change is only logged, the
// size and rate shown come from the pictures themselves.
class DeckLinkSource final : public VideoSource, private DLDeviceDelegate {
public:
    static constexpr const char* kErrorDomain = DLDevice::kErrorDomain;

    explicit DeckLinkSource(std::shared_ptr<DLDevice> device);
    ~DeckLinkSource() override;

    QString displayName() const override { return device_->displayName(); }
    VideoSourceKind kind() const override { return VideoSourceKind::deckLink; }
    // The card's input rate once capture has started.
    std::optional<double> nominalFPS() const override;

    // Starts the card's capture, reporting noSignal before its streams start, so the first
    // picture with signal reports active. While the card captures it succeeds at once and
    // reports nothing.
    std::optional<Error> start() override;
    void stop() override;

    const std::shared_ptr<DLDevice>& device() const { return device_; }

private:
    void deviceDidReceiveFrame(DLDevice& device, const PixelBufferRef& picture, double hostSeconds) override;
    void deviceSignalDidChange(DLDevice& device, bool hasSignal) override;
    void deviceFormatDidChange(DLDevice& device, int width, int height, double fps) override;

    const std::shared_ptr<DLDevice> device_;
};

} // namespace kb
