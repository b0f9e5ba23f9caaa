/*
 * Lays out the assistant's closing page once, in the constructor; after that two signals do the
 * work: the checkbox writes straight to the updater, and a click on the guide link opens the web
 * guide. The updater is read only while the page is built, so a flag or feed that changes later is
 * not shown here.
 */
#include "ui/onboarding/OnboardingDoneStep.h"

#include "app/update/Updater.h"
#include "ui/kit/DesignSystem.h"
#include "ui/onboarding/OnboardingParts.h"
#include "ui/onboarding/OnboardingText.h"
#include "ui/settings/ContactLinks.h"
#include "ui/settings/SettingsForm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace kb {

OnboardingDoneStep::OnboardingDoneStep(Updater& updater, UiServices services, QWidget* parent)
    : QWidget(parent)
    , services_(services)
{
    setObjectName(QStringLiteral("onboardingDone"));
    QVBoxLayout& column = OnboardingParts::column(*this);
    column.addWidget(OnboardingParts::title(tr("You're ready"), OnboardingParts::TitleSize::large));
    column.addWidget(OnboardingParts::explanation(tr("Add your cameras with ") + QStringLiteral("\"") + tr("Add Source")
                                                  + QStringLiteral("\"")
                                                  + tr(", arm your audio tracks, and hit record.")));

    // The toggle with its caption right under it.
    auto* updates = new QWidget(this);
    auto* updatesLayout = new QVBoxLayout(updates);
    updatesLayout->setContentsMargins(0, 0, 0, 0);
    updatesLayout->setSpacing(2);
    updates_ = new QCheckBox(tr("Check for updates automatically"), updates);
    // Set before toggled is connected below: setChecked() emits that signal too when the state
    // changes, and a starting value of true would be written back to the updater.
    updates_->setChecked(updater.automaticallyChecksForUpdates());
    updates_->setEnabled(updater.hasFeed());
    updatesLayout->addWidget(updates_);
    updatesCaption_ = SettingsForm::caption(tr("Updates come from your package manager."), SettingsForm::Tone::secondary,
                                            updates);
    updatesCaption_->setVisible(!updater.hasFeed());
    updatesLayout->addWidget(updatesCaption_);
    column.addWidget(updates);
    // Only the operator's clicks reach the updater; the value it started with is its own.
    connect(updates_, &QCheckBox::toggled, &updater, &Updater::setAutomaticallyChecksForUpdates);

    auto* guideRow = new QWidget(this);
    auto* guideLayout = new QHBoxLayout(guideRow);
    guideLayout->setContentsMargins(0, 0, 0, 0);
    guideLayout->setSpacing(6);
    QLabel* lead = SettingsForm::caption(tr("The full guide with pictures lives at"), SettingsForm::Tone::secondary, guideRow);
    // Kept on one line so that the link follows directly after the words.
    lead->setWordWrap(false);
    guideLayout->addWidget(lead);
    guide_ = new QLabel(guideRow);
    guide_->setTextFormat(Qt::RichText);
    guide_->setFont(DesignSystem::font(DesignSystem::TextStyle::caption));
    // The href is only a token that makes the text a link. QLabel does not open links by itself by
    // default but emits linkActivated, and the handler below ignores the token and asks for the
    // real address. The label is escaped because this text is read as markup.
    guide_->setText(QStringLiteral("<a href=\"guide\" style=\"color: %1; text-decoration: none;\">%2</a>")
                        .arg(DesignSystem::blue().name(), OnboardingText::guideLabel().toHtmlEscaped()));
    guide_->setCursor(Qt::PointingHandCursor);
    guideLayout->addWidget(guide_);
    guideLayout->addStretch(1);
    column.addWidget(guideRow);
    column.addStretch(1);
    // The locale is read at the click, not when the page is built.
    connect(guide_, &QLabel::linkActivated, this,
            [this] { ContactLinks::open(services_, ContactLinks::guideURL(QLocale()), this); });
}

} // namespace kb
