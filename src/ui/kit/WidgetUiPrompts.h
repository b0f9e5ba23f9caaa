#pragma once

#include "ui/kit/UiPrompts.h"

#include <QPointer>
#include <QWidget>

namespace kb {

// UiPrompts with Qt's dialogs, each modal to the window given and opened with open(), so
// the event loop never nests. A dialog deletes itself once answered. The window must
// outlive the prompts it was given; prompts opened with a null window are application
// modal.
class WidgetUiPrompts final : public UiPrompts {
public:
    explicit WidgetUiPrompts(QWidget* window = nullptr);

    void showAlert(const Alert& alert, QObject* context, ButtonAnswer answer) override;
    void askText(const TextRequest& request, QObject* context, TextAnswer answer) override;
    void chooseFileToOpen(const FileRequest& request, QObject* context, TextAnswer answer) override;
    void chooseFilesToOpen(const FileRequest& request, QObject* context, FilesAnswer answer) override;
    void chooseFileToSave(const FileRequest& request, QObject* context, TextAnswer answer) override;
    void chooseFolder(const FileRequest& request, QObject* context, TextAnswer answer) override;

private:
    QPointer<QWidget> window_;
};

} // namespace kb
