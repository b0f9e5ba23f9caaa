// A name field's Escape puts back the text its editing began with, however the editing
// began: by a click, by the activation of a window that was clicked while not active,
// and across a deactivation in the middle of the editing.

#include "support/TestSupport.h"

#include "ui/kit/NameField.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kb {
namespace {

TEST(NameFieldTest, EscapePutsBackTheTextTheEditingBeganWith)
{
    enum class Start { click, activation, deactivationInBetween };
    for (const Start start : {Start::click, Start::activation, Start::deactivationInBetween}) {
        SCOPED_TRACE(int(start));
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new NameField(NameField::Escape::restoresText);
        field->setText(QStringLiteral("Host"));
        layout->addWidget(field);
        QWidget elsewhere;
        window.show();
        elsewhere.show();
        const auto activate = [](QWidget& which) {
            which.activateWindow();
            return QTest::qWaitForWindowActive(&which);
        };
        if (start == Start::activation) {
            ASSERT_TRUE(activate(elsewhere));
            field->setFocus(Qt::MouseFocusReason); // the click that activates the window
            ASSERT_TRUE(activate(window));
        } else {
            ASSERT_TRUE(activate(window));
            field->setFocus(Qt::MouseFocusReason);
        }
        ASSERT_TRUE(field->hasFocus());
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClicks(field, QStringLiteral(" 2"));
        if (start == Start::deactivationInBetween) {
            ASSERT_TRUE(activate(elsewhere));
            ASSERT_TRUE(activate(window));
            ASSERT_TRUE(field->hasFocus());
        }
        QSignalSpy edits(field, &QLineEdit::textEdited);
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_EQ(field->text(), QStringLiteral("Host"));
        ASSERT_EQ(edits.count(), 1);
        EXPECT_EQ(edits.front().front().toString(), QStringLiteral("Host")) << "the owner is told";
        EXPECT_FALSE(field->hasFocus());
    }
}

} // namespace
} // namespace kb
