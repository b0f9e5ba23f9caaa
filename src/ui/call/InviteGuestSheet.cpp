#include "ui/call/InviteGuestSheet.h"

#include "app/AppState.h"
#include "ui/call/InviteSheetParts.h"
#include "ui/kit/Clipboard.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolIcon.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kb {
namespace {

using DesignSystem::TextStyle;

QLabel* textLabel(const QString& text, TextStyle style, QWidget* parent, bool wrap = false)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(DesignSystem::font(style));
    label->setWordWrap(wrap);
    return label;
}

void colour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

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
    layout->addWidget(makeOptions());
    layout->addWidget(new SheetDivider(this));
    for (QWidget* area : {makeLinkArea(), makeOpeningArea(), makeErrorArea(), makeCreateButton()})
        layout->addWidget(area);

    AppSettings& settings = state.settings();
    connect(&settings, &AppSettings::callHoldGuestsChanged, this, [this] {
        showOptions();
        pushOptionsToClient();
    });
    connect(&settings, &AppSettings::callAutoCloseMinutesChanged, this, [this] {
        showOptions();
        pushOptionsToClient();
    });
    connect(&state, &AppState::callStatusMessageChanged, this, &InviteGuestSheet::refresh);
    connect(&state, &AppState::callClientChanged, this, &InviteGuestSheet::followClient);
    showOptions();
    followClient();
}

InviteGuestSheet::~InviteGuestSheet() = default;

InviteGuestSheet::Area InviteGuestSheet::areaFor(const AbstractCallClient* client)
{
    if (!client)
        return Area::create;
    if (client->joinURL())
        return Area::link;
    if (client->state() == AbstractCallClient::State::connecting)
        return Area::opening;
    if (client->state() == AbstractCallClient::State::error)
        return Area::error;
    return Area::create;
}

QString InviteGuestSheet::errorText(const std::optional<QString>& callStatus, const AbstractCallClient* client)
{
    if (callStatus)
        return *callStatus;
    if (client && client->errorMessage())
        return *client->errorMessage();
    return tr("Could not start the call.");
}

QCheckBox& InviteGuestSheet::holdToggle() const
{
    return hold_->box();
}

QCheckBox& InviteGuestSheet::autoCloseToggle() const
{
    return autoClose_->box();
}

QString InviteGuestSheet::roomCodeText() const
{
    return roomRow_->isHidden() ? QString() : roomCode_->text();
}

QString InviteGuestSheet::errorMessageText() const
{
    return error_->text();
}

QWidget* InviteGuestSheet::makeOptions()
{
    auto* options = new QWidget(this);
    QVBoxLayout* layout = column(options, kOptionSpacing);
    hold_ = new CaptionedToggle(tr("Guests join muted in the mixer"),
                                tr("They see and hear the show; you unmute them in the audio mixer when it's their "
                                   "turn \u2014 so they can't cut into a live take."),
                                options);
    hold_->box().setObjectName(QStringLiteral("holdGuests"));
    autoClose_ = new CaptionedToggle(
        tr("Auto-close if no one joins"),
        tr("Frees the room after a quiet spell. Leave off if you invite people well ahead of time."), options);
    autoClose_->box().setObjectName(QStringLiteral("autoClose"));
    stepper_ = new MinuteStepper(kStepperMinimum, kStepperMaximum, options);
    stepper_->setContentsMargins(2, 0, 0, 0);
    layout->addWidget(hold_);
    layout->addWidget(autoClose_);
    layout->addWidget(stepper_);

    AppSettings& settings = state_.settings();
    connect(&hold_->box(), &QCheckBox::clicked, this, [&settings](bool on) { settings.setCallHoldGuests(on); });
    connect(&autoClose_->box(), &QCheckBox::clicked, this,
            [&settings](bool on) { settings.setCallAutoCloseMinutes(on ? kAutoCloseOnMinutes : 0); });
    connect(stepper_, &MinuteStepper::stepped, this,
            [&settings](std::int64_t minutes) { settings.setCallAutoCloseMinutes(minutes); });
    return options;
}

QPushButton* InviteGuestSheet::makeDoneButton(QWidget* parent)
{
    auto* done = new QPushButton(tr("Done"), parent);
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    return done;
}

