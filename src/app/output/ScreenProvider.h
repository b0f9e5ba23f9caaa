#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

class QScreen;

namespace kb {

// One connected screen as the windowing system describes it. Two heads may share a name
// (every head of a multi-screen X server can be called "screen"); ScreenKeys tells them
// apart by what else they report.
struct ScreenInfo {
    QString name;
    // In desktop coordinates.
    QRect geometry;
    // Empty when the screen reports none.
    QString serialNumber;
    // Manufacturer and model; empty when the screen reports neither.
    QString model;
    // The screen that shows the main window (the first top-level window whose object name
    // begins with "main"), else the primary screen; at most one is marked.
    bool showsMainWindow = false;
    bool operator==(const ScreenInfo&) const = default;
};

// The connected screens, in the desktop's order. screensChanged() tells of a screen
// arriving, leaving or changing its geometry.
//
// Main thread only. The desktop's provider reads the windowing system; tests use their
// own.
class ScreenProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::vector<ScreenInfo> screens() const = 0;

    // The provider over QGuiApplication's screens.
    static std::unique_ptr<ScreenProvider> desktop();
    // The desktop's screen that has `key` (ScreenKeys over the desktop provider's list),
    // or null.
    static QScreen* desktopScreen(const QString& key);

signals:
    void screensChanged();
};

} // namespace kb
