#pragma once

#include "ui/kit/CaptionButton.h"

#include <QMetaObject>

namespace kb {

class AppState;

// The "Call" button of the switcher toolbar: "phone.fill" in red while the state's call
// client is active (connecting, live or reconnecting), "phone" in the primary text colour
// otherwise, also while there is no client. It follows the client the state holds, from
// one call to the next. A click emits panelRequested(); whoever places the button (the
// main window) shows the call manager panel.
//
// Main thread only. The state must outlive the button.
class CallButton final : public CaptionButton {
    Q_OBJECT
public:
    explicit CallButton(AppState& state, QWidget* parent = nullptr);

    static QString helpText();
    // Whether the face says that a call is active.
    bool showsActive() const;

signals:
    void panelRequested();

private:
    void followClient();
    void refreshFace();

    AppState& state_;
    QMetaObject::Connection clientConnection_;
};

} // namespace kb
