/*
 * Builds the controls for the control API and keeps them in step with the settings and the server.
 * Edits travel one way: a control writes to AppSettings, whose change signals run showSettings(),
 * which redraws the toggles, rows, token, Apply button and status. The server's own signals run
 * only showStatus(). The port is the exception to immediate writing: its text waits in the field
 * until applyPort() accepts it.
 */
#include "ui/settings/RemoteSettingsTab.h"

#include "app/seams/AbstractControlServer.h"
#include "app/state/AppState.h"
#include "log/Log.h"
#include "ui/kit/Clipboard.h"
#include "ui/kit/DesignSystem.h"
#include "ui/settings/ContactLinks.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SupportSettingsTab.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>

#include <limits>

namespace kb {
namespace {

using Tone = SettingsForm::Tone;

} // namespace

// The widgets are made before the signals that use them are connected, and the first fill comes
// last, because the slots dereference the member pointers without checking them.
RemoteSettingsTab::RemoteSettingsTab(AppState& state, AbstractControlServer& server, UiServices services,
                                     QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , server_(server)
    , services_(services)
{
    setObjectName(QStringLiteral("remoteSettings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* column = SettingsForm::column(this);
    layout->addWidget(column);
    AppSettings& settings = state_.settings();

    apiForm_ = &SettingsForm::form(*SettingsForm::addSection(*column, tr("Control API")));
    enabled_ = new QCheckBox(tr("Enable control API"));
    apiForm_->addRow(enabled_);
    SettingsForm::addCaptionRow(*apiForm_, tr("Lets Stream Deck, Bitfocus Companion and other controllers switch "
                                              "sources, start recording, drop markers and ride track volumes."));
    QWidget* portRow = SettingsForm::row();
    port_ = new QLineEdit(portRow);
    port_->setFixedWidth(kPortFieldWidth);
    apply_ = new QPushButton(tr("Apply"), portRow);
    SettingsForm::rowLayout(*portRow).addWidget(port_);
    SettingsForm::rowLayout(*portRow).addWidget(apply_);
    // The row's layout comes back as a plain QLayout, which has no addStretch(), hence the cast.
    // The stretch takes the spare width, so the fixed-width field and its button stay together on
    // the left.
    static_cast<QHBoxLayout&>(SettingsForm::rowLayout(*portRow)).addStretch(1);
    apiForm_->addRow(tr("Port"), portRow);
    portHint_ = SettingsForm::addCaptionRow(*apiForm_, tr("Enter a port from 1024 to 65535."), Tone::error);
    // The hint can be hidden only after it has been added, since the form finds the row through
    // the widget.
    apiForm_->setRowVisible(portHint_, false);
    status_ = SettingsForm::caption(QString());
    apiForm_->addRow(tr("Status"), status_);
    connect(enabled_, &QCheckBox::toggled, &settings, &AppSettings::setControlAPIEnabled);
    connect(port_, &QLineEdit::returnPressed, this, &RemoteSettingsTab::applyPort);
    connect(apply_, &QPushButton::clicked, this, &RemoteSettingsTab::applyPort);
    // An edit makes the earlier verdict on the text out of date, so the hint goes away and the
    // button is judged again. This also runs when the code itself sets a different text, as
    // showEvent() does.
    connect(port_, &QLineEdit::textChanged, this, [this] {
        apiForm_->setRowVisible(portHint_, false);
        showApplyState();
    });

    networkForm_ = &SettingsForm::form(*SettingsForm::addSection(*column, tr("Network access")));
    lan_ = new QCheckBox(tr("Allow connections from other devices"));
    networkForm_->addRow(lan_);
    tokenRow_ = SettingsForm::row();
    token_ = new QLabel(tokenRow_);
    token_->setTextFormat(Qt::PlainText);
    token_->setFont(DesignSystem::monoFont(13));
    token_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    copyToken_ = new QPushButton(tr("Copy"), tokenRow_);
    newToken_ = new QPushButton(tr("New token"), tokenRow_);
    for (QWidget* part : {static_cast<QWidget*>(token_), static_cast<QWidget*>(copyToken_),
                          static_cast<QWidget*>(newToken_)})
        SettingsForm::rowLayout(*tokenRow_).addWidget(part);
    static_cast<QHBoxLayout&>(SettingsForm::rowLayout(*tokenRow_)).addStretch(1);
    networkForm_->addRow(tr("Token"), tokenRow_);
    tokenCaption_ = SettingsForm::addCaptionRow(
        *networkForm_, tr("Devices on your network must authenticate with this token. Programs on this computer "
                          "never need it; web pages do."));
    connect(lan_, &QCheckBox::toggled, &settings, &AppSettings::setControlAPIAllowLAN);
    // The token is read when the button is pressed, not when the tab is built, so a replaced token
    // is the one copied.
    connect(copyToken_, &QPushButton::clicked, this,
            [this] { services_.clipboard.setText(state_.settings().controlAPIToken()); });
    connect(newToken_, &QPushButton::clicked, this, &RemoteSettingsTab::replaceToken);

    QFormLayout& docs = SettingsForm::form(*SettingsForm::addSection(*column, tr("Documentation")));
    docs_ = settingsLinkButton(tr("Request the protocol documentation"));
    docs.addRow(docs_);
    SettingsForm::addCaptionRow(docs, tr("Building an integration? Write us and we'll send the protocol reference. "
                                         "The Bitfocus Companion module is available in the module store."));
    connect(docs_, &QPushButton::clicked, this, [this] {
        ContactLinks::open(services_, ContactLinks::supportMailURL(QStringLiteral("Kestrelbloom Control API")), this);
    });

    // One slot serves the four settings signals, as showSettings() redraws from the settings and
    // needs no argument from the signal.
    for (const auto signal : {&AppSettings::controlAPIEnabledChanged, &AppSettings::controlAPIPortChanged,
                              &AppSettings::controlAPIAllowLANChanged, &AppSettings::controlAPITokenChanged})
        connect(&settings, signal, this, &RemoteSettingsTab::showSettings);
    for (const auto signal : {&AbstractControlServer::isRunningChanged, &AbstractControlServer::clientCountChanged,
                              &AbstractControlServer::lastErrorChanged})
        connect(&server_, signal, this, &RemoteSettingsTab::showStatus);
    // Filled separately because showSettings() never writes the port field. The text signal is
    // already connected, so this also runs showApplyState().
    port_->setText(QString::number(settings.controlAPIPort()));
    showSettings();
}

RemoteSettingsTab::~RemoteSettingsTab() = default;

// Works by hand, digit by digit, and checks the range before each step, so no step can overflow.
// "+9000" gives 9000, "-5" gives -5, and a lone sign gives none.
std::optional<std::int64_t> RemoteSettingsTab::parseWholeNumber(const QString& text)
{
    qsizetype at = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-'))) {
        negative = text[0] == QLatin1Char('-');
        at = 1;
    }
    if (at >= text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range holds the smallest int64 too.
    std::int64_t value = 0;
    constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests whether value * 10 - digit would fall below the lowest int64. Division truncates
        // towards zero, which rounds this negative limit up to the smallest value that still fits.
        // With -922337203685477580 so far, the digit 8 passes and lands exactly on the minimum,
        // while 9 is refused.
        if (value < (kLowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest int64 has no positive counterpart, so 9223372036854775808 without a minus is
        // out of range and negating it would overflow.
        if (value == kLowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

// Reached from both the button and Return. Return also works while the button is off, which is why
// an unchanged port has to be handled here as well.
void RemoteSettingsTab::applyPort()
{
    const std::optional<std::int64_t> port = parseWholeNumber(port_->text());
    // The parsed number is still 64 bits wide here, so 70000 is refused by the range test instead
    // of being cut down to a smaller port.
    if (!port || *port < kMinimumPort || *port > kMaximumPort) {
        apiForm_->setRowVisible(portHint_, true);
        return;
    }
    // A new port restarts a running server (it follows the setting); the same one is
    // no change at all.
    if (*port != state_.settings().controlAPIPort())
        state_.settings().setControlAPIPort(*port);
}

bool RemoteSettingsTab::statusRowVisible() const
{
    return apiForm_->isRowVisible(status_);
}

bool RemoteSettingsTab::tokenRowVisible() const
{
    return networkForm_->isRowVisible(tokenRow_) && networkForm_->isRowVisible(tokenCaption_);
}

void RemoteSettingsTab::showEvent(QShowEvent* event)
{
    // A spontaneous show event comes from the window system, for example when a minimised window
    // is restored; text being typed survives that.
    QWidget::showEvent(event);
    // Text left unapplied is dropped at each showing.
    if (!event->spontaneous())
        port_->setText(QString::number(state_.settings().controlAPIPort()));
}

// Redraws from the settings alone, so it can run at any time and more than once. The port field is
// left out on purpose: a port changed elsewhere must not overwrite what is being typed, and only
// the Apply button is judged again.
void RemoteSettingsTab::showSettings()
{
    const AppSettings& settings = state_.settings();
    {
        // Without the blockers setChecked() would emit toggled() and send the value just read back
        // into the settings.
        const QSignalBlocker quietEnabled(enabled_);
        const QSignalBlocker quietLan(lan_);
        enabled_->setChecked(settings.controlAPIEnabled());
        lan_->setChecked(settings.controlAPIAllowLAN());
    }
    apiForm_->setRowVisible(status_, settings.controlAPIEnabled());
    networkForm_->setRowVisible(tokenRow_, settings.controlAPIAllowLAN());
    networkForm_->setRowVisible(tokenCaption_, settings.controlAPIAllowLAN());
    token_->setText(settings.controlAPIToken());
    showApplyState();
    showStatus();
}

// A running server comes first, so an error it may still hold shows only while it is not running.
// With neither, the server counts as starting. The text is set even while the API is off, when the
// row is hidden. Each branch sets the tone too, because the label keeps the red of an earlier
// error.
void RemoteSettingsTab::showStatus()
{
    const AppSettings& settings = state_.settings();
    if (server_.isRunning()) {
        const QString host = settings.controlAPIAllowLAN() ? QString::fromLatin1(kLanHost)
                                                           : QStringLiteral("127.0.0.1");
        // The three values go into one arg() call, which replaces the markers in a single pass, so
        // a percent sign in a value is not taken for a marker.
        status_->setText(tr("Listening on ws://%1:%2 \u2014 %3 connected")
                             .arg(host, QString::number(settings.controlAPIPort()),
                                  QString::number(server_.clientCount())));
        SettingsForm::setTone(*status_, Tone::secondary);
    } else if (server_.lastError()) {
        status_->setText(*server_.lastError());
        SettingsForm::setTone(*status_, Tone::error);
    } else {
        status_->setText(tr("Starting\u2026"));
        SettingsForm::setTone(*status_, Tone::secondary);
    }
}

void RemoteSettingsTab::showApplyState()
{
    // Compares an optional with a number: a text that is no number differs from every port, so
    // Apply stays on and pressing it brings up the hint. With 9000 stored, "9000" and "+9000" turn
    // it off, "9001" and "abc" turn it on.
    apply_->setEnabled(parseWholeNumber(port_->text()) != state_.settings().controlAPIPort());
}

void RemoteSettingsTab::replaceToken()
{
    // The server follows the new token: a running one restarts, so devices authenticate
    // again. The token itself is never logged.
    state_.settings().setControlAPIToken(AppSettings::generateControlToken());
    // The token label is not touched here; the settings' token signal refreshes it through
    // showSettings().
    qCInfo(Log::app, "Kontroltoken udskiftet");
}

} // namespace kb
