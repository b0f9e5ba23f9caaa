#pragma once

#include "capture/video/VideoSource.h"
#include "capture/video/decklink/DLDevice.h"

#include <memory>

namespace kb {

// A DeckLink card's input as a picture source, named after the card.
//
// This build has no DeckLink driver bridge, so start() always fails with a message that
// says so; the source then shows its error like any source that cannot start. The capture
// path replaces start() and stop() when the bridge exists.
class DeckLinkSource final : public VideoSource {
public:
    static constexpr const char* kErrorDomain = "DeckLink";

    explicit DeckLinkSource(std::shared_ptr<DLDevice> device);

    QString displayName() const override { return device_->displayName(); }
    VideoSourceKind kind() const override { return VideoSourceKind::deckLink; }
    std::optional<double> nominalFPS() const override { return std::nullopt; }

    std::optional<Error> start() override;
    void stop() override {}

    const std::shared_ptr<DLDevice>& device() const { return device_; }

private:
    const std::shared_ptr<DLDevice> device_;
};

} // namespace kb
