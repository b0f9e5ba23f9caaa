#pragma once

#include "ui/QuitConfirmation.h"

#include <QPointer>

class QMessageBox;
class QWidget;

namespace kb {

// The quit guard's alert: critical style, "Still recording!", with "Cancel" (the default
// button, also Escape and Return) and "Stop Recording and Quit". The texts are fixed
// English. Main thread only.
class StillRecordingAlert final : public QuitConfirmation {
public:
    // `parent` (the main window; may be null) centres the alert; it must outlive this.
    explicit StillRecordingAlert(QWidget* parent = nullptr);
    ~StillRecordingAlert() override;

    void setParentWidget(QWidget* parent) { parent_ = parent; }

    bool confirmStopRecordingAndQuit() override;
    void dismiss() override;

private:
    QWidget* parent_;
    QPointer<QMessageBox> open_;
};

} // namespace kb
