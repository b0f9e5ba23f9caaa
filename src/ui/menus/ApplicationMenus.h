#pragma once

#include "ui/kit/UiServices.h"

#include <QObject>

class QAction;
class QMenuBar;

namespace kb {

class AppState;

// The menus around the studio's own: the application menu "Kestrelbloom" (About, "Check
// for Updates…", "Settings…" on Ctrl+, and Quit on Ctrl+Q) and "Help" ("Kestrelbloom
// Guide" in the interface language, "Setup Assistant…"). Settings and Quit only emit;
// the window decides what they do. Both shortcuts work in every window.
//
// "Check for Updates…" follows AppUpdater::controller() (made here, if it was not yet):
// disabled while the updater cannot check (no feed, or a check running).
//
// Main thread only. The state, the services and the menu bar must outlive this object.
class ApplicationMenus final : public QObject {
    Q_OBJECT
public:
    ApplicationMenus(AppState& state, UiServices services, QObject* parent = nullptr);

    // Adds the application menu; call it first, so it leads the bar.
    void addApplicationMenu(QMenuBar& bar);
    // Adds the Help menu; call it last.
    void addHelpMenu(QMenuBar& bar);

    QAction& aboutAction() const { return *about_; }
    QAction& checkForUpdatesAction() const { return *checkForUpdates_; }
    QAction& settingsAction() const { return *settings_; }
    QAction& quitAction() const { return *quit_; }
    QAction& guideAction() const { return *guide_; }
    QAction& setupAssistantAction() const { return *assistant_; }

signals:
    void settingsRequested();
    void quitRequested();

private:
    void showAbout();

    AppState& state_;
    UiServices services_;
    QAction* about_ = nullptr;
    QAction* checkForUpdates_ = nullptr;
    QAction* settings_ = nullptr;
    QAction* quit_ = nullptr;
    QAction* guide_ = nullptr;
    QAction* assistant_ = nullptr;
};

} // namespace kb
