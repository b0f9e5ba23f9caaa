// The director's shortcut, as a real key event through the application, toggles the
// director and never reaches the focused field; other keys pass.

#include "ui/DemoDirectorKeyFilter.h"

#include "AppStateTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace kb {
namespace {

TEST(DemoDirectorKeyFilterTest, TheShortcutTogglesTheDirectorAndIsSwallowed)
{
    test::AppStateRig rig;
    AppState& state = *rig.state;
    DemoDirectorKeyFilter filter(state);
    // Installed on the application, the filter sees a key before the focused field does.
    qApp->installEventFilter(&filter);
    QLineEdit field;
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    field.setFocus();

    const Qt::KeyboardModifiers shortcut = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Whether the key flips the director, not the state it ends in: the second row is true
        // although it switches the director off.
        bool toggles;
    };
    // The director's state carries over from row to row: the first three each flip it, and the
    // remaining four must leave it as it is.
    const Case cases[] = {
        {"Ctrl+Alt+Meta+D", Qt::Key_D, shortcut, true},
        {"again: off", Qt::Key_D, shortcut, true},
        {"with keypad flag", Qt::Key_D, shortcut | Qt::KeypadModifier, true},
        {"with Shift", Qt::Key_D, shortcut | Qt::ShiftModifier, false},
        {"without Meta", Qt::Key_D, Qt::ControlModifier | Qt::AltModifier, false},
        {"another letter", Qt::Key_E, shortcut, false},
        {"plain d", Qt::Key_D, Qt::NoModifier, false},
    };
    for (const Case& c : cases) {
        const bool before = state.isDemoDirectorActive();
        const QString textBefore = field.text();
        QTest::keyClick(&field, c.key, c.modifiers);
        EXPECT_EQ(state.isDemoDirectorActive() != before, c.toggles) << c.what;
        // Text is compared only for keys that toggle, because the others go on to the field and
        // may type there.
        if (c.toggles)
            EXPECT_EQ(field.text(), textBefore) << c.what;
    }
    // Holds because plain d is the last row; a row added after it that types something would
    // change the ending.
    EXPECT_TRUE(field.text().endsWith(QLatin1Char('d'))) << field.text().toStdString(); // plain d reached it
    qApp->removeEventFilter(&filter);
}

} // namespace
} // namespace kb
