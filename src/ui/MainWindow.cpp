#include "ui/MainWindow.h"

#include "app/state/AppState.h"
#include "ui/MainView.h"
#include "ui/QuitGuard.h"
#include "ui/menus/ApplicationMenus.h"
#include "ui/menus/PresetsMenu.h"
#include "ui/menus/StudioMenus.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QShowEvent>

namespace kb {

MainWindow::MainWindow(AppState& state, QuitGuard& guard, UiServices services, QWidget* parent)
    : QMainWindow(parent)
    , state_(state)
    , guard_(guard)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Kestrelbloom"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    applicationMenus_ = new ApplicationMenus(state_, services, this);
    applicationMenus_->addApplicationMenu(*menuBar());
    connect(applicationMenus_, &ApplicationMenus::settingsRequested, this, &MainWindow::settingsRequested);
    connect(applicationMenus_, &ApplicationMenus::quitRequested, this,
            [this] { guard_.requestQuit(QuitGuard::Trigger::menu); });
    presetsMenu_ = new PresetsMenu(state_, services.prompts, *menuBar(), this);
    studioMenus_ = new StudioMenus(state_, *menuBar(), this);
    applicationMenus_->addHelpMenu(*menuBar());

    view_ = new MainView(state_, services, this);
    setCentralWidget(view_);
    connect(view_, &MainView::settingsRequested, this, &MainWindow::settingsRequested);

    // When a field inside lets go of the keyboard (Return, Escape, a click elsewhere, the
    // browser once it has appeared), the window itself holds it. Otherwise Qt hands the
    // keyboard to the first text field (the session name) each time the window becomes
    // active again (after the first-run assistant, a dialog, another application), and
    // the bare keys (1–4, M, V) would type there instead of switching.
    setFocusPolicy(Qt::ClickFocus);
    focusKeeper_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (!now && old && isAncestorOf(old) && !focusWidget())
            setFocus(Qt::OtherFocusReason);
    });
}

MainWindow::~MainWindow()
{
    // The children let go of the focus as they are destroyed after this.
    disconnect(focusKeeper_);
}

QAction& MainWindow::quitAction() const
{
    return applicationMenus_->quitAction();
}

QAction& MainWindow::settingsAction() const
{
    return applicationMenus_->settingsAction();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    emit firstShown();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The window stays while the quit is refused or waits for the recorder.
    if (guard_.requestQuit(QuitGuard::Trigger::windowClose) == QuitGuard::Reply::terminateNow)
        event->accept();
    else
        event->ignore();
}

} // namespace kb
