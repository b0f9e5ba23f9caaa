#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace kb {

class AppState;
class QuitConfirmation;

// The one controller every quit passes: the menu's Quit, closing the main window, the
// quit signals (SIGTERM, SIGINT, SIGQUIT, SIGHUP), and the launch checks. A running
// recording is never cut off: an operator's quit asks first ("Still recording!"); on
// confirmation, and without asking for a signal (unattended runs must not hang on an
// alert), the recorder is stopped and the application quits only once every file is
// closed and the session finalised. A quit while an earlier stop is still closing its
// files waits for it the same way. Once the state is known every quit ends the call
// first (AppState::endCallForQuit(): its room is closed at the service, a few seconds at
// most) and then runs AppState::shutdown() exactly once before the end; before that (the
// main window never shown) a quit ends at once without either.
//
// Main thread only. The state is held weakly.
class QuitGuard final : public QObject {
    Q_OBJECT
public:
    // What the caller does with its own quit request.
    enum class Reply {
        terminateNow,   // the application ends now
        cancel,         // the quit was refused; everything goes on
        terminateLater, // the application ends once the recorder has closed its files
                        // and the call has closed its room
    };
    enum class Trigger { menu, windowClose, automation, signal };

    static constexpr const char* kAlertMessage = "Still recording!";
    static constexpr const char* kAlertInformativeText =
        "Stop the recording and quit? All files are closed properly first.";
    static constexpr const char* kCancelButton = "Cancel";
    static constexpr const char* kStopAndQuitButton = "Stop Recording and Quit";

    // `terminate` ends the application's event loop; it is called once, when the guard
    // lets the quit through. `confirmation` must outlive the guard.
    QuitGuard(QuitConfirmation& confirmation, std::function<void()> terminate, QObject* parent = nullptr);
    ~QuitGuard() override;

    // Set by the main window once it has shown and set up the state.
    void setAppState(AppState* state);
    AppState* appState() const;

    Reply requestQuit(Trigger trigger);

    // A quit has been let through: the application is ending (now, or after the recorder
    // and the call).
    bool isEnding() const { return phase_ != Phase::running && phase_ != Phase::asking; }

signals:
    // The quit has been let through; emitted once, before the recorder is waited for.
    void quitStarted();

private:
    enum class Phase { running, asking, waitingForFiles, closingCall, ended };

    void stopRecordingAndQuit(AppState& state);
    // Ends the call, shuts the state down and ends the application.
    void finish();
    void end();

    QuitConfirmation& confirmation_;
    const std::function<void()> terminate_;
    QPointer<AppState> state_;
    Phase phase_ = Phase::running;
};

} // namespace kb
