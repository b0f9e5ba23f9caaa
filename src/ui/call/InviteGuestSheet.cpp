/*
 * Builds the sheet's four alternative areas once, up front, and afterwards switches between them
 * instead of rebuilding. Signals from the app state and from the followed call client lead to
 * refresh(), which picks the area with areaFor(), refills the texts and ends in fitToContent(). A
 * press on a button changes no area directly: the create button calls startCall(), and whatever
 * comes of it is seen through those same signals. client_ is the one client being listened to, and
 * followClient() has to move it whenever the state announces another.
 */
#include "ui/call/InviteGuestSheet.h"

#include "app/state/AppState.h"
#include "ui/call/GuestJoinOptions.h"
#include "ui/call/GuestLinkView.h"
#include "ui/call/InviteSheetParts.h"
#include "ui/kit/Clipboard.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolIcon.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kb {
namespace {

using DesignSystem::TextStyle;

// PlainText turns off QLabel's automatic format detection, so a status or error that happens to
// contain tags appears literally. With `wrap` set the label's height depends on its width, which
// fitToContent() has to account for.
QLabel* textLabel(const QString& text, TextStyle style, QWidget* parent, bool wrap = false)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(DesignSystem::font(style));
    label->setWordWrap(wrap);
    return label;
}

// The layout is installed on `widget`, which then owns it. Its margins are zero because the
// sheet's outer layout already supplies the padding.
QVBoxLayout* column(QWidget* widget, int spacing)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

InviteGuestSheet::InviteGuestSheet(AppState& state, Clipboard& clipboard, QWidget* parent)
    : QDialog(parent)
    , state_(state)
    , clipboard_(clipboard)
{
    setObjectName(QStringLiteral("inviteGuestSheet"));
    setWindowTitle(tr("Invite a remote guest"));
    // Window modality blocks the parent's window, so without a parent there is nothing for it to
    // block and the sheet becomes modal to the application instead.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(SymbolIcon::icon(QStringLiteral("person.crop.circle.badge.plus"), DesignSystem::primaryText(), 16)
                          .pixmap(16, 16));
    titleRow->addWidget(symbol);
    titleRow->addWidget(textLabel(tr("Invite a remote guest"), TextStyle::headline, this), 1);
    layout->addLayout(titleRow);
    options_ = new GuestJoinOptions(state, this);
    // The sheet has a fixed size, so it cannot grow by itself when the options change their
    // layout; it must be measured again.
    connect(options_, &GuestJoinOptions::layoutChanged, this, &InviteGuestSheet::fitToContent);
    layout->addWidget(options_);
    layout->addWidget(new SheetDivider(this));
    // A braced list is evaluated left to right, so the areas are created and stacked in this
    // order. These calls also set the member pointers that refresh() dereferences unchecked, so
    // they must come before followClient() below.
    for (QWidget* area : {makeLinkArea(), makeOpeningArea(), makeErrorArea(), makeCreateButton()})
        layout->addWidget(area);

    connect(&state, &AppState::callStatusMessageChanged, this, &InviteGuestSheet::refresh);
    connect(&state, &AppState::callClientChanged, this, &InviteGuestSheet::followClient);
    // Picks up a client that already exists when the sheet is built, since no change signal would
    // announce it, and performs the first refresh.
    followClient();
}

InviteGuestSheet::~InviteGuestSheet() = default;

InviteGuestSheet::Area InviteGuestSheet::areaFor(const AbstractCallClient* client)
{
    if (!client)
        return Area::create;
    // A call that failed never hands out its link: no studio is in that room.
    if (client->state() == AbstractCallClient::State::error)
        return Area::error;
    // Tested before the connecting state: a client that is still connecting but already has its
    // link gives Area::link, not Area::opening.
    if (client->joinURL())
        return Area::link;
    if (client->state() == AbstractCallClient::State::connecting)
        return Area::opening;
    return Area::create;
}

QString InviteGuestSheet::errorText(const std::optional<QString>& callStatus, const AbstractCallClient* client)
{
    // What counts is whether a value is present, not whether it has text: a status holding an
    // empty string is still returned and hides the client's error.
    if (callStatus)
        return *callStatus;
    if (client && client->errorMessage())
        return *client->errorMessage();
    return tr("Could not start the call.");
}

QPushButton& InviteGuestSheet::copyButton() const
{
    return link_->copyButton();
}

QString InviteGuestSheet::errorMessageText() const
{
    return error_->text();
}

QPushButton* InviteGuestSheet::makeDoneButton(QWidget* parent)
{
    auto* done = new QPushButton(tr("Done"), parent);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // this one.
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    return done;
}

QWidget* InviteGuestSheet::makeLinkArea()
{
    // The outer layout takes its padding from both sides, leaving 460 - 2 * 20 = 420 pixels for
    // the link view.
    link_ = new GuestLinkView(kWidth - 2 * kPadding, this);
    connect(&link_->copyButton(), &QPushButton::clicked, this, &InviteGuestSheet::copyLink);
    connect(&link_->doneButton(), &QPushButton::clicked, this, &QDialog::accept);
    // Both members point at the same widget: linkArea_ is used to show and hide it, link_ to fill
    // it.
    linkArea_ = link_;
    return link_;
}

