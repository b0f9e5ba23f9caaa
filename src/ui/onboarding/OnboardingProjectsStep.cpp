/*
 * Four checkboxes mirror four flags in AppSettings, which stays the one source of truth. A click
 * runs the matching setter directly; a change signal from the settings, whoever caused it, makes
 * showSettings() read all four flags again. The boxes are filled the same way once at
 * construction.
 */
#include "ui/onboarding/OnboardingProjectsStep.h"

#include "app/state/AppSettings.h"
#include "ui/onboarding/OnboardingParts.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kb {

OnboardingProjectsStep::OnboardingProjectsStep(AppSettings& settings, QWidget* parent)
    : QWidget(parent)
    , settings_(settings)
{
    setObjectName(QStringLiteral("onboardingProjects"));
    QVBoxLayout& column = OnboardingParts::column(*this);
    column.addWidget(OnboardingParts::title(tr("Project files")));
    column.addWidget(
        OnboardingParts::explanation(tr("Which editor(s) should Kestrelbloom generate ready-to-import projects for?")));

    // Titles, setters and the values in showSettings() are matched by index alone, so a reordered
    // or added entry must change in all three; index 2 is Final Cut Pro in each.
    const std::array<QString, 4> titles{tr("Premiere Pro (.xml)"), tr("DaVinci Resolve (.xml)"),
                                        tr("Final Cut Pro (.fcpxml)"), tr("Vertical 9:16 social sequence")};
    const std::array<void (AppSettings::*)(bool), 4> setters{
        &AppSettings::setNleExportPremiere, &AppSettings::setNleExportResolve, &AppSettings::setNleExportFinalCut,
        &AppSettings::setNleExportSoMe};
    for (std::size_t i = 0; i < toggles_.size(); ++i) {
        toggles_[i] = new QCheckBox(titles[i], this);
        column.addWidget(toggles_[i]);
        connect(toggles_[i], &QCheckBox::toggled, &settings_, setters[i]);
    }
    column.addStretch(1);
    for (auto signal : {&AppSettings::nleExportPremiereChanged, &AppSettings::nleExportResolveChanged,
                        &AppSettings::nleExportFinalCutChanged, &AppSettings::nleExportSoMeChanged})
        connect(&settings_, signal, this, &OnboardingProjectsStep::showSettings);
    showSettings();
}

void OnboardingProjectsStep::showSettings()
{
    const std::array<bool, 4> values{settings_.nleExportPremiere(), settings_.nleExportResolve(),
                                     settings_.nleExportFinalCut(), settings_.nleExportSoMe()};
    for (std::size_t i = 0; i < toggles_.size(); ++i) {
        // Without the blocker, setChecked() would emit toggled and write the value just read back
        // into the settings.
        const QSignalBlocker block(toggles_[i]);
        toggles_[i]->setChecked(values[i]);
    }
}

} // namespace kb
