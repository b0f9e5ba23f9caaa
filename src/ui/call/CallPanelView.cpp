/*
 * Builds the call panel by reading the call into one snapshot and drawing the scrolling body from
 * it. Signals from the state and its client, and a one-second clock, lead to refresh(), which
 * compares a new snapshot with the one on show. If they are equal it rewrites just the duration
 * label; otherwise rebuild() throws the body away and creates it again from snapshot_. The labels
 * and buttons in the body therefore live no longer than the next rebuild, and whatever must
 * outlast one is kept in members. User actions go out through the functions of source_, with the
 * state's own stopCall() as a fallback for ending the call.
 */
#include "ui/call/CallPanelView.h"

#include "app/seams/AbstractCallClient.h"
#include "app/state/AppState.h"
#include "ui/kit/Clipboard.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Workspace.h"
#include "ui/settings/ContactLinks.h"
#include "ui/sources/GuestMuteBadges.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace kb {
namespace {

constexpr int kMargin = 16;
constexpr int kSectionSpacing = 14;
constexpr int kDotSize = 10;

// The format is set to plain text before the content arrives, because a QLabel otherwise guesses
// and would render a guest name such as "<b>Ann</b>" as markup. The colour goes into WindowText,
// the palette role a QLabel draws its text with. The parent owns the returned label.
QLabel* text(const QString& content, QWidget* parent, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(content);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QFont textStyle(DesignSystem::TextStyle s, bool bold = false)
{
    QFont font = DesignSystem::font(s);
    if (bold)
        font.setBold(true);
    return font;
}

// Takes the title in normal case and upper-cases it here, so tr("Balance") shows as "BALANCE" and
// translators still see an ordinary word.
QLabel* sectionTitle(const QString& title, QWidget* parent)
{
    QLabel* label = text(title.toUpper(), parent, textStyle(DesignSystem::TextStyle::caption, true), DesignSystem::secondaryText());
    label->setObjectName(QStringLiteral("sectionTitle"));
    return label;
}

// The line is nothing but its background: without autoFillBackground the Window colour set below
// would not be painted.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, DesignSystem::divider());
    line->setPalette(palette);
    return line;
}

// A bold figure above its caption.
QWidget* figure(const QString& value, const QString& caption, QWidget* parent, QLabel** valueLabel = nullptr)
{
    // The number label belongs to the box. A caller that asks for it through valueLabel gets a
    // pointer that dies with the box, which is why rebuild() clears duration_.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QLabel* number = text(value, box, DesignSystem::sansFont(22, true), DesignSystem::primaryText());
    number->setObjectName(QStringLiteral("figure"));
    column->addWidget(number);
    column->addWidget(text(caption, box, textStyle(DesignSystem::TextStyle::caption), DesignSystem::secondaryText()));
    if (valueLabel)
        *valueLabel = number;
    return box;
}

// Colours the dot in a guest's row. A value other than the three named ones falls to the neutral
// secondary colour, so an unrated connection does not look like a bad one.
QColor qualityColor(CallPanelSnapshot::Quality quality)
{
    switch (quality) {
    case CallPanelSnapshot::Quality::poor:
        return DesignSystem::red();
    case CallPanelSnapshot::Quality::good:
        return DesignSystem::yellow();
    case CallPanelSnapshot::Quality::excellent:
        return DesignSystem::green();
    default:
        return DesignSystem::secondaryText();
    }
}

QPushButton* symbolButton(const QString& label, const QString& symbol, const QColor& color, QWidget* parent)
{
    auto* button = new QPushButton(SymbolIcon::icon(symbol, color, 14), label, parent);
    return button;
}

// "On hold" in orange after its symbol.
QWidget* onHold(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("onHold"));
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(3);
    auto* symbol = new QLabel(box);
    symbol->setPixmap(SymbolIcon::icon(QStringLiteral("pause.circle.fill"), DesignSystem::orange(), 12).pixmap(12, 12));
    line->addWidget(symbol);
    line->addWidget(
        text(CallPanelView::tr("On hold"), box, textStyle(DesignSystem::TextStyle::caption), DesignSystem::orange()));
    return box;
}

} // namespace

