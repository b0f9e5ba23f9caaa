#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kb {

// One connected screen as the outputs see it: its name (the key output assignments are
// stored under) and its geometry in desktop coordinates.
struct ScreenInfo {
    QString name;
    QRect geometry;
    bool operator==(const ScreenInfo&) const = default;
};

// The connected screens, in the desktop's order, and which one shows the main window.
// screensChanged() tells of a screen arriving, leaving or changing its geometry.
//
// Main thread only. The desktop's provider reads the windowing system; tests use their
// own.
class ScreenProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::vector<ScreenInfo> screens() const = 0;
    // The name of the screen showing the main window (the first top-level window whose
    // object name begins with "main"), else the primary screen's; none when neither is
    // known.
    virtual std::optional<QString> mainWindowScreen() const = 0;

    // The provider over QGuiApplication's screens.
    static std::unique_ptr<ScreenProvider> desktop();

signals:
    void screensChanged();
};

} // namespace kb
