/*
 * Shows one of three states in a single line, with no record of its own of the measurement. The
 * constructor calls showState() once, so a new row reads "Not measured" until its owner calls it
 * again.
 */
#include "ui/settings/MeasurementRow.h"

#include "ui/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace kb {

MeasurementRow::MeasurementRow(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    spinner_ = new QProgressBar(this);
    // An equal minimum and maximum of 0 turns the bar into Qt's moving busy indicator.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(28, 8);
    status_ = SettingsForm::plainLabel(QString(), SettingsForm::Tone::secondary, this);
    button_ = new QPushButton(tr("Measure Again"), this);
    layout->addWidget(spinner_);
    layout->addWidget(status_);
    layout->addStretch(1);
    layout->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, &MeasurementRow::measureRequested);
    showState(false, std::nullopt, false);
}

void MeasurementRow::showState(bool measuring, const std::optional<QString>& result, bool warned)
{
    spinner_->setVisible(measuring);
    // A running test goes before an old result, so measuring again hides the former value.
    if (measuring) {
        status_->setText(tr("Measuring\u2026"));
        SettingsForm::setTone(*status_, SettingsForm::Tone::secondary);
    } else if (result) {
        status_->setText(*result);
        // The label keeps its tone between calls, so each branch sets it; otherwise orange would
        // outlast its warning.
        SettingsForm::setTone(*status_, warned ? SettingsForm::Tone::warning : SettingsForm::Tone::secondary);
    } else {
        status_->setText(tr("Not measured"));
        SettingsForm::setTone(*status_, SettingsForm::Tone::secondary);
    }
}

void MeasurementRow::setButtonEnabled(bool enabled)
{
    button_->setEnabled(enabled);
}

} // namespace kb
