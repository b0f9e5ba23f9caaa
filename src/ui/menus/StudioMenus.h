#pragma once

#include <QObject>

#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace kb {

class AppState;

// The studio's own menus on the main window's menu bar, in this order: "Switcher"
// ("Cut to Source 1" to "4" on the bare keys 1 to 4), "Recording" ("Start Recording" /
// "Stop Recording" on Ctrl+R, "Sync Slate" on M), "Markers" (the first nine marker
// definitions on Ctrl+1 to Ctrl+9) and "Multiview" ("Large Multiviewer" / "Mixer Layout"
// on V). Labels and enabling follow the state's signals; the Markers menu is rebuilt
// whenever the definitions change.
//
// The Ctrl shortcuts work in every window of the application (the settings window too);
// the bare keys only in the main window, and never while a text field has the focus (the
// field takes the key). Cutting to a position past the last source does nothing.
//
// Main thread only. The state and the menu bar must outlive this object.
class StudioMenus final : public QObject {
    Q_OBJECT
public:
    static constexpr int kCutItems = 4;
    static constexpr int kMaxMarkerItems = 9;

    StudioMenus(AppState& state, QMenuBar& bar, QObject* parent = nullptr);

    const std::vector<QAction*>& cutActions() const { return cuts_; }
    QAction& recordingAction() const { return *recording_; }
    QAction& syncSlateAction() const { return *syncSlate_; }
    QMenu& markersMenu() const { return *markers_; }
    QAction& layoutAction() const { return *layout_; }

private:
    void addSwitcherMenu(QMenuBar& bar);
    void addRecordingMenu(QMenuBar& bar);
    void addMultiviewMenu(QMenuBar& bar);
    void rebuildMarkers();
    void followRecording();
    void followLayout();

    AppState& state_;
    std::vector<QAction*> cuts_;
    QAction* recording_ = nullptr;
    QAction* syncSlate_ = nullptr;
    QMenu* markers_ = nullptr;
    QAction* layout_ = nullptr;
};

} // namespace kb
