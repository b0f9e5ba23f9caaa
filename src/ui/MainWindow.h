#pragma once

#include <QMainWindow>

class QAction;
class QLabel;

namespace kb {

class AppState;
class QuitGuard;

// The studio's main window: id "main", titled "Kestrelbloom", never smaller than
// 1280 × 760. Its content is a plain placeholder with the studio's state in one line;
// the studio views replace it. The File menu's Quit and closing the window both go
// through the quit guard.
//
// The first time it is shown it emits firstShown(), where the shell sets up the state
// and starts the launch automation; later shows (after un-minimising) emit nothing.
//
// Main thread only. The state and the guard must outlive the window.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 1280;
    static constexpr int kMinimumHeight = 760;

    MainWindow(AppState& state, QuitGuard& guard, QWidget* parent = nullptr);
    ~MainWindow() override;

    QAction& quitAction() const { return *quitAction_; }
    // "Settings…" (Ctrl+,): emits settingsRequested().
    QAction& settingsAction() const { return *settingsAction_; }
    // The placeholder's line about the studio ("2 sources · Recording"), followed by the
    // recorder's last error when it has one.
    QString statusText() const;

signals:
    void firstShown();
    void settingsRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void updateStatus();

    AppState& state_;
    QuitGuard& guard_;
    QAction* quitAction_ = nullptr;
    QAction* settingsAction_ = nullptr;
    QLabel* status_ = nullptr;
    bool shown_ = false;
};

} // namespace kb