QWidget* InviteGuestSheet::makeOpeningArea()
{
    openingArea_ = new QWidget(this);
    auto* row = new QHBoxLayout(openingArea_);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(10);
    auto* busy = new QProgressBar(openingArea_);
    // Equal bounds of zero make the bar an indeterminate busy indicator, as there is no progress
    // to report.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(64, 8);
    row->addStretch(1);
    row->addWidget(busy);
    row->addWidget(textLabel(tr("Opening the room\u2026"), TextStyle::body, openingArea_));
    row->addStretch(1);
    return openingArea_;
}

QWidget* InviteGuestSheet::makeErrorArea()
{
    errorArea_ = new QWidget(this);
    QVBoxLayout* layout = column(errorArea_, kSpacing);
    error_ = textLabel(QString(), TextStyle::body, errorArea_, true);
    error_->setObjectName(QStringLiteral("callError"));
    setTextColour(*error_, DesignSystem::orange());
    layout->addWidget(error_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(makeDoneButton(errorArea_));
    layout->addLayout(buttons);
    return errorArea_;
}

QWidget* InviteGuestSheet::makeCreateButton()
{
    createArea_ = new QWidget(this);
    QVBoxLayout* layout = column(createArea_, 8);
    create_ = new QPushButton(tr("Create invite link"), createArea_);
    create_->setObjectName(QStringLiteral("createInvite"));
    create_->setIcon(SymbolIcon::icon(QStringLiteral("link.badge.plus"), Qt::white, 14));
    create_->setAutoDefault(false);
    create_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QColor accent = DesignSystem::blue();
    // A style sheet replaces the native drawing of the button, so the pressed look has to be given
    // as well. darker(125) divides the colour's brightness by 1.25, for example from 250 to 200.
    create_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                          "border-radius: 6px; padding: 7px 12px; }"
                                          "QPushButton:pressed { background: %2; }")
                               .arg(accent.name(), accent.darker(125).name()));
    connect(create_, &QPushButton::clicked, this, [this] { state_.startCall(); });
    layout->addWidget(create_);
    // Why the last press opened nothing (no account), or how the last call ended.
    statusNote_ = textLabel(QString(), TextStyle::callout, createArea_, true);
    statusNote_->setObjectName(QStringLiteral("callStatus"));
    setTextColour(*statusNote_, DesignSystem::orange());
    layout->addWidget(statusNote_);
    return createArea_;
}

// Moves the signal connections from the old client to the state's current one. The old client is
// disconnected first, so that it no longer triggers refreshes and a client announced twice is not
// connected twice. client_ is a QPointer and reads null once its client is destroyed, in which
// case Qt has already dropped the connections.
void InviteGuestSheet::followClient()
{
    if (AbstractCallClient* previous = client_.data())
        disconnect(previous, nullptr, this, nullptr);
    AbstractCallClient* client = state_.callClient();
    client_ = client;
    if (client) {
        connect(client, &AbstractCallClient::stateChanged, this, &InviteGuestSheet::refresh);
        connect(client, &AbstractCallClient::joinURLChanged, this, &InviteGuestSheet::refresh);
        connect(client, &AbstractCallClient::roomCodeChanged, this, &InviteGuestSheet::refresh);
        connect(client, &AbstractCallClient::errorMessageChanged, this, &InviteGuestSheet::refresh);
    }
    refresh();
}

void InviteGuestSheet::refresh()
{
    const AbstractCallClient* client = client_.data();
    area_ = areaFor(client);
    linkArea_->setVisible(area_ == Area::link);
    openingArea_->setVisible(area_ == Area::opening);
    errorArea_->setVisible(area_ == Area::error);
    createArea_->setVisible(area_ == Area::create);
    // Without a client the link view keeps its previous room, which does not show because
    // areaFor() then gives Area::create.
    if (client)
        link_->setRoom(client->roomCode(), client->joinURLText());
    error_->setText(errorText(state_.callStatusMessage(), client));
    statusNote_->setText(state_.callStatusMessageText());
    // Without a status the note is hidden rather than left empty, so it takes up no height under
    // the button.
    statusNote_->setVisible(area_ == Area::create && state_.callStatusMessage());
    link_->setCopied(copied_);
    // Comes last because both the visibility and the texts set above affect the height.
    fitToContent();
}

void InviteGuestSheet::fitToContent()
{
    // The wrapped texts make the height depend on the fixed width. A text that changed
    // reaches the heights cached for its area only through a posted layout request; those
    // are taken in first, or a longer error would be squeezed into the old height.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QLayout* content = layout();
    content->activate();
    // The full 460 goes in, not 420, because the layout subtracts its own margins. The size hint
    // serves when no item's height depends on its width.
    const int height = content->hasHeightForWidth() ? content->totalHeightForWidth(kWidth)
                                                    : content->totalSizeHint().height();
    setFixedSize(kWidth, height);
}

void InviteGuestSheet::copyLink()
{
    const AbstractCallClient* client = client_.data();
    if (!client || !client->joinURL())
        return;
    // Taken from the client, not from the view, whose text may be shortened.
    clipboard_.setText(*client->joinURL());
    // Set before refresh(), which passes it on to the button. Nothing here sets it back.
    copied_ = true;
    refresh();
}

} // namespace kb
