#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>

namespace kb {

class AppState;
class ManagedVideoSource;

// What the room says of a remote guest's own microphone and camera: muted or turned off
// by the guest, not held by the operator.
struct GuestMute {
    bool mic = false;
    bool cam = false;
    bool operator==(const GuestMute&) const = default;
};

// The guest's state as its tile shows it: none unless `source` wraps a remote guest
// (CallGuest), the state has a call client, and the client's roster has a row of the
// guest's identity (the first such row counts).
std::optional<GuestMute> guestMuteOf(const AppState& state, const ManagedVideoSource& source);

// The row of red round badges over a guest's picture: "video.slash.fill" while the
// camera is off, then "mic.slash.fill" while the microphone is muted, 4 pixels apart.
// Each badge is its white symbol (12 pixels) padded 4 on every side on a red circle.
// Its size follows the badges shown; with none it is hidden. It takes no mouse presses,
// so a click on it reaches the tile.
//
// Main thread only.
class GuestMuteBadges final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSymbolSize = 12;
    static constexpr int kPadding = 4;
    static constexpr int kSpacing = 4;
    static constexpr int kBadgeSize = kSymbolSize + 2 * kPadding;

    explicit GuestMuteBadges(QWidget* parent = nullptr);

    // None, or mic and cam both false: no badge.
    void setMute(std::optional<GuestMute> mute);
    // The symbols shown, left to right.
    const QStringList& symbols() const { return symbols_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList symbols_;
};

} // namespace kb
