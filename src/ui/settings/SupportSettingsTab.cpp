/*
 * Lets the operator collect a support package and reach support, and draws the package's progress
 * and result. A click on either package button only hands state_ to the package; what comes of it
 * returns through stateChanged to showState(). That method empties the state row and builds it
 * anew for the current kind, so nothing is patched in place, and copy_ and email_ are set just
 * while an upload's result is shown. The link buttons, here and in that row, go through
 * ContactLinks::open().
 */
#include "ui/settings/SupportSettingsTab.h"

#include "app/state/AppState.h"
#include "ui/browser/BusySpinner.h"
#include "ui/kit/Clipboard.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/settings/ContactLinks.h"
#include "ui/settings/SettingsForm.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kb {
namespace {

using Kind = AbstractSupportPackage::State::Kind;
using Tone = SettingsForm::Tone;

constexpr int kButtonSpacing = 10;
constexpr int kStateSpacing = 8;

} // namespace

QPushButton* settingsLinkButton(const QString& title, QWidget* parent)
{
    // Titles hold outside text (addresses, ids): an "&" is shown, never a mnemonic.
    QString shown = title;
    // replace() changes the string in place, hence the copy. "R&D" becomes "R&&D", which the
    // button draws as "R&D".
    auto* link = new QPushButton(shown.replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }")
                            .arg(DesignSystem::blue().name()));
    return link;
}

