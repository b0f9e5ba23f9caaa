/*
 * Creates the four menus once, then keeps them in step with the state through three slots, which
 * the constructor also runs itself for the starting values. A choice goes straight to the state,
 * and labels change only when the state signals back, not at the click. The Markers menu alone
 * replaces its actions; the other menus keep theirs, so pointers to those stay good as long as the
 * menus do.
 */
#include "ui/menus/StudioMenus.h"

#include "app/state/AppSettings.h"
#include "app/state/AppState.h"
#include "recording/RecordingCoordinator.h"
#include "ui/kit/OutsideText.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace kb {
namespace {

// A bare key: only while the main window is active. A focused text field wins it by
// the field's own shortcut override, so typing a "1" never cuts.
void setBareKey(QAction& action, Qt::Key key)
{
    action.setShortcut(QKeySequence(key));
    action.setShortcutContext(Qt::WindowShortcut);
}

void setApplicationShortcut(QAction& action, const QKeySequence& sequence)
{
    action.setShortcut(sequence);
    action.setShortcutContext(Qt::ApplicationShortcut);
}

} // namespace

StudioMenus::StudioMenus(AppState& state, QMenuBar& bar, QObject* parent)
    : QObject(parent)
    , state_(state)
{
    addSwitcherMenu(bar);
    addRecordingMenu(bar);
    markers_ = bar.addMenu(tr("Mar&kers"));
    addMultiviewMenu(bar);

    connect(&state_.recorder(), &RecordingCoordinator::isRecordingChanged, this, &StudioMenus::followRecording);
    connect(&state_.settings(), &AppSettings::markerDefinitionsChanged, this, &StudioMenus::rebuildMarkers);
    connect(&state_, &AppState::isMultiviewChanged, this, &StudioMenus::followLayout);
    // These calls need the menus and actions made above. They also supply the first labels, as the
    // recording and layout items are created with empty text.
    rebuildMarkers();
    followRecording();
    followLayout();
}

void StudioMenus::addSwitcherMenu(QMenuBar& bar)
{
    QMenu* menu = bar.addMenu(tr("S&witcher"));
    for (int position = 0; position < kCutItems; ++position) {
        QAction* action = menu->addAction(tr("Cut to Source %1").arg(position + 1));
        // Qt's digit key codes are consecutive, so position 2 gives Key_3. Labels and keys count
        // from 1 but the state from 0: "Cut to Source 3" calls cutToIndex(2).
        setBareKey(*action, Qt::Key(Qt::Key_1 + position));
        connect(action, &QAction::triggered, this, [this, position] { state_.cutToIndex(position); });
        cuts_.push_back(action);
    }
}

void StudioMenus::addRecordingMenu(QMenuBar& bar)
{
    QMenu* menu = bar.addMenu(tr("&Recording"));
    recording_ = menu->addAction(QString());
    setApplicationShortcut(*recording_, QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(recording_, &QAction::triggered, this, [this] { state_.toggleRecording(); });
    syncSlate_ = menu->addAction(tr("Sync Slate"));
    setBareKey(*syncSlate_, Qt::Key_M);
    connect(syncSlate_, &QAction::triggered, this, [this] { state_.insertSyncMarker(); });
}

void StudioMenus::addMultiviewMenu(QMenuBar& bar)
{
    QMenu* menu = bar.addMenu(tr("&Multiview"));
    layout_ = menu->addAction(QString());
    setBareKey(*layout_, Qt::Key_V);
    // Reads the mode at the click, so the item toggles whatever layout is current then.
    connect(layout_, &QAction::triggered, this, [this] { state_.setIsMultiview(!state_.isMultiview()); });
}

void StudioMenus::rebuildMarkers()
{
    // Removing the actions one by one keeps the menu open if the operator has it showing.
    for (QAction* action : markers_->actions()) {
        // actions() returns a copy of the list, so removing from the menu does not disturb the
        // loop. Deletion waits for the event loop, in case the rebuild was set off from within one
        // of these actions.
        markers_->removeAction(action);
        action->deleteLater();
    }
    const auto& definitions = state_.settings().markerDefinitions();
    const bool recording = state_.recorder().isRecording();
    // Twelve definitions give nine items, the last with index 8 on Ctrl+9; there is no tenth key
    // in the run from Key_1.
    const int count = std::min<int>(kMaxMarkerItems, int(definitions.size()));
    for (int index = 0; index < count; ++index) {
        QAction* action = markers_->addAction(OutsideText::menuEntry(QString::fromStdString(definitions[std::size_t(index)].name)));
        setApplicationShortcut(*action, QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + index)));
        // Needed here as well as in followRecording: new actions start enabled, and a change of
        // definitions brings no recording signal.
        action->setEnabled(recording);
        // The item carries a position, not the marker itself. It stays correct because a change of
        // the definitions rebuilds the menu and its indices.
        connect(action, &QAction::triggered, this, [this, index] { state_.addMarker(index); });
    }
}

void StudioMenus::followRecording()
{
    const bool recording = state_.recorder().isRecording();
    recording_->setText(recording ? tr("Stop Recording") : tr("Start Recording"));
    syncSlate_->setEnabled(recording);
    for (QAction* action : markers_->actions())
        action->setEnabled(recording);
}

void StudioMenus::followLayout()
{
    // The label names the layout a click leads to, not the current one: with the multiview showing
    // it reads "Mixer Layout".
    layout_->setText(state_.isMultiview() ? tr("Mixer Layout") : tr("Large Multiviewer"));
}

} // namespace kb
