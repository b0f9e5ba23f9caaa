// Clicks end a text field's editing only outside the field, and still reach their target.

#include "ui/TextEditingClickMonitor.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kb {
namespace {

// Each block of the test builds a fresh one, so focus, text and the click count of one case never
// reach the next. Building it already puts the first field into editing, with "Intro" typed.
struct Window {
    Window()
    {
        auto* layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        other = new QLineEdit(&window);
        button = new QPushButton(QStringLiteral("Cut"), &window);
        // Since a plain QWidget has no focus policy, Qt itself moves no focus when it is clicked,
        // so a field that loses focus then was released by the monitor.
        picture = new QWidget(&window); // takes no focus, like a video preview
        picture->setMinimumSize(200, 120);
        for (QWidget* widget : {static_cast<QWidget*>(field), static_cast<QWidget*>(other),
                                static_cast<QWidget*>(button), picture})
            layout->addWidget(widget);
        QObject::connect(button, &QPushButton::clicked, [this] { ++pressed; });
        // On the application the filter sees events before the widget they are meant for. Qt drops
        // the filter when the monitor is destroyed.
        qApp->installEventFilter(&monitor);
        window.show();
        window.activateWindow();
        // hasFocus() is true only in the active window, so activation has to come before the focus
        // and the typing.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("Intro"));
    }

    TextEditingClickMonitor monitor;
    QWidget window;
    QLineEdit* field = nullptr;
    QLineEdit* other = nullptr;
    QPushButton* button = nullptr;
    QWidget* picture = nullptr;
    int pressed = 0;
};

TEST(TextEditingClickMonitorTest, ClicksOutsideTheFieldEndEditing)
{
    {
        Window w;
        ASSERT_TRUE(w.field->hasFocus());
        QTest::mouseClick(w.field, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_TRUE(w.field->hasFocus()) << "a click inside keeps the caret";
        QTest::mouseClick(w.picture, Qt::LeftButton);
        EXPECT_FALSE(w.field->hasFocus()) << "a click on a surface without focus ends the edit";
        EXPECT_EQ(w.field->text(), QStringLiteral("Intro"));
    }
    {
        Window w;
        QTest::mouseClick(w.button, Qt::LeftButton);
        EXPECT_FALSE(w.field->hasFocus());
        // Exactly 1 means the click was neither swallowed nor delivered twice.
        EXPECT_EQ(w.pressed, 1) << "the click still presses the button";
    }
    {
        Window w;
        // The first field keeps its focus here, so the next click starts from an edit still in
        // progress.
        QTest::mouseClick(w.picture, Qt::RightButton);
        EXPECT_TRUE(w.field->hasFocus()) << "only the left button ends editing";
        QTest::mouseClick(w.other, Qt::LeftButton);
        EXPECT_TRUE(w.other->hasFocus()) << "another field takes over the editing";
    }
}

} // namespace
} // namespace kb
