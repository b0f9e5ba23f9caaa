#pragma once

namespace kb {

// The quit guard's question to the operator while a recording runs. The shell shows an
// alert (StillRecordingAlert); tests answer in its place.
//
// Main thread only.
class QuitConfirmation {
public:
    virtual ~QuitConfirmation();

    // Asks, modally, whether to stop the recording and quit. True only for "Stop Recording
    // and Quit"; "Cancel" (the default button) and a dismissed alert give false.
    virtual bool confirmStopRecordingAndQuit() = 0;
    // Closes the alert while it is open, as "Cancel" would; harmless when none is.
    virtual void dismiss() = 0;
};

} // namespace kb
