#include "ui/MainWindow.h"

#include "app/AppState.h"
#include "ui/MainView.h"
#include "ui/QuitGuard.h"

#include <QAction>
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

    QMenu* file = menuBar()->addMenu(tr("&File"));
    settingsAction_ = file->addAction(tr("&Settings\u2026"));
    settingsAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settingsAction_->setMenuRole(QAction::PreferencesRole);
    connect(settingsAction_, &QAction::triggered, this, &MainWindow::settingsRequested);
    file->addSeparator();
    quitAction_ = file->addAction(tr("&Quit Kestrelbloom"));
    quitAction_->setShortcut(QKeySequence::Quit);
    quitAction_->setMenuRole(QAction::QuitRole);
    connect(quitAction_, &QAction::triggered, this, [this] { guard_.requestQuit(QuitGuard::Trigger::menu); });

    view_ = new MainView(state_, services, this);
    setCentralWidget(view_);
    connect(view_, &MainView::settingsRequested, this, &MainWindow::settingsRequested);
}

MainWindow::~MainWindow() = default;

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
