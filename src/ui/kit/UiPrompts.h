#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kb {

// The questions views put to the operator: alerts, a line of text, and the open, save and
// folder choosers. Nothing blocks: each call returns at once and the answer arrives later
// through its callback, on the main thread, exactly once, unless `context` is destroyed
// first (then it never arrives). The desktop's dialogs in the application
// (WidgetUiPrompts), a scripted fake in tests and the UI fixture.
//
// Texts arrive translated. Main thread only.
class UiPrompts {
public:
    enum class AlertStyle { informational, warning, critical };

    struct Alert {
        AlertStyle style = AlertStyle::informational;
        // The bold first line, and the smaller text under it.
        QString message;
        QString informativeText;
        // Button titles, the first being the default (Return); none: a single "OK".
        QStringList buttons;
        // The button that Escape and closing the alert answer with; -1: the last one.
        int cancelButton = -1;
    };

    struct TextRequest {
        QString title;
        QString message;
        QString initialText;
        QString acceptButton;
        // The grey hint in the empty field.
        QString placeholder{};
        // A third button beside accept and cancel that answers with `alternateText`
        // whatever the field holds ("Use Device Name" answering with ""); none when empty.
        QString alternateButton{};
        QString alternateText{};
    };

    struct FileRequest {
        QString title;
        // Where the chooser opens; empty: its own choice.
        QString folder;
        // The file name offered by the save chooser.
        QString suggestedName;
        // Qt name filters ("ZIP archive (*.zip)"); empty: every file.
        QStringList nameFilters;
        // The title of the button that confirms the choice; empty: the chooser's own.
        QString acceptButton{};
    };

    // The index of the button chosen.
    using ButtonAnswer = std::function<void(int button)>;
    // The text or path chosen; none when cancelled.
    using TextAnswer = std::function<void(std::optional<QString>)>;

    virtual ~UiPrompts() = default;

    virtual void showAlert(const Alert& alert, QObject* context, ButtonAnswer answer) = 0;
    virtual void askText(const TextRequest& request, QObject* context, TextAnswer answer) = 0;
    virtual void chooseFileToOpen(const FileRequest& request, QObject* context, TextAnswer answer) = 0;
    // Several existing files at once, in the order chosen; empty when cancelled. Without
    // an override of its own a chooser offers one file (chooseFileToOpen).
    using FilesAnswer = std::function<void(QStringList paths)>;
    virtual void chooseFilesToOpen(const FileRequest& request, QObject* context, FilesAnswer answer)
    {
        chooseFileToOpen(request, context, [answer = std::move(answer)](std::optional<QString> path) {
            answer(path ? QStringList{*path} : QStringList{});
        });
    }
    // The path chosen for a new file; asking about replacing one is the chooser's.
    virtual void chooseFileToSave(const FileRequest& request, QObject* context, TextAnswer answer) = 0;
    virtual void chooseFolder(const FileRequest& request, QObject* context, TextAnswer answer) = 0;
};

} // namespace kb
