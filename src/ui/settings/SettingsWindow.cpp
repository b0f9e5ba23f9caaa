/*
 * Builds the settings tabs once, in the constructor; every later opening reuses them. The pages
 * are added in the order of kAllSettingsTabs, so a page's index equals its enum value, and
 * currentTab(), setCurrentTab() and tabContent() rest on that. open() picks the tab before it
 * shows the window, and the show then leads to showEvent(), which refreshes the audio devices.
 */
#include "ui/settings/SettingsWindow.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/WheelNeedsFocus.h"
#include "ui/settings/AudioSettingsTab.h"
#include "ui/settings/MarkerSettingsTab.h"
#include "ui/settings/OutputSettingsTab.h"
#include "ui/settings/RecordingSettingsTab.h"
#include "ui/settings/RemoteSettingsTab.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SourcesSettingsTab.h"
#include "ui/settings/SupportSettingsTab.h"

#include <QKeySequence>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kb {
// Takes the outputs from the parameter `state`, since state_ isn't set before the other
// constructor runs.
SettingsWindow::SettingsWindow(AppState& state, UiServices services, QStringList arguments, QWidget* parent)
    : SettingsWindow(state, state.videoOutputs(), services, std::move(arguments), parent)
{
}

// Qt::Window makes this a window of its own even with a parent, instead of a child drawn inside
// it.
SettingsWindow::SettingsWindow(AppState& state, VideoOutputController& outputs, UiServices services,
                               QStringList arguments, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , state_(state)
    , arguments_(std::move(arguments))
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(tr("Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    // Seven labelled tabs share the 560 pixels: no scroll arrows, tight padding (the
    // style's own; a style sheet here would also take the selected tab's look away).
    tabs_->setIconSize(QSize(kTabIconSize, kTabIconSize));
    tabs_->setUsesScrollButtons(false);
    tabs_->tabBar()->setExpanding(true);
    tabs_->tabBar()->setFont(DesignSystem::sansFont(kTabTextSize));
    layout->addWidget(tabs_);
    for (const SettingsTab tab : kAllSettingsTabs) {
        QWidget* content = nullptr;
        // No default case, so a compiler that warns about unhandled enumerators points here when a
        // tab is added; without its case, content would stay null.
        switch (tab) {
        case SettingsTab::optagelse:
            content = new RecordingSettingsTab(state, outputs, services.prompts);
            break;
        case SettingsTab::lyd:
            content = new AudioSettingsTab(state);
            break;
        case SettingsTab::markoerer:
            content = new MarkerSettingsTab(state);
            break;
        case SettingsTab::kilder:
            content = new SourcesSettingsTab(state);
            break;
        case SettingsTab::output:
            content = new OutputSettingsTab(state, outputs);
            break;
        case SettingsTab::support:
            content = new SupportSettingsTab(state, state.supportPackage(), services);
            break;
        case SettingsTab::fjernstyring:
            content = new RemoteSettingsTab(state, state.controlServer(), services);
            break;
        }
        const QIcon icon = SymbolIcon::icon(settingsTabSymbol(tab), DesignSystem::primaryText(), kTabIconSize);
        tabs_->addTab(SettingsForm::scrolled(content), icon, settingsTabLabel(tab));
    }
    setFixedSize(kContentWidth, kContentHeight);
    WheelNeedsFocus::install(*this);
    // Closed from the keyboard as a dialog is.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::open()
{
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    // Chosen while still hidden, so the window doesn't appear on the former tab first.
    setCurrentTab(openingSettingsTab(arguments_));
    show();
    raise();
    activateWindow();
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each showing of the window, not an un-minimising (a spontaneous show).
    if (!event->spontaneous())
        state_.audioEngine().refreshDevices();
}

SettingsTab SettingsWindow::currentTab() const
{
    // currentIndex() is -1 for a tab widget without pages; the max turns that into 0, so
    // Recording, before the conversion to an unsigned index.
    return kAllSettingsTabs[std::size_t(std::max(tabs_->currentIndex(), 0))];
}

void SettingsWindow::setCurrentTab(SettingsTab tab)
{
    tabs_->setCurrentIndex(static_cast<int>(tab));
}

QWidget& SettingsWindow::tabContent(SettingsTab tab) const
{
    // Undoes the wrapping by scrolled() in the constructor: the page, then the widget inside it.
    // The cast is unchecked and holds as long as each page is such a scroll area.
    return *static_cast<QScrollArea*>(tabs_->widget(static_cast<int>(tab)))->widget();
}

} // namespace kb
