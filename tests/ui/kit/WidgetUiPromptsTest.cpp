// The desktop prompts never block, answer once through their callback, and drop the
// answer when the asking object has gone; file choosers are Qt's own, over their window,
// and start in a folder that exists.

#include "support/TestSupport.h"

#include "ui/audio/SoundFiles.h"
#include "ui/kit/WidgetUiPrompts.h"

#include <QApplication>
#include <QDir>
#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kb {
namespace {

// Drives the desktop prompts as an operator would: each test asks through WidgetUiPrompts, picks
// up the dialog that appears, works its buttons or fields, and then looks at what the callback
// received. Asking returns before there is an answer, so dialogs and answers are both awaited with
// test::waitUntil. openDialog finds alerts and text prompts among the visible top-level widgets,
// which skips one already closed, and gives null when none appears in time. File choosers are
// looked up as children of their window instead.
template <class Dialog>
Dialog* openDialog()
{
    Dialog* found = nullptr;
    test::waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible())
                found = dialog;
        return found != nullptr;
    });
    return found;
}

// Compares the whole text exactly and gives null when no button carries it.
QAbstractButton* buttonTitled(QMessageBox& box, const QString& title)
{
    for (QAbstractButton* button : box.buttons())
        if (button->text() == title)
            return button;
    return nullptr;
}

TEST(WidgetUiPromptsTest, AlertAnswersWithTheButtonChosenWithoutBlocking)
{
    WidgetUiPrompts prompts;
    QObject context;
    // Every call is kept, not just the last, so the comparison below would also show a second
    // answer to the same alert.
    std::vector<int> answers;
    UiPrompts::Alert alert;
    alert.style = UiPrompts::AlertStyle::warning;
    alert.message = QStringLiteral("Delete <b>session</b>?");
    alert.informativeText = QStringLiteral("<img src=\"x\"> notes");
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Keep"), QStringLiteral("Cancel")};
    // An index into buttons: 2 is "Cancel", which the box must then use for Escape.
    alert.cancelButton = 2;
    prompts.showAlert(alert, &context, [&](int button) { answers.push_back(button); });
    EXPECT_TRUE(answers.empty()); // returned before any answer

    QMessageBox* box = openDialog<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), alert.message);
    // text() returns the string with its tags whatever the format is; only PlainText makes the box
    // show "<b>" as typed.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // QMessageBox::textFormat() does not speak for the informative text, so its label is fetched
    // by the object name Qt gives it.
    const auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    // With no default named in the request, the first button is the one Enter presses.
    EXPECT_EQ(box->defaultButton(), buttonTitled(*box, QStringLiteral("Delete")));
    EXPECT_EQ(box->escapeButton(), buttonTitled(*box, QStringLiteral("Cancel")));
    buttonTitled(*box, QStringLiteral("Keep"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return !answers.empty(); }));
    // The answer is the position in alert.buttons: Delete 0, Keep 1, Cancel 2.
    EXPECT_EQ(answers, std::vector<int>{1});

    // The asker is gone before the operator answers: nothing is called.
    auto gone = std::make_unique<QObject>();
    bool called = false;
    // An alert without buttons of its own still gets one, which is clicked below.
    prompts.showAlert({}, gone.get(), [&](int) { called = true; });
    box = openDialog<QMessageBox>();
    ASSERT_NE(box, nullptr);
    // The context goes while the box is open, so the click still happens but its answer has nobody
    // to reach.
    gone.reset();
    box->buttons().front()->click();
    // The condition never holds, so this waits the full 50 ms; checking at once could miss an
    // answer that arrives late.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(called);
}

TEST(WidgetUiPromptsTest, TextPromptGivesTheTextOrNothing)
{
    WidgetUiPrompts prompts;
    QObject context;
    std::vector<std::optional<QString>> answers;
    // The third field is the text the dialog opens with.
    prompts.askText({QStringLiteral("Rename"), QStringLiteral("Name:"), QStringLiteral("Cam 1"), {}}, &context,
                    [&](std::optional<QString> text) { answers.push_back(std::move(text)); });
    QInputDialog* dialog = openDialog<QInputDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->textValue(), QStringLiteral("Cam 1"));
    dialog->setTextValue(QStringLiteral("Host"));
    dialog->accept();
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 1; }));

    // Asked only after the first answer is in, so answers[0] belongs to the accepted dialog and
    // answers[1] to the rejected one.
    prompts.askText({}, &context, [&](std::optional<QString> text) { answers.push_back(std::move(text)); });
    dialog = openDialog<QInputDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[0], std::optional(QStringLiteral("Host")));
    // Cancelling gives no value at all, which callers can tell from an accepted text, even an
    // empty one.
    EXPECT_EQ(answers[1], std::nullopt);
}

