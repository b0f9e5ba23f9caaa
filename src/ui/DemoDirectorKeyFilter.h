#pragma once

#include <QObject>
#include <QPointer>

namespace kb {

class AppState;

// The application-wide key monitor of the demo director: every key press goes to
// AppState::handleDemoDirectorKey(), and the director's shortcut (Ctrl+Alt+Meta+D) is
// swallowed so no field or menu sees it. Other keys pass untouched.
//
// Install it on the application object. Holds the state weakly: once the state is gone
// every key passes. Main thread only.
class DemoDirectorKeyFilter final : public QObject {
    Q_OBJECT
public:
    explicit DemoDirectorKeyFilter(AppState& state, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<AppState> state_;
};

} // namespace kb
