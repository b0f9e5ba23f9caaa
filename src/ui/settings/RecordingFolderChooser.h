#pragma once

class QObject;

namespace kb {

class AppState;
class UiPrompts;

namespace RecordingFolderChooser {

// The recording-folder chooser of the Recording settings tab and the first-run assistant:
// a folder chooser titled "Choose Recording Folder", opening at the current folder. A
// chosen folder is stored as its absolute path (never with "~") and its volume measured
// when it has no result yet; a cancel changes nothing. Returns at once; the answer is
// dropped when `context` is gone by then.
//
// Main thread only.
void choose(AppState& state, UiPrompts& prompts, QObject* context);

} // namespace RecordingFolderChooser
} // namespace kb
