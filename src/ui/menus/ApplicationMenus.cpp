/*
 * Fills the two menus at either end of the bar and routes each choice: settings and quit leave as
 * signals, while the about box, the guide and the setup assistant are served here through the
 * prompts, the link opener and the state. The action pointers stay null until the matching add
 * call has run, so the accessors that dereference them may be used only after it. Menus and
 * actions belong to the bar, not to this object.
 */
#include "ui/menus/ApplicationMenus.h"

#include "app/state/AppState.h"
#include "app/update/Updater.h"
#include "platform/ApplicationInfo.h"
#include "ui/kit/UiPrompts.h"
#include "ui/settings/ContactLinks.h"

#include <QAction>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>

namespace kb {

ApplicationMenus::ApplicationMenus(AppState& state, UiServices services, QObject* parent)
    : QObject(parent)
    , state_(state)
    , services_(services)
{
}

void ApplicationMenus::addApplicationMenu(QMenuBar& bar)
{
    QMenu* menu = bar.addMenu(tr("&Kestrelbloom"));
    about_ = menu->addAction(tr("About Kestrelbloom"), this, &ApplicationMenus::showAbout);
    about_->setMenuRole(QAction::AboutRole);

    Updater& updater = AppUpdater::controller();
    checkForUpdates_ = menu->addAction(tr("Check for Updates\u2026"));
    // The explicit roles matter on macOS, where Qt moves such items into the system's application
    // menu; without one it would go by the label, which is translated.
    checkForUpdates_->setMenuRole(QAction::ApplicationSpecificRole);
    // Takes the present value once, because the signal connected next reports only later changes.
    checkForUpdates_->setEnabled(updater.canCheckForUpdates());
    connect(&updater, &Updater::canCheckForUpdatesChanged, checkForUpdates_, &QAction::setEnabled);
    connect(checkForUpdates_, &QAction::triggered, this, [] { AppUpdater::controller().checkForUpdates(); });

    menu->addSeparator();
    settings_ = menu->addAction(tr("&Settings\u2026"));
    settings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings_->setShortcutContext(Qt::ApplicationShortcut);
    settings_->setMenuRole(QAction::PreferencesRole);
    connect(settings_, &QAction::triggered, this, &ApplicationMenus::settingsRequested);
    menu->addSeparator();
    quit_ = menu->addAction(tr("&Quit Kestrelbloom"));
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit_->setShortcutContext(Qt::ApplicationShortcut);
    quit_->setMenuRole(QAction::QuitRole);
    connect(quit_, &QAction::triggered, this, &ApplicationMenus::quitRequested);
}

void ApplicationMenus::addHelpMenu(QMenuBar& bar)
{
    QMenu* menu = bar.addMenu(tr("&Help"));
    // The locale is read when chosen: the language setting applies from the next start.
    guide_ = menu->addAction(tr("Kestrelbloom Guide"), this,
                             [this] { ContactLinks::open(services_, ContactLinks::guideURL(QLocale()), this); });
    assistant_ = menu->addAction(tr("Setup Assistant\u2026"), this, [this] { state_.setShowOnboarding(true); });
}

void ApplicationMenus::showAbout()
{
    // No buttons are set and the answer is ignored, as this alert only informs.
    UiPrompts::Alert alert;
    alert.message = QStringLiteral("Kestrelbloom");
    alert.informativeText = tr("Version %1\nRecords every camera, the program and every microphone on one time base.")
                                .arg(ApplicationInfo::buildVersion());
    services_.prompts.showAlert(alert, this, [](int) {});
}

} // namespace kb
