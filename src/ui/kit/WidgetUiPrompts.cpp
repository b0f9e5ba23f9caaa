/*
 * Puts each question in a Qt dialog made on the heap, parented to the window that owner() picks at
 * that moment, and opened without waiting. The answer travels in a lambda connected to the
 * dialog's finished signal, which reads the result while the dialog still exists; the dialog then
 * deletes itself. The caller's context is the receiver of that connection, so destroying it drops
 * the answer though the dialog may stay open, and it must not be null. File choosers share one
 * setup function, and those that give a single path also share the opening step.
 */
#include "ui/kit/WidgetUiPrompts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <memory>
#include <vector>

namespace kb {
namespace {

// Without a default label a compiler can warn about a style added later; a value outside the enum
// still gets the information icon.
QMessageBox::Icon iconFor(UiPrompts::AlertStyle style)
{
    switch (style) {
    case UiPrompts::AlertStyle::warning:
        return QMessageBox::Warning;
    case UiPrompts::AlertStyle::critical:
        return QMessageBox::Critical;
    case UiPrompts::AlertStyle::informational:
        break;
    }
    return QMessageBox::Information;
}

// Opens a file dialog window-modally and answers with its first selected path.
void openFileDialog(QFileDialog* dialog, QObject* context, UiPrompts::TextAnswer answer)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Window modality blocks the parent window, so without a parent the whole application is
    // blocked instead.
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QFileDialog::finished, context, [dialog, answer = std::move(answer)](int result) {
        const QStringList chosen = dialog->selectedFiles();
        // An accepted dialog with nothing selected counts as cancelled, which also keeps front()
        // off an empty list.
        if (result == QDialog::Accepted && !chosen.isEmpty())
            answer(chosen.front());
        else
            answer(std::nullopt);
    });
    dialog->open();
}

// Builds what all the choosers have in common. The caller still sets the file mode,
// delete-on-close and modality, and opens the dialog. `window` may be null.
QFileDialog* fileDialog(QWidget* window, const UiPrompts::FileRequest& request)
{
    auto* dialog = new QFileDialog(window, request.title, WidgetUiPrompts::startFolder(request.folder));
    // Comes before the other settings, because Qt expects this choice to be made before a dialog's
    // properties are changed.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // A filter shows its name ("Audio files"), never its list of patterns.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    if (!request.nameFilters.isEmpty())
        dialog->setNameFilters(request.nameFilters);
    if (!request.acceptButton.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.acceptButton);
    return dialog;
}

} // namespace

WidgetUiPrompts::WidgetUiPrompts(QWidget* window)
    : window_(window)
{
}

// Asked anew for each prompt. The modal widget comes first because it blocks input to the windows
// beneath it. The result is null when nothing is active and the window given is unset or already
// destroyed, which the callers answer with application modality.
QWidget* WidgetUiPrompts::owner() const
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return window_.data();
}

// Climbs one level at a time until a folder exists: for /data/rec/new with only /data present it
// tries new, then rec, and returns /data. A path to a file gives the folder holding it.
QString WidgetUiPrompts::startFolder(const QString& folder)
{
    if (folder.isEmpty())
        return QDir::homePath();
    QString candidate = QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(folder))).absoluteFilePath();
    while (!QFileInfo(candidate).isDir()) {
        const QString parent = QFileInfo(candidate).absolutePath();
        // A root is its own parent, so without this test a root that is not there would loop
        // forever.
        if (parent == candidate)
            return QDir::homePath();
        candidate = parent;
    }
    return candidate;
}

