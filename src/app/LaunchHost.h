#pragma once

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
};

} // namespace kb
