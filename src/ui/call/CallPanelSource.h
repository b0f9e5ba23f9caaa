#pragma once

#include "ui/call/CallPanelView.h"

namespace kb {

class AppState;
class CallClient;

// The call panel's reading of the application's own call: the state's call client (its
// state, code, link, error and balance, and, for a CallClient, its other minute figures,
// duration, peak and guests), the studio's status message, and the minute counts the state
// cached where the call knows none. "End call" is the state's stopCall(), removing a guest
// the client's kickGuest(), and the balance is refreshed through the state.
//
// The state must outlive the source. Main thread.
CallPanelView::Source callPanelSource(AppState& state);

// The snapshot of callPanelSource() now.
CallPanelSnapshot callPanelSnapshot(const AppState& state);

} // namespace kb