void WidgetUiPrompts::showAlert(const Alert& alert, QObject* context, ButtonAnswer answer)
{
    QWidget* window = owner();
    auto* box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(iconFor(alert.style));
    box->setWindowTitle(QStringLiteral("Kestrelbloom"));
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.message);
    // This call creates the label searched for below, so the search has to follow it; an empty
    // text leaves no label to find.
    box->setInformativeText(alert.informativeText);
    // Informative texts carry outside words (release notes, file names): never markup.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QObject::tr("OK")} : alert.buttons;
    // Any index out of range falls back to the last button: with three titles, -1 and 5 both give
    // 2, while 0 stays 0.
    const int cancel = alert.cancelButton >= 0 && alert.cancelButton < int(titles.size()) ? alert.cancelButton
                                                                                          : int(titles.size()) - 1;
    std::vector<QPushButton*> buttons;
    for (int i = 0; i < int(titles.size()); ++i) {
        // The cancel test comes first, so a lone button takes the reject role and is both the
        // default and the Escape button.
        const auto role = i == cancel ? QMessageBox::RejectRole
                          : i == 0    ? QMessageBox::AcceptRole
                                      : QMessageBox::ActionRole;
        buttons.push_back(box->addButton(titles[i], role));
    }
    box->setDefaultButton(buttons.front());
    box->setEscapeButton(buttons[std::size_t(cancel)]);
    // The dialog may arrange its buttons by role, so the answer is the position in `buttons`,
    // which keeps the order of the titles, and not the signal's own number.
    QObject::connect(box, &QMessageBox::finished, context, [box, buttons, cancel, answer = std::move(answer)](int) {
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (box->clickedButton() == buttons[i]) {
                answer(int(i));
                return;
            }
        // Reached when none of the buttons was recorded as clicked, for instance if the dialog is
        // finished by code.
        answer(cancel);
    });
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

void WidgetUiPrompts::askText(const TextRequest& request, QObject* context, TextAnswer answer)
{
    QWidget* window = owner();
    auto* dialog = new QInputDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(request.title);
    dialog->setLabelText(request.message);
    dialog->setTextValue(request.initialText);
    if (!request.acceptButton.isEmpty())
        dialog->setOkButtonText(request.acceptButton);
    // The dialog's own field and button row take the extras; a Qt without them shows the
    // plain question.
    if (auto* field = dialog->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly))
        field->setPlaceholderText(request.placeholder);
    // Shared by the click handler that sets it and the finished handler that reads it; a plain
    // bool captured by value would give each its own copy.
    auto alternate = std::make_shared<bool>(false);
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly);
    if (buttons && !request.alternateButton.isEmpty()) {
        QPushButton* button = buttons->addButton(request.alternateButton, QDialogButtonBox::ActionRole);
        // Keeps Return from choosing this button as the default in place of the accept button.
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, alternate] {
            *alternate = true;
            // A button with the action role does not close the dialog by itself. The flag is set
            // before this call because done() emits finished, whose handler reads it.
            dialog->done(QDialog::Accepted);
        });
    }
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // The alternate text is copied because the request may be gone when the answer comes. An empty
    // field that is accepted answers with an empty string, distinct from the missing value of a
    // cancel.
    QObject::connect(dialog, &QInputDialog::finished, context,
                     [dialog, alternate, alternateText = request.alternateText, answer = std::move(answer)](int result) {
                         if (result != QDialog::Accepted)
                             answer(std::nullopt);
                         else
                             answer(*alternate ? alternateText : dialog->textValue());
                     });
    dialog->open();
}

void WidgetUiPrompts::chooseFileToOpen(const FileRequest& request, QObject* context, TextAnswer answer)
{
    QFileDialog* dialog = fileDialog(owner(), request);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    openFileDialog(dialog, context, std::move(answer));
}

// Repeats the opening steps instead of calling openFileDialog(), which would pass on only the
// first of the chosen paths.
void WidgetUiPrompts::chooseFilesToOpen(const FileRequest& request, QObject* context, FilesAnswer answer)
{
    QFileDialog* dialog = fileDialog(owner(), request);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QFileDialog::finished, context, [dialog, answer = std::move(answer)](int result) {
        answer(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList{});
    });
    dialog->open();
}

void WidgetUiPrompts::chooseFileToSave(const FileRequest& request, QObject* context, TextAnswer answer)
{
    QFileDialog* dialog = fileDialog(owner(), request);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Accepts a name that does not exist yet, which the existing-file modes would refuse.
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.suggestedName.isEmpty())
        dialog->selectFile(request.suggestedName);
    openFileDialog(dialog, context, std::move(answer));
}

void WidgetUiPrompts::chooseFolder(const FileRequest& request, QObject* context, TextAnswer answer)
{
    QFileDialog* dialog = fileDialog(owner(), request);
    // In this mode the selected entry is the folder itself, so the single-path handler serves here
    // too.
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    openFileDialog(dialog, context, std::move(answer));
}

} // namespace kb