TEST(WidgetUiPromptsTest, TextPromptsThirdButtonAnswersWithItsOwnText)
{
    WidgetUiPrompts prompts;
    QObject context;
    std::vector<std::optional<QString>> answers;
    UiPrompts::TextRequest request{QStringLiteral("Rename Source"), QStringLiteral("The name follows the source."),
                                   QStringLiteral("Cam 1"), QStringLiteral("Save")};
    request.placeholder = QStringLiteral("Name");
    request.alternateButton = QStringLiteral("Use Device Name");
    // An empty text is a real answer here: the third button must hand over an optional that holds
    // it, not the nullopt of a cancelled prompt.
    request.alternateText = QString();
    // Puts the same request up again, since each answer closes its dialog.
    const auto ask = [&] {
        prompts.askText(request, &context, [&](std::optional<QString> text) { answers.push_back(std::move(text)); });
        return openDialog<QInputDialog>();
    };

    QInputDialog* dialog = ask();
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Name"));
    QPushButton* alternate = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Use Device Name"))
            alternate = button;
    ASSERT_NE(alternate, nullptr);
    // Enter in the field must save the typed name, so the third button may not be the default.
    EXPECT_FALSE(alternate->isDefault());
    // Typed first to show that the third button answers with alternateText and drops what is in
    // the field.
    dialog->setTextValue(QStringLiteral("typed, but not saved"));
    alternate->click();
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 1; }));

    dialog = ask();
    ASSERT_NE(dialog, nullptr);
    dialog->setTextValue(QStringLiteral("Host"));
    // The ordinary accept still returns the field's text, although the request has a third button.
    dialog->accept();
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[0], std::optional(QString()));
    EXPECT_EQ(answers[1], std::optional(QStringLiteral("Host")));
}

TEST(WidgetUiPromptsTest, ChoosersStartInAFolderThatExistsNeverTheWorkingFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("Videos")));
    const QString videos = QDir(root.path()).filePath(QStringLiteral("Videos"));
    struct Case {
        QString asked;
        QString expected;
    };
    // No folder asked for gives the home folder. An existing one is kept. "Videos/Kestrelbloom/not
    // yet" lacks its last two levels, so the nearest existing parent, Videos, is taken.
    // "Videos/../Videos/" comes back cleaned, without the dots or the trailing slash.
    const Case cases[] = {
        {QString(), QDir::homePath()},
        {videos, videos},
        {videos + QStringLiteral("/Kestrelbloom/not yet"), videos},
        {videos + QStringLiteral("/../Videos/"), videos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.asked));
        EXPECT_EQ(WidgetUiPrompts::startFolder(c.asked), c.expected);
    }

    // The chooser itself: Qt's own (dark) dialog, over the window given, in that folder.
    QWidget window;
    window.resize(400, 300);
    window.show();
    WidgetUiPrompts prompts(&window);
    QObject context;
    // The Kestrelbloom folder is not there, so the chooser has to open one level up, in Videos.
    prompts.chooseFolder({QStringLiteral("Choose Recording Folder"), videos + QStringLiteral("/Kestrelbloom"), {}, {}},
                         &context, [](std::optional<QString>) {});
    QFileDialog* dialog = nullptr;
    test::waitUntil([&] {
        // Searched under the window, so a chooser opened without that parent is not found.
        dialog = window.findChild<QFileDialog*>();
        return dialog && dialog->isVisible();
    });
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), videos);
    // Closes the chooser while its window, the prompts and the context still exist.
    dialog->reject();
}

// Add Sounds' chooser names its filter "Audio files", not the hundred patterns behind it.
TEST(WidgetUiPromptsTest, AFilterShowsItsNameNotItsPatterns)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    WidgetUiPrompts prompts(&window);
    QObject context;
    const QStringList filters = SoundFiles::nameFilters();
    // A filter with only a few patterns would prove little; this one must hold more than ten.
    ASSERT_GT(filters.front().count(QStringLiteral("*.")), 10);
    prompts.chooseFilesToOpen({QStringLiteral("Add Sounds"), {}, {}, filters}, &context, [](QStringList) {});
    QFileDialog* dialog = nullptr;
    test::waitUntil([&] {
        dialog = window.findChild<QFileDialog*>();
        return dialog && dialog->isVisible();
    });
    ASSERT_NE(dialog, nullptr);
    // The object name of the type list in Qt's own file dialog; a native chooser would have no
    // such child.
    auto* shown = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(shown, nullptr);
    // One filter gives one entry, so item 0 below is the whole list.
    ASSERT_EQ(shown->count(), 1);
    EXPECT_EQ(shown->itemText(0).toStdString(), "Audio files");
    dialog->reject();
}

} // namespace
} // namespace kb
