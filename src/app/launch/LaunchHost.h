#pragma once

#include <QString>

namespace kb {

// What the launch automation asks of the application shell: the parts that show windows
// or end the process, which the application core cannot do itself.
//
// Main thread only.
class LaunchHost {
public:
    virtual ~LaunchHost();

    // Opens the settings window; the window picks its tab from the arguments itself.
    virtual void openSettings() = 0;

    // Asks the application to quit through its quit guard, exactly as the operator's
    // Quit does. True when the application is now ending (at once, or once the recorder
    // has closed its files); false when the quit was refused and the application goes on.
    virtual bool requestQuit() = 0;

    // The status the process ends with when it quits: 0 unless a check failed. Set before
    // the quit request.
    virtual void setExitStatus(int status) = 0;

    // Makes the first visible window of the application cover the main screen's usable
    // area (without panels and docks) and repaints it at once; nothing when no window is
    // visible or there is no screen.
    virtual void fillMainScreen() = 0;

    // Shows the folder `path` in the file manager. Linux file managers share no call that
    // selects an item, so the folder that holds it is opened. Nothing when it is gone.
    virtual void revealFolder(const QString& path) = 0;
};

} // namespace kb
