#pragma once

#include "ui/kit/UiServices.h"

#include <QPointer>
#include <QToolButton>

class QMenu;

namespace kb {

class AppState;
class InviteGuestSheet;

// The "Add Source" pull-down of the switcher toolbar and of the empty source grid: a
// borderless button ("plus" and the caption), disabled while the recorder records. Its
// menu is built afresh each time it opens, from what the state offers then:
//
//   "DeckLink Inputs"  the cards not yet used by a source
//   "NDI Sources"      the NDI names found and not yet received
//   "Cameras"          the cameras not yet used by a source
//   "Test Pattern" ▸   the seven formats (TestPatternFormat)
//   "Remote Guest"     while remote guests are on: during an active call "Show guest
//                      link…", "Copy guest link" (once the link is known) and "Call room
//                      open (code …)"; otherwise "Invite remote guest…"
//
// A section with nothing to offer is left out. Device and source names are shown as they
// are (an "&" is no mnemonic). The invitation opens as a window-modal sheet (open(), never
// blocking); the link is copied through the clipboard seam.
//
// Main thread only. The state and the services must outlive the button.
class AddVideoSourceMenu final : public QToolButton {
    Q_OBJECT
public:
    AddVideoSourceMenu(AppState& state, UiServices services, QWidget* parent = nullptr);
    ~AddVideoSourceMenu() override;

    static QString helpText();

    QMenu& sourceMenu() const { return *menu_; }
    // Fills the menu from the state now, as opening it does.
    void rebuildMenu();
    // Shows the invitation sheet (or raises the one shown).
    void showInvite();
    InviteGuestSheet* inviteSheet() const;

private:
    void addDeviceSections();
    void addRemoteGuestSection();

    AppState& state_;
    UiServices services_;
    QMenu* menu_ = nullptr;
    QMenu* patterns_ = nullptr;
    QPointer<InviteGuestSheet> sheet_;
};

} // namespace kb
