#pragma once

#include "ui/kit/UiPrompts.h"

#include <QPointer>
#include <QWidget>

namespace kb {

// UiPrompts with Qt's dialogs (never the desktop's own, so they wear the studio's dark
// look), opened with open(), so the event loop never nests. Each is modal to, and centred
// over, the window the operator works in: the active modal dialog (the assistant), else
// the active window (the settings), else the window given. A dialog deletes itself once
// answered. Prompts with none of these are application modal.
//
// A file chooser opens in the folder asked for, or the nearest folder above it that
// exists (a recording folder not made yet), or else the home folder; never in the
// process's working folder. Its filters show their names only ("Audio files"), not their
// patterns.
class WidgetUiPrompts final : public UiPrompts {
public:
    explicit WidgetUiPrompts(QWidget* window = nullptr);

    // The window prompts stand over when no other window is active (the main window).
    void setWindow(QWidget* window) { window_ = window; }
    // The folder a chooser asked to open in `folder` starts in.
    static QString startFolder(const QString& folder);

    void showAlert(const Alert& alert, QObject* context, ButtonAnswer answer) override;
    void askText(const TextRequest& request, QObject* context, TextAnswer answer) override;
    void chooseFileToOpen(const FileRequest& request, QObject* context, TextAnswer answer) override;
    void chooseFilesToOpen(const FileRequest& request, QObject* context, FilesAnswer answer) override;
    void chooseFileToSave(const FileRequest& request, QObject* context, TextAnswer answer) override;
    void chooseFolder(const FileRequest& request, QObject* context, TextAnswer answer) override;

private:
    QWidget* owner() const;

    QPointer<QWidget> window_;
};

} // namespace kb
