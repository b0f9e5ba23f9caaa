#pragma once

#include "ui/kit/UiServices.h"

#include <QMainWindow>
#include <QMetaObject>

class QAction;

namespace kb {

class AppState;
class ApplicationMenus;
class MainView;
class PresetsMenu;
class QuitGuard;
class StudioMenus;

// The studio's main window: id "main", titled "Kestrelbloom", never smaller than
// 1280 × 760, showing the studio (MainView) under the menu bar: Kestrelbloom, Presets,
// Switcher, Recording, Markers, Multiview and Help. The menu's Quit and closing the window
// both go through the quit guard.
//
// The first time it is shown it emits firstShown(), where the shell sets up the state
// and starts the launch automation; later shows (after un-minimising) emit nothing.
//
// When no field inside holds the keyboard, the window itself does, so that the menus'
// bare keys work whenever it is active again and never type into a text field.
//
// Main thread only. The state, the guard and the services must outlive the window.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 1280;
    static constexpr int kMinimumHeight = 760;

    MainWindow(AppState& state, QuitGuard& guard, UiServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    QAction& quitAction() const;
    // "Settings…" (Ctrl+,) and the session browser's settings button: emit
    // settingsRequested().
    QAction& settingsAction() const;
    MainView& mainView() const { return *view_; }
    ApplicationMenus& applicationMenus() const { return *applicationMenus_; }
    PresetsMenu& presetsMenu() const { return *presetsMenu_; }
    StudioMenus& studioMenus() const { return *studioMenus_; }

signals:
    void firstShown();
    void settingsRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    AppState& state_;
    QuitGuard& guard_;
    ApplicationMenus* applicationMenus_ = nullptr;
    PresetsMenu* presetsMenu_ = nullptr;
    StudioMenus* studioMenus_ = nullptr;
    MainView* view_ = nullptr;
    bool shown_ = false;
    QMetaObject::Connection focusKeeper_;
};

} // namespace kb
