/*
 * Puts the quit guard's question on screen as a modal message box and reduces the operator's
 * answer to a yes or no. The box runs its own event loop, from which dismiss() can be called to
 * close it early.
 */
#include "ui/StillRecordingAlert.h"

#include "ui/QuitGuard.h"

#include <QMessageBox>
#include <QPushButton>

namespace kb {

StillRecordingAlert::StillRecordingAlert(QWidget* parent)
    : parent_(parent)
{
}

StillRecordingAlert::~StillRecordingAlert() = default;

bool StillRecordingAlert::confirmStopRecordingAndQuit()
{
    QMessageBox alert(parent_);
    alert.setIcon(QMessageBox::Critical);
    alert.setWindowTitle(QStringLiteral("Kestrelbloom"));
    alert.setText(QString::fromUtf8(QuitGuard::kAlertMessage));
    alert.setInformativeText(QString::fromUtf8(QuitGuard::kAlertInformativeText));
    QPushButton* cancel = alert.addButton(QString::fromUtf8(QuitGuard::kCancelButton), QMessageBox::RejectRole);
    QPushButton* stop =
        alert.addButton(QString::fromUtf8(QuitGuard::kStopAndQuitButton), QMessageBox::DestructiveRole);
    alert.setDefaultButton(cancel);
    alert.setEscapeButton(cancel);
    // Lets dismiss() reach the box while exec() is blocking; null whenever no box is open.
    open_ = &alert;
    alert.exec();
    open_ = nullptr;
    // Escape or a reject() from dismiss() never counts as the stop button, so both give false.
    return alert.clickedButton() == stop;
}

void StillRecordingAlert::dismiss()
{
    if (QMessageBox* alert = open_.data())
        alert->reject();
}

} // namespace kb
