// The quit guard's alert as the operator sees it, answered by clicks, Return and dismissal.

#include "support/TestSupport.h"
#include "ui/StillRecordingAlert.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace kb {
namespace {

// Runs `act` on the alert once it is open (from inside its modal loop).
void whenOpen(std::function<void(QMessageBox&)> act)
{
    QTimer::singleShot(0, [act = std::move(act)] {
        ASSERT_TRUE(test::waitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }));
        act(*qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
    });
}

QPushButton* buttonNamed(QMessageBox& alert, const char* text)
{
    for (QAbstractButton* button : alert.buttons()) {
        if (button->text() == QString::fromUtf8(text))
            return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

TEST(StillRecordingAlertTest, TextsButtonsAndAnswers)
{
    StillRecordingAlert alert;
    whenOpen([](QMessageBox& box) {
        EXPECT_EQ(box.text(), QStringLiteral("Still recording!"));
        EXPECT_EQ(box.informativeText(),
                  QStringLiteral("Stop the recording and quit? All files are closed properly first."));
        EXPECT_EQ(box.icon(), QMessageBox::Critical);
        EXPECT_EQ(box.buttons().size(), 2);
        QPushButton* cancel = buttonNamed(box, "Cancel");
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(box.defaultButton(), cancel);
        ASSERT_NE(buttonNamed(box, "Stop Recording and Quit"), nullptr);
        // Return presses the default button.
        QTest::keyClick(&box, Qt::Key_Return);
    });
    EXPECT_FALSE(alert.confirmStopRecordingAndQuit());

    whenOpen([](QMessageBox& box) { buttonNamed(box, "Stop Recording and Quit")->click(); });
    EXPECT_TRUE(alert.confirmStopRecordingAndQuit());

    whenOpen([&alert](QMessageBox&) { alert.dismiss(); });
    EXPECT_FALSE(alert.confirmStopRecordingAndQuit());
    alert.dismiss(); // harmless when none is open
}

} // namespace
} // namespace kb
