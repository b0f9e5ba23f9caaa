/*
 * Builds the track menu and the tool button that carries it. Each item's triggered signal leads
 * straight to a call on the audio engine, and two small refresh lambdas, run once at creation and
 * again on signals, keep the enabled states in step with the application state. Qt parentage owns
 * the objects, and the menu or button is the context of its connections, so the lambdas stop
 * running once it is destroyed.
 */
#include "ui/audio/AddTrackMenu.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/SoundboardEngine.h"
#include "recording/RecordingCoordinator.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolIcon.h"

#include <QMenu>
#include <QToolButton>

namespace kb::AddTrackMenu {
namespace {

constexpr int kMenuSymbolSize = 14;

QAction* addItem(QMenu& menu, const QString& title, const QString& symbol, Look look)
{
    QAction* action = menu.addAction(title);
    if (look == Look::symbols) {
        action->setIcon(SymbolIcon::icon(symbol, DesignSystem::primaryText(), kMenuSymbolSize));
        action->setProperty("symbol", symbol);
    }
    return action;
}

} // namespace

QMenu* make(AppState& state, Look look, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("addTrackMenu"));
    AudioCaptureEngine& engine = state.audioEngine();
    // The lambda refers to the engine object itself, not to the local reference, so it stays valid
    // after make() returns.
    QObject::connect(addItem(*menu, QObject::tr("Mono Track"), QStringLiteral("waveform"), look),
                     &QAction::triggered, menu, [&engine] { engine.addTrack(1); });
    QObject::connect(addItem(*menu, QObject::tr("Stereo Track"), QStringLiteral("waveform.badge.plus"), look),
                     &QAction::triggered, menu, [&engine] { engine.addTrack(2); });
    menu->addSeparator();
    QAction* soundboard = addItem(*menu, QObject::tr("Soundboard Track"), QStringLiteral("square.grid.3x2.fill"), look);
    QObject::connect(soundboard, &QAction::triggered, menu, [&state] {
        state.audioEngine().addSoundboardTrack();
        state.soundboard().setListExpanded(true);
    });
    const auto refresh = [&state, soundboard] { soundboard->setEnabled(!state.hasSoundboardTrack()); };
    QObject::connect(&engine, &AudioCaptureEngine::tracksChanged, menu, refresh);
    // Asked again at each opening, so the item is right even if the answer changed without a
    // tracksChanged signal.
    QObject::connect(menu, &QMenu::aboutToShow, menu, refresh);
    refresh();
    return menu;
}

QToolButton* makeButton(AppState& state, Look look, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("addTrackButton"));
    button->setText(QObject::tr("Add Track"));
    button->setFont(DesignSystem::font(DesignSystem::TextStyle::caption));
    if (look == Look::symbols) {
        button->setIcon(SymbolIcon::icon(QStringLiteral("plus"), DesignSystem::primaryText(), 10));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setToolTip(QObject::tr("Create a new mono or stereo audio track and pick its input in the track's "
                                       "dropdown"));
    }
    // The button is made the menu's parent because setMenu() takes no ownership; deleting the
    // button deletes the menu too.
    button->setMenu(make(state, look, button));
    button->setPopupMode(QToolButton::InstantPopup);
    // Removes the arrow Qt draws on a button with a menu; the zero width also gives back its room.
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    const auto refresh = [&state, button] { button->setEnabled(!state.recorder().isRecording()); };
    QObject::connect(&state.recorder(), &RecordingCoordinator::isRecordingChanged, button, refresh);
    refresh();
    return button;
}

} // namespace kb::AddTrackMenu
