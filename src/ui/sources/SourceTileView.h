#pragma once

#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <array>
#include <cstddef>
#include <memory>

class QLabel;
class QMenu;

namespace kb {

class AppState;
class FrameView;
class GuestMuteBadges;
class ManagedVideoSource;
class SourceArmButton;
class TextBadge;
class UiPrompts;

// One source in the source grid: its live picture (25 frames per second, rounded 6,
// framed inside the edge: red 3 pixels while on program, otherwise gray at 40 %, 1
// pixel), the signal format in the picture's lower-right corner while the source has a
// format and an active signal, a remote guest's camera and microphone badges in its
// upper-left corner while the call's roster says the guest turned them off, and under it
// the caption row: the number badge (red on program, else gray), the name on one line,
// "ON AIR" while on program, and the arm toggle.
//
// A left press anywhere on the tile cuts to the source (also while recording); the arm
// toggle takes its own presses. The context menu moves, renames, reloads and removes the
// source; all of its items are disabled while recording, and the moves at the ends of
// the list. Renaming asks for the name through the prompts (window-modal, never blocking):
// "Save" renames, "Use Device Name" (like a blank name) restores the device's own.
//
// The guest badges follow the state's call client as it comes and goes and its roster
// as it changes.
//
// Main thread only. The state and the prompts must outlive the tile.
class SourceTileView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPreviewFPS = 25;
    static constexpr int kCornerRadius = 6;
    static constexpr int kOnAirBorderWidth = 3;
    static constexpr double kIdleBorderOpacity = 0.4;
    static constexpr int kSpacing = 4;
    static constexpr int kCaptionHeight = 30;
    static constexpr int kCaptionPadding = 2;
    static constexpr int kCaptionSpacing = 6;
    static constexpr int kFormatInset = 5;
    static constexpr int kGuestBadgeInset = 5;

    SourceTileView(AppState& state, std::shared_ptr<ManagedVideoSource> source, int shortcutNumber,
                   UiPrompts& prompts, QWidget* parent = nullptr);
    ~SourceTileView() override;

    const std::shared_ptr<ManagedVideoSource>& source() const { return source_; }
    int shortcutNumber() const { return shortcutNumber_; }
    void setShortcutNumber(int number);

    bool isOnAir() const;
    bool isFormatBadgeShown() const;
    const GuestMuteBadges& guestBadges() const { return *guestBadges_; }
    // The grid turns the preview off while the tile lies outside the visible area: its
    // timer stops and it holds no picture.
    void setPreviewActive(bool active);
    bool isPreviewActive() const;
    const FrameView& preview() const { return *preview_; }
    SourceArmButton& armButton() const { return *arm_; }

    // The context menu as the tile shows it, built from the state now; the caller owns it.
    std::unique_ptr<QMenu> makeContextMenu();
    // Asks for a new name, as the menu's "Rename…" does.
    void beginRename();

    // The menu's texts for 1-based target numbers.
    static QString moveUpText(qint64 number);
    static QString moveDownText(qint64 number);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void refresh();
    void followCallClient();
    void layoutContent();
    struct ElidedName;
    ElidedName& elidedName(int width);

    AppState& state_;
    const std::shared_ptr<ManagedVideoSource> source_;
    int shortcutNumber_;
    UiPrompts& prompts_;
    FrameView* preview_ = nullptr;
    TextBadge* format_ = nullptr;
    GuestMuteBadges* guestBadges_ = nullptr;
    QMetaObject::Connection rosterConnection_;
    TextBadge* number_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* onAir_ = nullptr;
    SourceArmButton* arm_ = nullptr;
    // The name the caption was last laid out for.
    QString laidOutName_;
    // The name elided at the two widths it last had (with and without "ON AIR") and the
    // label's height for it, so that a cut lays the caption out again without shaping the
    // name afresh.
    struct ElidedName {
        QString name;
        int width = -1;
        QString text;
        int height = -1;
    };
    std::array<ElidedName, 2> elidedNames_;
    std::size_t nextElidedName_ = 0;
};

} // namespace kb
