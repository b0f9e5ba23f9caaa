#pragma once

namespace kb {

class Clipboard;
class UiPrompts;
class Workspace;

// What the studio's views reach of the desktop besides the application state: handed to
// each view at construction, so that tests and the UI fixture give fakes. The three must
// outlive every view given them.
struct UiServices {
    UiPrompts& prompts;
    Workspace& workspace;
    Clipboard& clipboard;
};

} // namespace kb
