/*
 * Offers the video sources that can be added now, as a tool button with a popup menu. Each opening
 * empties the menu and fills it from the state: devices first, then the test patterns and, with
 * calls enabled, the remote guest. A chosen source is handed back to the state, which does the
 * adding; the guest entries open the invite sheet or copy the link. The button is disabled while
 * recording, so the menu can't be opened from it then.
 */
#include "ui/sources/AddVideoSourceMenu.h"

#include "app/state/AppState.h"
#include "ui/call/InviteGuestSheet.h"
#include "ui/kit/Clipboard.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/OutsideText.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/sources/TestPatternFormat.h"

#include <QMenu>

namespace kb {
namespace {
constexpr int kIconSize = 12;
} // namespace

AddVideoSourceMenu::AddVideoSourceMenu(AppState& state, UiServices services, QWidget* parent)
    : QToolButton(parent)
    , state_(state)
    , services_(services)
{
    setObjectName(QStringLiteral("addSourceMenu"));
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    setFocusPolicy(Qt::NoFocus);
    setText(tr("Add Source"));
    setIcon(SymbolIcon::icon(QStringLiteral("plus"), DesignSystem::primaryText(), kIconSize));
    setIconSize(QSize(kIconSize, kIconSize));
    setFont(DesignSystem::font(DesignSystem::TextStyle::caption));
    setToolTip(helpText());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("addSourceMenuItems"));
    setMenu(menu_);
    // The device lists are read just before the menu shows; nothing else fills it.
    connect(menu_, &QMenu::aboutToShow, this, &AddVideoSourceMenu::rebuildMenu);
    // The formats never change; the submenu is made once and added to each rebuild.
    patterns_ = new QMenu(tr("Test Pattern"), this);
    // Each action keeps its own copy of the format, since it is triggered after the loop has
    // ended.
    for (const TestPatternFormat& format : TestPatternFormat::all())
        patterns_->addAction(format.label, this, [this, format] {
            state_.addTestPatternSource(format.width, format.height, format.fps);
        });

    RecordingCoordinator& recorder = state.recorder();
    // connect() stores a copy of the lambda; the reference in it is to the recorder itself, not to
    // a local object, so it holds after the constructor returns. The direct call below applies the
    // state found at construction.
    const auto follow = [this, &recorder] { setEnabled(!recorder.isRecording()); };
    connect(&recorder, &RecordingCoordinator::isRecordingChanged, this, follow);
    follow();
}

AddVideoSourceMenu::~AddVideoSourceMenu() = default;

QString AddVideoSourceMenu::helpText()
{
    return tr("Add a DeckLink input, NDI source, camera or test pattern as a video source");
}

void AddVideoSourceMenu::rebuildMenu()
{
    // clear() deletes the actions the menu owns. The pattern submenu's action belongs to
    // patterns_, so it survives and can be added again.
    menu_->clear();
    addDeviceSections();
    menu_->addMenu(patterns_);
    if (state_.settings().callEnabled())
        addRemoteGuestSection();
}

void AddVideoSourceMenu::addDeviceSections()
{
    const auto cards = state_.availableDeckLinkDevicesToAdd();
    // A kind without devices gets no header; with all three empty the separator falls away too,
    // and the test patterns come first.
    if (!cards.empty()) {
        menu_->addSection(tr("DeckLink Inputs"));
        for (const auto& card : cards)
            menu_->addAction(OutsideText::menuEntry(card->displayName()), this,
                             [this, card] { state_.addDeckLinkSource(card); });
    }
    const QStringList names = state_.availableNDISourcesToAdd();
    if (!names.isEmpty()) {
        menu_->addSection(tr("NDI Sources"));
        for (const QString& name : names)
            menu_->addAction(OutsideText::menuEntry(name), this, [this, name] { state_.addNDISource(name); });
    }
    const auto cameras = state_.availableCamerasToAdd();
    if (!cameras.empty()) {
        menu_->addSection(tr("Cameras"));
        for (const CaptureDeviceInfo& camera : cameras) {
            QAction* item = menu_->addAction(OutsideText::menuEntry(camera.localizedName), this,
                                             [this, camera] { state_.addCameraSource(camera); });
            item->setData(camera.uniqueID);
        }
    }
    // The test patterns follow without a header of their own.
    if (!cards.empty() || !names.isEmpty() || !cameras.empty())
        menu_->addSeparator();
}

void AddVideoSourceMenu::addRemoteGuestSection()
{
    menu_->addSection(tr("Remote Guest"));
    const AbstractCallClient* call = state_.callClient();
    // No client and an inactive one are treated alike: the section offers just the invitation,
    // without a link or room entry.
    if (!call || !call->isActive()) {
        menu_->addAction(tr("Invite remote guest\u2026"), this, &AddVideoSourceMenu::showInvite);
        return;
    }
    menu_->addAction(tr("Show guest link\u2026"), this, &AddVideoSourceMenu::showInvite);
    // Without a link the entry is left out. The handler keeps a copy of the text, so it copies the
    // link as it was when the menu was built.
    if (const auto& link = call->joinURL())
        menu_->addAction(tr("Copy guest link"), this, [this, url = *link] { services_.clipboard.setText(url); });
    // Without a code the entry still appears, with a dash in its place; it is disabled below
    // because it only informs.
    const QString code = call->roomCode().value_or(QStringLiteral("\u2014"));
    QAction* room = menu_->addAction(OutsideText::menuEntry(tr("Call room open (code %1)").arg(code)));
    room->setEnabled(false);
}

InviteGuestSheet* AddVideoSourceMenu::inviteSheet() const
{
    return sheet_.data();
}

void AddVideoSourceMenu::showInvite()
{
    // One sheet at a time: an open one is brought forward, keeping what it shows.
    if (sheet_) {
        sheet_->raise();
        sheet_->activateWindow();
        return;
    }
    sheet_ = new InviteGuestSheet(state_, services_.clipboard, window());
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

} // namespace kb
