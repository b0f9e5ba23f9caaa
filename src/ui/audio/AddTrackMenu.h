#pragma once

class QMenu;
class QToolButton;
class QWidget;

namespace kb {

class AppState;

// The "Add Track" menu of the marker bar and of the timeline's empty state: "Mono Track",
// "Stereo Track", a separator, "Soundboard Track". The soundboard item is off while a
// soundboard track exists (there is at most one); choosing it adds the track and opens
// its sound list. The menu button is off while a recording runs.
//
// Main thread only; the state must outlive what is made here.
namespace AddTrackMenu {

enum class Look { symbols, plainText };

// The menu, owned by `parent`; with `Look::symbols` each item carries its symbol
// ("waveform", "waveform.badge.plus", "square.grid.3x2.fill").
QMenu* make(AppState& state, Look look, QWidget* parent);
// A small bordered button showing "Add Track" (with the "plus" symbol for
// `Look::symbols`) that opens the menu, enabled only while no recording runs.
QToolButton* makeButton(AppState& state, Look look, QWidget* parent);

} // namespace AddTrackMenu
} // namespace kb
