#pragma once

#include "capture/video/FrameStore.h"

#include <QRect>
#include <QString>

#include <memory>

namespace kb {

// A full-screen output window as the output controller drives it. The shell makes them
// (through OutputWindowFactory) so that the application core never links widgets.
//
// Main thread only. Windows are hidden, never closed; the controller drops one it no
// longer needs.
class OutputWindow {
public:
    virtual ~OutputWindow() = default;
    virtual QRect geometry() const = 0;
    // Covers `geometry` and comes to the front without taking the focus.
    virtual void showOn(const QRect& geometry) = 0;
    virtual void hide() = 0;
    // What the window shows; null shows plain black.
    virtual void setStore(std::shared_ptr<FrameStore> store) = 0;
};

class OutputWindowFactory {
public:
    virtual ~OutputWindowFactory() = default;
    // A new hidden window for the screen of that key (ScreenKeys).
    virtual std::unique_ptr<OutputWindow> createWindow(const QString& screenKey) = 0;
};

} // namespace kb
