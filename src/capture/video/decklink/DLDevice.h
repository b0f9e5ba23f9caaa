#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

namespace kb {

// One DeckLink card as the device manager lists it. The identity part only: display name
// and persistent id, the key under which the chosen inputs and the output selections are
// remembered across launches (0 when the card reports none). A card that leaves and comes
// back is a new object; compare objects for "the same card now", persistent ids for "the
// same card as last time".
//
// Capture and playback through the driver are not part of this build: the driver bridge
// that fills in a card's capture and output side is still to come. Any thread; immutable
// but for the capture flag.
class DLDevice {
public:
    DLDevice(QString displayName, std::int64_t persistentID)
        : displayName_(std::move(displayName)), persistentID_(persistentID) {}
    DLDevice(const DLDevice&) = delete;
    DLDevice& operator=(const DLDevice&) = delete;

    const QString& displayName() const { return displayName_; }
    std::int64_t persistentID() const { return persistentID_; }

    // Whether the card captures as an input right now; a capturing card cannot play out.
    // Set by the capture path when it starts and stops the card's input (never in this
    // build); read by the outputs and the control API on the main thread.
    bool captureActive() const { return captureActive_.load(); }
    void setCaptureActive(bool active) { captureActive_.store(active); }

private:
    const QString displayName_;
    const std::int64_t persistentID_;
    std::atomic<bool> captureActive_{false};
};

} // namespace kb
