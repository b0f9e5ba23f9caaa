#include "ui/MainWindow.h"

#include "app/AppState.h"
#include "ui/QuitGuard.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace kb {

MainWindow::MainWindow(AppState& state, QuitGuard& guard, QWidget* parent)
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

    auto* placeholder = new QWidget(this);
    auto* layout = new QVBoxLayout(placeholder);
    auto* title = new QLabel(QStringLiteral("Kestrelbloom"), placeholder);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 2.5);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    status_ = new QLabel(placeholder);
    status_->setObjectName(QStringLiteral("studioStatus"));
    status_->setAlignment(Qt::AlignCenter);
    status_->setForegroundRole(QPalette::PlaceholderText);
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(status_);
    layout->addStretch();
    setCentralWidget(placeholder);

    connect(&state_, &AppState::sourcesChanged, this, &MainWindow::updateStatus);
    connect(&state_.recorder(), &RecordingCoordinator::isRecordingChanged, this, &MainWindow::updateStatus);
    connect(&state_.recorder(), &RecordingCoordinator::lastErrorChanged, this, &MainWindow::updateStatus);
    updateStatus();
}

MainWindow::~MainWindow() = default;

QString MainWindow::statusText() const
{
    return status_->text();
}

void MainWindow::updateStatus()
{
    const auto count = qint64(state_.sources().size());
    const QString sources = count == 1 ? tr("1 source") : tr("%1 sources").arg(count);
    const QString recording = state_.recorder().isRecording() ? tr("Recording") : tr("Not recording");
    QString text = sources + QStringLiteral(" \u00b7 ") + recording;
    // A failed writer (a full disk) is shown while the recording goes on.
    if (const auto& error = state_.recorder().lastError())
        text += QStringLiteral(" \u00b7 ") + *error;
    status_->setText(text);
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