// Builds the fixed header and the empty scroll body, then starts following the call. body_ and its
// layout must exist before followState(), since that already calls refresh() and through it
// rebuild().
CallPanelView::CallPanelView(AppState& state, UiServices services, Source source, QWidget* parent)
    : QDialog(parent)
    , state_(state)
    , services_(services)
    , source_(std::move(source))
{
    setObjectName(QStringLiteral("callPanel"));
    setWindowTitle(tr("Call Manager"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(kMargin, 12, kMargin, 12);
    auto* icon = new QLabel(header);
    icon->setPixmap(
        SymbolIcon::icon(QStringLiteral("phone.badge.waveform"), DesignSystem::primaryText(), 16).pixmap(16, 16));
    row->addWidget(icon);
    row->addWidget(text(tr("Call Manager"), header, textStyle(DesignSystem::TextStyle::headline), DesignSystem::primaryText()));
    row->addStretch(1);
    auto* done = new QPushButton(tr("Done"), header);
    done->setObjectName(QStringLiteral("done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(done);
    column->addWidget(header);
    column->addWidget(divider(this));

    auto* scroll = new QScrollArea(this);
    // The body takes the width of the viewport, so long lines wrap inside the panel; with the
    // horizontal bar off, text that did not wrap would be cut off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body_ = new QWidget;
    // The layout installs itself on body_, which owns it from here on. rebuild() casts
    // body_->layout() back to QVBoxLayout without a check, so the type here and the cast there
    // must change together.
    new QVBoxLayout(body_);
    scroll->setWidget(body_);
    column->addWidget(scroll, 1);

    // The tick moves the duration on and also polls: a snapshot value that changes without one of
    // the signals followed in followState() shows up at the next tick, about a second later at
    // most. The clock runs from construction, whether or not the dialog is visible.
    clock_.setInterval(1000);
    connect(&clock_, &QTimer::timeout, this, &CallPanelView::refresh);
    clock_.start();
    followState();
    snapshot_ = readState();
    rebuild();
}

CallPanelView::~CallPanelView() = default;

// The time the duration is measured against, both when the figure is built and when refresh()
// updates it. Without a clock in the source it is the current UTC time.
QDateTime CallPanelView::now() const
{
    return source_.now ? source_.now() : QDateTime::currentDateTimeUtc();
}

// duration_ exists only while the statistics are on show, so a null pointer here means no active
// call.
QString CallPanelView::durationText() const
{
    return duration_ ? duration_->text() : QString();
}

// A snapshot function in the source replaces the whole reading; nothing from the state is mixed
// in. The fallback below fills just the status message and, when there is a client, its basic
// fields, leaving the minute figures and the guests at their defaults.
CallPanelSnapshot CallPanelView::readState() const
{
    if (source_.snapshot)
        return source_.snapshot();
    CallPanelSnapshot s;
    s.statusMessage = state_.callStatusMessage();
    if (const AbstractCallClient* client = state_.callClient()) {
        s.hasClient = true;
        s.isActive = client->isActive();
        s.roomCode = client->roomCode();
        s.joinURL = client->joinURL();
        s.errorMessage = client->errorMessage();
    }
    return s;
}

// Connects the panel to the state once and to the client anew each time the state swaps it.
void CallPanelView::followState()
{
    connect(&state_, &AppState::callStatusMessageChanged, this, &CallPanelView::refresh);
    // Drops the connections to the previous client before making new ones; otherwise a client that
    // outlived its replacement would go on triggering refreshes. Disconnecting an empty handle
    // does nothing, so the first run and a run after a null client need no special case. The array
    // holds one handle per signal, five in all: following a sixth means enlarging
    // clientConnections_.
    const auto followClient = [this] {
        for (auto& connection : clientConnections_)
            disconnect(connection);
        if (AbstractCallClient* client = state_.callClient()) {
            clientConnections_[0] = connect(client, &AbstractCallClient::stateChanged, this, &CallPanelView::refresh);
            clientConnections_[1] = connect(client, &AbstractCallClient::roomCodeChanged, this, &CallPanelView::refresh);
            clientConnections_[2] = connect(client, &AbstractCallClient::joinURLChanged, this, &CallPanelView::refresh);
            clientConnections_[3] = connect(client, &AbstractCallClient::errorMessageChanged, this, &CallPanelView::refresh);
            clientConnections_[4] = connect(client, &AbstractCallClient::guestsChanged, this, &CallPanelView::refresh);
        }
        // Runs with a null client too, so that the panel leaves the call view as soon as the
        // client goes away.
        refresh();
    };
    connect(&state_, &AppState::callClientChanged, this, followClient);
    followClient();
}

// The snapshot holds the start of the session, not the time elapsed, so a quiet second compares
// equal and costs one setText(). Rebuilding on each tick would destroy buttons under the mouse and
// drop a text selection in the link.
void CallPanelView::refresh()
{
    CallPanelSnapshot next = readState();
    // The count test forces the first build: an empty first reading can equal the default
    // snapshot_, and without the test the body would stay blank.
    if (next == snapshot_ && body_->layout()->count() > 0) {
        if (duration_)
            duration_->setText(CallPanelText::duration(snapshot_.sessionStartedAt, now()));
        return;
    }
    snapshot_ = std::move(next);
    rebuild();
}

// Empties the body and fills it again from snapshot_, which the caller must have updated first.
// The order of the add calls is the order on screen.
void CallPanelView::rebuild()
{
    auto* body = static_cast<QVBoxLayout*>(body_->layout());
    // Both the layout item and its widget must go, as deleting an item leaves its widget alive.
    // The widget is fetched before its item is deleted; for the closing stretch it is null, and
    // deleting null does nothing.
    while (QLayoutItem* item = body->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Both labels were deleted with the old body. They stay null unless a section below creates
    // them again, and refresh() and durationText() test duration_ before using it.
    duration_ = nullptr;
    lastLine_ = nullptr;
    body->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    body->setSpacing(kSectionSpacing);
    if (!snapshot_.isActive) {
        addBalance(body);
    } else {
        addStatistics(body);
        addAccess(body);
        addGuests(body);
    }
    if (const auto line = CallPanelText::lastLine(snapshot_)) {
        lastLine_ = text(*line, body_, textStyle(DesignSystem::TextStyle::callout), DesignSystem::orange());
        lastLine_->setObjectName(QStringLiteral("lastLine"));
        body->addWidget(lastLine_);
    }
    // A call that failed to start still holds the room the service made for it, and no
    // new call starts until it is ended.
    if (!snapshot_.isActive && snapshot_.hasClient)
        addEndCall(body);
    // Takes up the spare height, keeping the sections together at the top when the content is
    // shorter than the panel.
    body->addStretch(1);
    // The balance is asked for afresh each time its section comes into view, and once
    // more when a call that failed is ended (while the call was there the state would
    // not ask).
    const bool balanceShown = !snapshot_.isActive;
    // Example: a failed call gives isActive false and hasClient true, so the balance is already on
    // show. Ending it turns hasClient false while hadClient_ is still true, and the balance is
    // asked for once. At the next rebuild hadClient_ is false and nothing is asked. An active call
    // that ends is covered by balanceWasShown_ being false.
    const bool callEnded = hadClient_ && !snapshot_.hasClient;
    if (balanceShown && (!balanceWasShown_ || callEnded) && source_.refreshBalance)
        source_.refreshBalance();
    balanceWasShown_ = balanceShown;
    hadClient_ = snapshot_.hasClient;
}

// Used by addAccess() during an active call and by rebuild() for one that failed. The two cases
// exclude each other through isActive, so the body holds at most one such button.
void CallPanelView::addEndCall(QVBoxLayout* body)
{
    QPushButton* end = symbolButton(tr("End call"), QStringLiteral("phone.down.fill"), DesignSystem::red(), body_);
    end->setObjectName(QStringLiteral("endCall"));
    connect(end, &QPushButton::clicked, this, [this] {
        // The source's function stands in for the state's stopCall(); the two are not both called.
        // The refresh afterwards shows the result at once instead of at the next signal or tick.
        if (source_.stopCall)
            source_.stopCall();
        else
            state_.stopCall();
        refresh();
    });
    body->addWidget(end, 0, Qt::AlignLeft);
}

void CallPanelView::addBalance(QVBoxLayout* body)
{
    body->addWidget(sectionTitle(tr("Balance"), body_));
    auto* row = new QWidget(body_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    // An unknown balance shows as a dash and a known zero as "0", so running out of minutes is not
    // confused with not having heard yet.
    const QString minutes = snapshot_.balanceMinutes ? QString::number(*snapshot_.balanceMinutes) : QStringLiteral("\u2014");
    QLabel* number = text(minutes, row, DesignSystem::sansFont(34, true), DesignSystem::primaryText());
    number->setObjectName(QStringLiteral("balanceMinutes"));
    line->addWidget(number, 0, Qt::AlignBaseline);
    line->addWidget(text(tr("guest minutes left"), row, textStyle(DesignSystem::TextStyle::body), DesignSystem::secondaryText()),
                    1, Qt::AlignBaseline);
    body->addWidget(row);
    if (const auto included = CallPanelText::includedLine(snapshot_)) {
        QLabel* label = text(*included, body_, textStyle(DesignSystem::TextStyle::caption), DesignSystem::secondaryText());
        label->setObjectName(QStringLiteral("includedLine"));
        body->addWidget(label);
    }
    auto* how = new QLabel(body_);
    // Rich text is needed for the bold menu names. That is acceptable for this label because its
    // words come from tr() alone; text from the call must go through text(), which shows markup
    // literally.
    how->setTextFormat(Qt::RichText);
    how->setWordWrap(true);
    how->setFont(textStyle(DesignSystem::TextStyle::callout));
    how->setText(tr("No call is running. Start one from the <b>Add Source</b> menu \u2192 <b>Invite remote guest</b>. "
                    "Guests join from their browser and appear as sources."));
    QPalette palette = how->palette();
    palette.setColor(QPalette::WindowText, DesignSystem::secondaryText());
    how->setPalette(palette);
    body->addWidget(how);
    body->addWidget(divider(body_));
    QPushButton* buy = symbolButton(tr("Buy more minutes"), QStringLiteral("cart"), DesignSystem::blue(), body_);
    buy->setObjectName(QStringLiteral("buyMinutes"));
    buy->setFlat(true);
    connect(buy, &QPushButton::clicked, this,
            [this] { ContactLinks::open(services_, ContactLinks::callAccountURL(), this); });
    body->addWidget(buy, 0, Qt::AlignLeft);
}

void CallPanelView::addStatistics(QVBoxLayout* body)
{
    const CallPanelSnapshot& s = snapshot_;
    body->addWidget(sectionTitle(tr("This call"), body_));
    // Lays one row of figures side by side with equal stretch. The boxes arrive as children of
    // body_ and are moved to the row, so deleting the row in rebuild() deletes them too.
    const auto figures = [this, body](std::initializer_list<QWidget*> boxes) {
        auto* row = new QWidget(body_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        for (QWidget* box : boxes) {
            box->setParent(row);
            line->addWidget(box, 1);
        }
        body->addWidget(row);
    };
    const QString balance = s.balanceMinutes ? QString::number(*s.balanceMinutes) : QStringLiteral("\u2014");
    figures({figure(balance, tr("minutes left"), body_), figure(QString::number(s.usedMinutes), tr("used"), body_),
             figure(CallPanelText::duration(s.sessionStartedAt, now()), tr("duration"), body_, &duration_)});
    figures({figure(QString::number(s.guests.size()), tr("guests now"), body_),
             figure(QString::number(s.peakGuests), tr("peak guests"), body_),
             figure(CallPanelText::leftAtThisRate(s), tr("left at this rate"), body_)});
    // figure() named this label "figure" like the others. The new name comes after the call that
    // fills duration_, which is set again on each build of this section.
    duration_->setObjectName(QStringLiteral("duration"));
    if (const auto usage = CallPanelText::usageLine(s)) {
        QLabel* label = text(*usage, body_, textStyle(DesignSystem::TextStyle::caption),
                             CallPanelText::isUsageLow(s) ? DesignSystem::orange() : DesignSystem::secondaryText());
        label->setObjectName(QStringLiteral("usageLine"));
        body->addWidget(label);
    }
    if (const auto low = CallPanelText::runningLowLine(s)) {
        QLabel* label = text(*low, body_, textStyle(DesignSystem::TextStyle::caption), DesignSystem::orange());
        label->setObjectName(QStringLiteral("runningLow"));
        body->addWidget(label);
    }
}

// Code and link may be missing: without a code the row and the link are both left out, even if a
// link is known, and without a link just the code is shown. "End call" is added in either case, so
// a call can be ended before its room code arrives.
void CallPanelView::addAccess(QVBoxLayout* body)
{
    body->addWidget(sectionTitle(tr("Guest access"), body_));
    if (snapshot_.roomCode) {
        auto* row = new QWidget(body_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* codeColumn = new QVBoxLayout;
        codeColumn->addWidget(text(tr("Room code"), row, textStyle(DesignSystem::TextStyle::caption), DesignSystem::secondaryText()));
        QLabel* code = text(*snapshot_.roomCode, row, DesignSystem::monoFont(17, true), DesignSystem::primaryText());
        code->setObjectName(QStringLiteral("roomCode"));
        codeColumn->addWidget(code);
        line->addLayout(codeColumn, 1);
        if (snapshot_.joinURL) {
            QPushButton* copy = symbolButton(tr("Copy link"), QStringLiteral("link"), DesignSystem::primaryText(), row);
            copy->setObjectName(QStringLiteral("copyLink"));
            // The slot keeps its own copy of the link, so it does not depend on snapshot_, which
            // refresh() replaces.
            const QString link = *snapshot_.joinURL;
            connect(copy, &QPushButton::clicked, this, [this, link] { services_.clipboard.setText(link); });
            line->addWidget(copy);
        }
        body->addWidget(row);
        if (snapshot_.joinURL) {
            QLabel* link = text(*snapshot_.joinURL, body_, textStyle(DesignSystem::TextStyle::caption), DesignSystem::secondaryText());
            link->setObjectName(QStringLiteral("joinLink"));
            link->setTextInteractionFlags(Qt::TextSelectableByMouse);
            body->addWidget(link);
        }
    }
    addEndCall(body);
}

void CallPanelView::addGuests(QVBoxLayout* body)
{
    body->addWidget(sectionTitle(tr("Guests"), body_));
    if (snapshot_.guests.empty()) {
        body->addWidget(text(tr("Waiting for guests to join\u2026"), body_, textStyle(DesignSystem::TextStyle::callout),
                             DesignSystem::secondaryText()));
        return;
    }
    for (const CallPanelSnapshot::Guest& guest : snapshot_.guests) {
        auto* row = new QWidget(body_);
        row->setObjectName(QStringLiteral("guestRow"));
        row->setProperty("guestID", guest.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* dot = new QLabel(row);
        QPixmap disc(kDotSize, kDotSize);
        // A new pixmap has undefined content, so it is cleared first; otherwise the corners around
        // the disc could show garbage.
        disc.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is handed to the label, because a
            // pixmap must not be copied while it is still being painted on.
            QPainter painter(&disc);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(qualityColor(guest.quality));
            painter.drawEllipse(QRectF(0, 0, kDotSize, kDotSize));
        }
        dot->setPixmap(disc);
        line->addWidget(dot);
        auto* names = new QVBoxLayout;
        QLabel* name = text(guest.name, row, textStyle(DesignSystem::TextStyle::body), DesignSystem::primaryText());
        name->setObjectName(QStringLiteral("guestName"));
        names->addWidget(name);
        QLabel* status = text(CallPanelText::guestStatus(guest), row, textStyle(DesignSystem::TextStyle::caption),
                              guest.held ? DesignSystem::orange() : DesignSystem::secondaryText());
        status->setObjectName(QStringLiteral("guestStatus"));
        names->addWidget(status);
        line->addLayout(names);
        // The guest's own camera and microphone, as its tile shows them.
        auto* badges = new GuestMuteBadges(row);
        badges->setMute(GuestMute{guest.micMuted, guest.camMuted});
        line->addWidget(badges);
        line->addStretch(1);
        if (guest.held)
            line->addWidget(onHold(row));
        line->addWidget(text(CallPanelText::qualityText(guest.quality), row, textStyle(DesignSystem::TextStyle::caption),
                             DesignSystem::secondaryText()));
        auto* remove = new QPushButton(
            SymbolIcon::icon(QStringLiteral("person.fill.xmark"), DesignSystem::secondaryText(), 14), QString(), row);
        remove->setObjectName(QStringLiteral("removeGuest"));
        remove->setFlat(true);
        remove->setToolTip(tr("Remove guest from the call. They can rejoin with the code while the call is open."));
        // Copied because guest refers into snapshot_.guests, which the next changed snapshot
        // replaces. The click does not touch the row: it goes when a later snapshot no longer
        // lists the guest. Without a kickGuest function the click does nothing.
        const QString id = guest.id;
        connect(remove, &QPushButton::clicked, this, [this, id] {
            if (source_.kickGuest)
                source_.kickGuest(id);
        });
        line->addWidget(remove);
        body->addWidget(row);
    }
}

} // namespace kb
