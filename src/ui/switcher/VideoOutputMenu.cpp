/*
 * Offers a choice of picture for each video output and passes a clicked choice to the output
 * controller. The face and the menu are refreshed separately: the controller's activity signal
 * recolours the button, while the entries are rebuilt just before the menu opens. rebuildMenu()
 * makes one submenu per usable output and leaves its entries to addChoices(), which receives the
 * current choice and a function that assigns a new one. No choice is stored here, so the check
 * marks come from the controller at each rebuild.
 */
#include "ui/switcher/VideoOutputMenu.h"

#include "app/state/AppState.h"
#include "capture/video/decklink/DLDevice.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/OutsideText.h"
#include "ui/kit/SymbolIcon.h"

#include <QMenu>

namespace kb {
namespace {

constexpr int kCheckSize = 12;
const QString kCheckSymbol = QStringLiteral("checkmark");

} // namespace

VideoOutputMenu::VideoOutputMenu(AppState& state, QWidget* parent)
    : VideoOutputMenu(state, state.videoOutputs(), parent)
{
}

VideoOutputMenu::VideoOutputMenu(AppState& state, VideoOutputController& outputs, QWidget* parent)
    : CaptionButton(tr("Output"), QStringLiteral("tv"), DesignSystem::primaryText(), parent)
    , state_(state)
    , outputs_(outputs)
{
    setObjectName(QStringLiteral("videoOutputMenu"));
    setPopupMode(QToolButton::InstantPopup);
    setToolTip(helpText());

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("videoOutputMenuItems"));
    setMenu(menu_);
    // aboutToShow is emitted before the menu appears, so the user sees the new entries at once.
    connect(menu_, &QMenu::aboutToShow, this, &VideoOutputMenu::rebuildMenu);
    connect(&outputs_, &VideoOutputController::activityChanged, this, &VideoOutputMenu::refreshFace);
    refreshFace();
}

QString VideoOutputMenu::helpText()
{
    return tr("Video outputs \u2013 send a source or the program to a display");
}

bool VideoOutputMenu::showsActive() const
{
    return outputs_.hasActiveOutput() || outputs_.ndiOutputActive() || outputs_.deckLinkOutputActive();
}

void VideoOutputMenu::refreshFace()
{
    const bool active = showsActive();
    setFace(active ? QStringLiteral("tv.fill") : QStringLiteral("tv"),
            active ? DesignSystem::red() : DesignSystem::primaryText());
}

void VideoOutputMenu::rebuildMenu()
{
    // Submenus are children of the menu: clear() leaves them, so they go explicitly.
    for (QAction* action : menu_->actions())
        if (QMenu* submenu = action->menu())
            submenu->deleteLater();
    menu_->clear();

    const QStringList screens = outputs_.availableScreens();
    if (screens.isEmpty())
        menu_->addAction(tr("No extra displays connected"))->setEnabled(false);
    for (const QString& screen : screens) {
        // Only the title uses the converted name; the lookup and the assignment below keep the
        // original, which is the controller's key for the display.
        QMenu* submenu = menu_->addMenu(OutsideText::menuEntry(screen));
        // The screen is captured by value because the click comes long after this loop has ended.
        addChoices(*submenu, outputs_.selection(screen),
                   [this, screen](const Choice& choice) { outputs_.assign(choice, screen); });
    }
    if (state_.ndiFinder().available()) {
        QMenu* submenu = menu_->addMenu(tr("NDI output"));
        addChoices(*submenu, outputs_.ndiSelection(), [this](const Choice& choice) { outputs_.assignNDI(choice); });
    }
    for (const auto& card : outputs_.availableDeckLinkOutputs()) {
        const QString name = OutsideText::menuEntry(card->displayName());
        // A capturing card gets a disabled row and no submenu, so it cannot be assigned from here
        // until a later rebuild finds it free.
        if (card->captureActive()) {
            menu_->addAction(tr("%1 (SDI) \u2013 in use as input").arg(name))->setEnabled(false);
            continue;
        }
        QMenu* submenu = menu_->addMenu(tr("%1 (SDI)").arg(name));
        addChoices(*submenu, outputs_.deckLinkSelection(*card),
                   [this, card](const Choice& choice) { outputs_.assignDeckLink(choice, *card); });
    }
}

void VideoOutputMenu::addChoices(QMenu& submenu, const Choice& current,
                                 const std::function<void(const Choice&)>& assign)
{
    // This helper may capture by reference, as it is used only during this call. The click handler
    // inside it outlives the call and so copies both the function and the choice.
    const auto add = [&](const QString& title, const Choice& choice) {
        QAction* entry = submenu.addAction(title, this, [assign, choice] { assign(choice); });
        // An empty choice equals an empty current one, so "Off" carries the check mark when
        // nothing is assigned.
        if (choice == current) {
            entry->setIcon(SymbolIcon::icon(kCheckSymbol, DesignSystem::primaryText(), kCheckSize));
            entry->setProperty("symbol", kCheckSymbol);
        }
    };
    // The separator stays drawn even with no sources after it, as the list says.
    submenu.setSeparatorsCollapsible(false);
    add(tr("Off"), std::nullopt);
    add(tr("Program"), VideoOutputController::Selection::program());
    submenu.addSeparator();
    // The choice holds the source's id, not its name, so sources with equal names stay distinct.
    for (const auto& source : state_.sources())
        add(OutsideText::menuEntry(source->name()), VideoOutputController::Selection::source(source->id()));
}

} // namespace kb
