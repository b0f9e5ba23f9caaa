#pragma once

#include "app/output/VideoOutputController.h"
#include "ui/kit/CaptionButton.h"

#include <functional>
#include <optional>

class QMenu;

namespace kb {

class AppState;

// The "Output" pull-down of the switcher toolbar: for each extra display, the NDI output
// and each DeckLink card that can play out, whether it shows nothing, the program or one
// source. The button shows "tv.fill" in red while any output is live (the controller's
// three activity flags), "tv" in the primary text colour otherwise.
//
// The menu is built afresh each time it opens, from what the controller, the NDI finder
// and the source list say then:
//
//   "No extra displays connected"       (disabled; only without an extra display)
//   <display> ▸                          one per extra display, its name as it is
//   "NDI output" ▸                       while the NDI runtime is usable
//   "<card> (SDI)" ▸                     one per card that can play out, or, while the
//   "<card> (SDI) – in use as input"     card captures, this disabled row instead
//
// Every submenu: "Off", "Program", a separator, then the sources by their current names.
// The entry of the output's current choice carries the "checkmark" symbol (and the
// action's "symbol" property names it); a choice that names a source no longer listed
// checks nothing. A click hands the entry's choice to assign(), assignNDI() or
// assignDeckLink(). Display, card and source names are outside text: never mnemonics or
// markup.
//
// Main thread only. The state and the controller must outlive the button.
class VideoOutputMenu final : public CaptionButton {
    Q_OBJECT
public:
    using Choice = std::optional<VideoOutputController::Selection>;

    // Over the state's own output controller.
    explicit VideoOutputMenu(AppState& state, QWidget* parent = nullptr);
    // Over `outputs` in its place (tests stand in for displays, cards and live outputs).
    VideoOutputMenu(AppState& state, VideoOutputController& outputs, QWidget* parent = nullptr);

    static QString helpText();

    QMenu& outputMenu() const { return *menu_; }
    // Whether the face says that an output is live.
    bool showsActive() const;
    // Fills the menu now, as opening it does.
    void rebuildMenu();

private:
    void refreshFace();
    // The choice list of one output's submenu; `assign` stores a clicked entry's choice.
    void addChoices(QMenu& submenu, const Choice& current, const std::function<void(const Choice&)>& assign);

    AppState& state_;
    VideoOutputController& outputs_;
    QMenu* menu_ = nullptr;
};

} // namespace kb
