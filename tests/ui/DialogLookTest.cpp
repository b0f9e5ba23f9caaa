// On a real X display (DesktopTestMain), where the desktop theme would give alerts its
// stock pictures and dialog buttons a green tick and a red cross: alerts show the studio's
// own symbols or none, and dialog buttons no icons.

#include "ViewTestSupport.h"
#include "support/TestSupport.h"

#include "ui/StillRecordingAlert.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/WidgetUiPrompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QInputDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace kb {
namespace {

// Whether every solid pixel of `picture` is `colour` (edges, drawn partly clear, aside),
// and there is some: one of the studio's one-colour symbols, not a shaded stock picture.
bool isSymbolIn(const QPixmap& picture, QColor colour)
{
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    int solid = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) < 250)
                continue;
            ++solid;
            if (!test::near(pixel, colour, 2))
                return false;
        }
    return solid > 0;
}

TEST(DialogLookTest, AlertsShowTheStudiosSymbolsOrNoneAndButtonsNoIcons)
{
    const test::StudioLook look;
    WidgetUiPrompts prompts;
    QObject context;
    const auto openAlert = [&](UiPrompts::AlertStyle style) -> QMessageBox* {
        UiPrompts::Alert alert;
        alert.style = style;
        alert.message = QStringLiteral("Something to know");
        prompts.showAlert(alert, &context, [](int) {});
        return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    };
    QMessageBox* warning = openAlert(UiPrompts::AlertStyle::warning);
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(isSymbolIn(warning->iconPixmap(), DesignSystem::orange()));
    for (QAbstractButton* button : warning->buttons())
        EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
    warning->reject();
    QMessageBox* note = openAlert(UiPrompts::AlertStyle::informational);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->iconPixmap().isNull());
    note->reject();

    // The quit guard's "Still recording!".
    StillRecordingAlert quitGuard;
    bool critical = false;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(test::waitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        critical = isSymbolIn(box->iconPixmap(), DesignSystem::red());
        box->reject();
    });
    quitGuard.confirmStopRecordingAndQuit();
    EXPECT_TRUE(critical);

    // A question for a name: OK and Cancel without the theme's tick and cross.
    prompts.askText({QStringLiteral("Rename"), QStringLiteral("Name:"), QStringLiteral("Host"), {}}, &context,
                    [](std::optional<QString>) {});
    auto* question = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(question, nullptr);
    const auto buttons = question->findChildren<QPushButton*>();
    ASSERT_GE(buttons.size(), 2);
    for (const QPushButton* button : buttons)
        EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
    question->reject();
}

} // namespace
} // namespace kb