QWidget* InviteGuestSheet::makeLinkArea()
{
    linkArea_ = new QWidget(this);
    QVBoxLayout* layout = column(linkArea_, kSpacing);
    QLabel* intro = textLabel(tr("Send this link to your guest. They join from their browser (no install) and "
                                 "appear here as a source."),
                              TextStyle::callout, linkArea_, true);
    colour(intro, DesignSystem::secondaryText());
    layout->addWidget(intro);
    roomRow_ = new QWidget(linkArea_);
    auto* roomLayout = new QHBoxLayout(roomRow_);
    roomLayout->setContentsMargins(0, 0, 0, 0);
    roomLayout->setSpacing(6);
    QLabel* roomTitle = textLabel(tr("Room code"), TextStyle::caption, roomRow_);
    colour(roomTitle, DesignSystem::secondaryText());
    roomCode_ = new QLabel(roomRow_);
    roomCode_->setObjectName(QStringLiteral("roomCode"));
    roomCode_->setTextFormat(Qt::PlainText);
    roomCode_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    roomCode_->setFont(DesignSystem::monoFont(DesignSystem::font(TextStyle::body).pixelSize(), true));
    roomLayout->addWidget(roomTitle);
    roomLayout->addWidget(roomCode_);
    roomLayout->addStretch(1);
    layout->addWidget(roomRow_);
    link_ = new LinkField(linkArea_);
    layout->addWidget(link_);
    auto* buttons = new QHBoxLayout;
    copy_ = new QPushButton(linkArea_);
    copy_->setObjectName(QStringLiteral("copyLink"));
    copy_->setMaximumWidth(kCopyButtonMaxWidth);
    copy_->setDefault(true);
    connect(copy_, &QPushButton::clicked, this, &InviteGuestSheet::copyLink);
    buttons->addWidget(copy_);
    buttons->addStretch(1);
    buttons->addWidget(makeDoneButton(linkArea_));
    layout->addLayout(buttons);
    return linkArea_;
}

QWidget* InviteGuestSheet::makeOpeningArea()
{
    openingArea_ = new QWidget(this);
    auto* row = new QHBoxLayout(openingArea_);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(10);
    auto* busy = new QProgressBar(openingArea_);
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
    colour(error_, DesignSystem::orange());
    layout->addWidget(error_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(makeDoneButton(errorArea_));
    layout->addLayout(buttons);
    return errorArea_;
}

QWidget* InviteGuestSheet::makeCreateButton()
{
    create_ = new QPushButton(tr("Create invite link"), this);
    create_->setObjectName(QStringLiteral("createInvite"));
    create_->setIcon(SymbolIcon::icon(QStringLiteral("link.badge.plus"), Qt::white, 14));
    create_->setAutoDefault(false);
    create_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QColor accent = DesignSystem::blue();
    create_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                          "border-radius: 6px; padding: 7px 12px; }"
                                          "QPushButton:pressed { background: %2; }")
                               .arg(accent.name(), accent.darker(125).name()));
    connect(create_, &QPushButton::clicked, this, [this] { state_.startCall(); });
    createArea_ = create_;
    return create_;
}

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

void InviteGuestSheet::showOptions()
{
    const AppSettings& settings = state_.settings();
    const QSignalBlocker holdBlocker(&hold_->box());
    const QSignalBlocker autoCloseBlocker(&autoClose_->box());
    hold_->box().setChecked(settings.callHoldGuests());
    autoClose_->box().setChecked(settings.callAutoCloseMinutes() > 0);
    stepper_->setValue(settings.callAutoCloseMinutes());
    stepper_->setVisible(settings.callAutoCloseMinutes() >= 1);
    fitToContent();
}

void InviteGuestSheet::pushOptionsToClient()
{
    AbstractCallClient* client = state_.callClient();
    if (!client)
        return;
    const AppSettings& settings = state_.settings();
    client->setHoldGuestsOnJoin(settings.callHoldGuests());
    const std::int64_t minutes = settings.callAutoCloseMinutes();
    client->setAutoCloseIdleMinutes(minutes > 0 ? std::optional(minutes) : std::nullopt);
}

void InviteGuestSheet::refresh()
{
    const AbstractCallClient* client = client_.data();
    area_ = areaFor(client);
    linkArea_->setVisible(area_ == Area::link);
    openingArea_->setVisible(area_ == Area::opening);
    errorArea_->setVisible(area_ == Area::error);
    createArea_->setVisible(area_ == Area::create);
    if (client) {
        roomRow_->setVisible(client->roomCode().has_value());
        roomCode_->setText(client->roomCodeText());
        link_->setLink(client->joinURLText(), kWidth - 2 * kPadding);
    }
    error_->setText(errorText(state_.callStatusMessage(), client));
    copy_->setText(copied_ ? tr("Copied!") : tr("Copy link"));
    copy_->setIcon(SymbolIcon::icon(copied_ ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                                    DesignSystem::primaryText(), 14));
    fitToContent();
}

void InviteGuestSheet::fitToContent()
{
    // The wrapped texts make the height depend on the fixed width.
    QLayout* content = layout();
    content->activate();
    const int height = content->hasHeightForWidth() ? content->totalHeightForWidth(kWidth)
                                                    : content->totalSizeHint().height();
    setFixedSize(kWidth, height);
}

void InviteGuestSheet::copyLink()
{
    const AbstractCallClient* client = client_.data();
    if (!client || !client->joinURL())
        return;
    clipboard_.setText(*client->joinURL());
    copied_ = true;
    refresh();
}

} // namespace kb
