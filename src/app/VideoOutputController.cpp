/*
 * Remembers which selection is assigned to each screen, to each DeckLink device and to NDI, and
 * emits selectionsChanged() only when an assignment really changes. In this build assigning only
 * records the choice: the reconcile methods do nothing and the active queries answer false. Screen
 * names come from a provider function when one is set, else from the desktop; DeckLink devices
 * come from the AppState given to configure().
 */
#include "app/VideoOutputController.h"

#include "app/AppState.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace kb {
namespace {

// The first match in Qt's window order wins. The result is null when no window matches and there
// is no primary screen.
QScreen* mainWindowScreen()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName().startsWith(QLatin1String("main")) && window->screen())
            return window->screen();
    }
    return QGuiApplication::primaryScreen();
}

// Leaves out the screen with the main window, so with a single screen the list is empty. Screens
// are compared by pointer, and a null `excluded` leaves out none.
QStringList desktopScreens()
{
    QStringList names;
    const QScreen* excluded = mainWindowScreen();
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != excluded)
            names.push_back(screen->name());
    }
    return names;
}

// Stores `selection` under `key`, or removes the entry for none; tells whether it changed.
template <typename Key>
bool store(std::map<Key, VideoOutputController::Selection>& table, const Key& key,
           const std::optional<VideoOutputController::Selection>& selection)
{
    // The result decides whether the caller emits. Clearing a missing key or storing an equal
    // selection gives false; a first selection, a different one or a real removal gives true.
    const auto found = table.find(key);
    if (!selection) {
        if (found == table.end())
            return false;
        table.erase(found);
        return true;
    }
    if (found != table.end() && found->second == *selection)
        return false;
    table[key] = *selection;
    return true;
}

} // namespace

VideoOutputController::VideoOutputController(QObject* parent)
    : QObject(parent)
{
}

VideoOutputController::~VideoOutputController() = default;

void VideoOutputController::configure(AppState& state)
{
    appState_ = &state;
}

AppState* VideoOutputController::appState() const
{
    // Gives null when no state is set, so callers must test the result.
    return qobject_cast<AppState*>(appState_.data());
}

void VideoOutputController::reconcileNDI()
{
    // No NDI output in this build.
}

void VideoOutputController::reconcileDeckLink()
{
    // No DeckLink output in this build.
}

QStringList VideoOutputController::availableScreens() const
{
    // Setting an empty function brings back the desktop's list.
    return screenListProvider_ ? screenListProvider_() : desktopScreens();
}

void VideoOutputController::setScreenListProvider(std::function<QStringList()> provider)
{
    screenListProvider_ = std::move(provider);
}

std::vector<std::shared_ptr<DLDevice>> VideoOutputController::availableDeckLinkOutputs() const
{
    const AppState* state = appState();
    // Before configure() the answer is an empty list, not an error.
    return state ? state->deckLinkManager().devices() : std::vector<std::shared_ptr<DLDevice>>{};
}

bool VideoOutputController::hasActiveOutput() const
{
    return false; // no screen output windows in this build
}

bool VideoOutputController::ndiOutputActive() const
{
    return false; // no NDI sender in this build
}

bool VideoOutputController::deckLinkOutputActive() const
{
    return false; // no DeckLink output pumps in this build
}

std::optional<VideoOutputController::Selection> VideoOutputController::selection(const QString& screen) const
{
    const auto found = assignments_.find(screen);
    // The explicit optional gives both branches a common type; the caller gets a copy, so later
    // assignments don't alter it.
    return found == assignments_.end() ? std::nullopt : std::optional(found->second);
}

std::optional<VideoOutputController::Selection> VideoOutputController::deckLinkSelection(const DLDevice& device) const
{
    // Looked up by persistent ID, so another DLDevice object with the same ID finds the same
    // selection.
    const auto found = deckLinkSelections_.find(device.persistentID());
    return found == deckLinkSelections_.end() ? std::nullopt : std::optional(found->second);
}

void VideoOutputController::assign(const std::optional<Selection>& selection, const QString& screen)
{
    if (store(assignments_, screen, selection))
        emit selectionsChanged();
}

void VideoOutputController::assignNDI(const std::optional<Selection>& selection)
{
    // NDI has one slot instead of a table, so the optionals are compared directly; clearing an
    // empty slot is silent.
    if (selection == ndiSelection_)
        return;
    ndiSelection_ = selection;
    emit selectionsChanged();
}

void VideoOutputController::assignDeckLink(const std::optional<Selection>& selection, const DLDevice& device)
{
    // Uses the same key as deckLinkSelection(); the two must stay alike or stored choices won't be
    // found.
    if (store(deckLinkSelections_, device.persistentID(), selection))
        emit selectionsChanged();
}

} // namespace kb
