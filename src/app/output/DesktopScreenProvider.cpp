/*
 * Describes the desktop's screens as plain values and signals when they change. Every query reads
 * the application's current screen list afresh, so nothing is cached between calls. Keys are
 * turned back into screens by position, which ties the order of the descriptions to that of the
 * application's list.
 */
#include "app/output/ScreenKeys.h"
#include "app/output/ScreenProvider.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <memory>

namespace kb {
namespace {

bool hasGuiApplication()
{
    // False without an application object and also under a plain QCoreApplication, which has no
    // screens to ask for.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// The screen the main window shows on, else the primary screen; null when neither is known.
const QScreen* mainWindowScreen()
{
    // The first top-level window whose object name starts with "main" decides, so renaming that
    // window changes which screen counts as the main one.
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName().startsWith(QLatin1String("main")) && window->screen())
            return window->screen();
    }
    return QGuiApplication::primaryScreen();
}

std::vector<ScreenInfo> describeDesktop()
{
    std::vector<ScreenInfo> list;
    if (!hasGuiApplication())
        return list;
    const QScreen* main = mainWindowScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Trimming removes the joining space when one part is empty: no manufacturer and model
        // "X1" gives "X1", and two empty parts give an empty text.
        const QString model = QStringLiteral("%1 %2").arg(screen->manufacturer(), screen->model()).trimmed();
        list.push_back({screen->name(), screen->geometry(), screen->serialNumber(), model, screen == main});
    }
    return list;
}

// Screens followed through the application's added and removed signals and each screen's
// geometry changes.
class DesktopScreenProvider final : public ScreenProvider {
public:
    DesktopScreenProvider()
    {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        // A provider built before the GUI application exists stays without signals even if one is
        // created later, though screens() would then list its screens.
        if (!app)
            return;
        connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
            // Screens added later need their own geometry connection, since the loop below covers
            // only those present now.
            watch(screen);
            emit screensChanged();
        });
        connect(app, &QGuiApplication::screenRemoved, this, [this] { emit screensChanged(); });
        for (QScreen* screen : QGuiApplication::screens())
            watch(screen);
    }

    std::vector<ScreenInfo> screens() const override { return describeDesktop(); }

private:
    void watch(QScreen* screen)
    {
        connect(screen, &QScreen::geometryChanged, this, [this] { emit screensChanged(); });
    }
};

} // namespace

std::unique_ptr<ScreenProvider> ScreenProvider::desktop()
{
    return std::make_unique<DesktopScreenProvider>();
}

QScreen* ScreenProvider::desktopScreen(const QString& key)
{
    // describeDesktop() lists QGuiApplication::screens() in order.
    const QStringList keys = screenKeys(describeDesktop());
    // -1 for an unknown key, which the range check below turns into null; for a repeated key the
    // first screen is taken.
    const qsizetype index = keys.indexOf(key);
    const QList<QScreen*> screens = hasGuiApplication() ? QGuiApplication::screens() : QList<QScreen*>();
    return index >= 0 && index < screens.size() ? screens[index] : nullptr;
}

} // namespace kb
