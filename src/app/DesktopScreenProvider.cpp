/*
 * Answers each query from Qt's current screen and window lists and caches nothing; the signals
 * only tell listeners to ask again. Without a QGuiApplication the queries return nothing. The
 * connections are made in the constructor alone, so a provider made before the application never
 * signals.
 */
#include "app/ScreenProvider.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <memory>

namespace kb {
namespace {

// Screens by QScreen::name(), followed through the application's added and removed
// signals and each screen's geometry changes.
class DesktopScreenProvider final : public ScreenProvider {
public:
    DesktopScreenProvider()
    {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (!app)
            return;
        connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
            // Watched before the signal goes out, so later geometry changes of the new screen are
            // reported too.
            watch(screen);
            emit screensChanged();
        });
        connect(app, &QGuiApplication::screenRemoved, this, [this] { emit screensChanged(); });
        // Screens already present raise no screenAdded, so they are watched here.
        for (QScreen* screen : QGuiApplication::screens())
            watch(screen);
    }

    std::vector<ScreenInfo> screens() const override
    {
        std::vector<ScreenInfo> list;
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return list;
        for (const QScreen* screen : QGuiApplication::screens())
            list.push_back({screen->name(), screen->geometry()});
        return list;
    }

    std::optional<QString> mainWindowScreen() const override
    {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return std::nullopt;
        for (const QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->objectName().startsWith(QLatin1String("main")) && window->screen())
                return window->screen()->name();
        }
        if (const QScreen* primary = QGuiApplication::primaryScreen())
            return primary->name();
        return std::nullopt;
    }

private:
    void watch(QScreen* screen)
    {
        // Qt drops the connection when either the screen or this provider is destroyed, so a
        // removed screen needs no cleanup.
        connect(screen, &QScreen::geometryChanged, this, [this] { emit screensChanged(); });
    }
};

} // namespace

std::unique_ptr<ScreenProvider> ScreenProvider::desktop()
{
    return std::make_unique<DesktopScreenProvider>();
}

} // namespace kb