SupportSettingsTab::SupportSettingsTab(AppState& state, AbstractSupportPackage& package, UiServices services,
                                       QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , package_(package)
    , services_(services)
{
    setObjectName(QStringLiteral("supportSettings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* column = SettingsForm::column(this);
    layout->addWidget(column);

    QFormLayout& packageForm = SettingsForm::form(*SettingsForm::addSection(*column, tr("Support package")));
    SettingsForm::addCaptionRow(
        packageForm, tr("If something misbehaves, send us a support package: system profile, connected hardware, "
                        "app settings and logs, recent session summaries and crash reports. Never your recordings."));
    QWidget* buttons = SettingsForm::row(nullptr, kButtonSpacing);
    // The label doubles its "&" by hand, as a plain QPushButton takes a single one as a mnemonic;
    // the guide title below has one "&" because settingsLinkButton() doubles it.
    upload_ = new QPushButton(SymbolIcon::icon(QStringLiteral("arrow.up.circle"), DesignSystem::primaryText(), 14),
                              tr("Collect && Upload"), buttons);
    upload_->setProperty("symbol", QStringLiteral("arrow.up.circle"));
    save_ = new QPushButton(tr("Save as file\u2026"), buttons);
    SettingsForm::rowLayout(*buttons).addWidget(upload_);
    SettingsForm::rowLayout(*buttons).addWidget(save_);
    static_cast<QHBoxLayout&>(SettingsForm::rowLayout(*buttons)).addStretch(1);
    packageForm.addRow(buttons);
    connect(upload_, &QPushButton::clicked, this, [this] { package_.collectAndUpload(state_); });
    connect(save_, &QPushButton::clicked, this, [this] { package_.collectAndSave(state_); });
    // Made once and kept: showState() swaps only its children, so the form's rows stay as they
    // are. addRow() gives it its parent.
    stateRow_ = new QWidget;
    stateLayout_ = new QVBoxLayout(stateRow_);
    stateLayout_->setContentsMargins(0, 0, 0, 0);
    stateLayout_->setSpacing(kStateSpacing);
    packageForm.addRow(stateRow_);

    QFormLayout& contact = SettingsForm::form(*SettingsForm::addSection(*column, tr("Contact")));
    contactEmail_ = settingsLinkButton(ContactLinks::supportEmail());
    guide_ = settingsLinkButton(tr("Guide & troubleshooting"));
    contact.addRow(contactEmail_);
    contact.addRow(guide_);
    connect(contactEmail_, &QPushButton::clicked, this, [this] {
        ContactLinks::open(services_, ContactLinks::supportMailURL(QStringLiteral("Kestrelbloom Support")), this);
    });
    connect(guide_, &QPushButton::clicked, this,
            [this] { ContactLinks::open(services_, ContactLinks::guideURL(), this); });

    connect(&package_, &AbstractSupportPackage::stateChanged, this, &SupportSettingsTab::showState);
    // stateChanged reports later changes only; the state the package already holds is drawn here.
    showState();
}

SupportSettingsTab::~SupportSettingsTab() = default;

QStringList SupportSettingsTab::stateTexts() const
{
    QStringList texts;
    // The search is recursive, depth first in child order, so labels inside nested rows are found
    // too. After an upload that gives the ID line, then the hint; the buttons are no labels and
    // are left out.
    for (const QLabel* label : stateRow_->findChildren<QLabel*>())
        texts.push_back(label->text());
    return texts;
}

void SupportSettingsTab::clearStateRow()
{
    copy_ = nullptr;
    email_ = nullptr;
    // Deleted later: a state may change from inside a click on one of these buttons.
    for (QWidget* child : stateRow_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        // Unparenting takes the widget out of the row and its layout at once; with deleteLater()
        // alone, stateTexts() would still find the old labels until the event loop runs. Nested
        // widgets go with their direct child, which is why only direct children are visited.
        child->setParent(nullptr);
        child->deleteLater();
    }
}

void SupportSettingsTab::showState()
{
    clearStateRow();
    const AbstractSupportPackage::State& state = package_.state();
    const bool busy = state.kind == Kind::collecting || state.kind == Kind::uploading;
    // Both stay off from collecting through uploading, so no second run starts from here; every
    // other kind, failure included, turns them on again.
    upload_->setEnabled(!busy);
    save_->setEnabled(!busy);
    switch (state.kind) {
    case Kind::idle:
        break;
    case Kind::collecting:
    case Kind::uploading: {
        QWidget* progress = SettingsForm::row(stateRow_, kStateSpacing);
        SettingsForm::rowLayout(*progress).addWidget(new BusySpinner(progress));
        SettingsForm::rowLayout(*progress).addWidget(SettingsForm::plainLabel(
            state.kind == Kind::collecting ? tr("Collecting\u2026") : tr("Uploading\u2026"), Tone::secondary,
            progress));
        static_cast<QHBoxLayout&>(SettingsForm::rowLayout(*progress)).addStretch(1);
        stateLayout_->addWidget(progress);
        break;
    }
    case Kind::uploaded: {
        // A copy, which the handlers below capture by value: they run after this method has
        // returned, when the package may hold another detail.
        const QString id = state.detail;
        QWidget* idRow = SettingsForm::row(stateRow_, kStateSpacing);
        QLabel* idLabel = new QLabel(idRow);
        // Set explicitly, since a QLabel guesses the format by default and would render an id that
        // looks like markup.
        idLabel->setTextFormat(Qt::PlainText);
        idLabel->setText(tr("Support ID: %1").arg(id));
        idLabel->setFont(DesignSystem::font(DesignSystem::TextStyle::headline));
        idLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        copy_ = new QPushButton(tr("Copy"), idRow);
        SettingsForm::rowLayout(*idRow).addWidget(idLabel);
        SettingsForm::rowLayout(*idRow).addWidget(copy_);
        static_cast<QHBoxLayout&>(SettingsForm::rowLayout(*idRow)).addStretch(1);
        stateLayout_->addWidget(idRow);
        stateLayout_->addWidget(
            SettingsForm::caption(tr("Quote this ID in your email \u2014 we already have the package."),
                                  Tone::secondary, stateRow_));
        email_ = settingsLinkButton(tr("Email support (%1)").arg(id), stateRow_);
        stateLayout_->addWidget(email_);
        connect(copy_, &QPushButton::clicked, this, [this, id] { services_.clipboard.setText(id); });
        connect(email_, &QPushButton::clicked, this, [this, id] {
            ContactLinks::open(services_, ContactLinks::supportMailURL(QStringLiteral("Support ") + id), this);
        });
        break;
    }
    case Kind::saved:
        // Both values go in with one arg() call: chained calls would search the inserted path
        // again, and a path containing "%2" would take the address.
        stateLayout_->addWidget(SettingsForm::caption(
            tr("Saved: %1 \u2014 attach it to your email to %2").arg(state.detail, ContactLinks::supportEmail()),
            Tone::secondary, stateRow_));
        break;
    case Kind::failed:
        stateLayout_->addWidget(SettingsForm::caption(state.detail, Tone::error, stateRow_));
        break;
    }
}

} // namespace kb
