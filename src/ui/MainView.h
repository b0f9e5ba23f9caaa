#pragma once

#include "ui/kit/UiServices.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QSplitter;
class QVBoxLayout;

namespace kb {

class AppState;
class AudioMixerRailView;
class MultiviewView;
class PanelHeader;
class ProgramView;
class SessionExplorerView;
class SourceGridView;
class StatusBarView;
class SwitcherControlsView;

// The whole content of the main window, in user-draggable splitters on the canvas colour:
//
//   browser (180–300, 215) | right column (takes the extra width)
//                            ├ switching pane (≥ 280 high, takes the extra height):
//                            │   "SOURCES / PROGRAM" header with the switcher toolbar,
//                            │   source grid (≥ 280, 400) | program monitor (≥ 420, extra width)
//                            │   — or, while AppState::isMultiview(), "MULTIVIEW" over the multiview
//                            └ audio pane (380–560 high, 400):
//                                timeline (extra width) | mixer rail (505–680, 510)
//   ───────────── separator
//   status bar, 12 pixels in from the sides and 6 from top and bottom
//
// The ideal sizes are the splitters' first sizes; growth goes to the panes marked "extra".
// A change of the multiview flag destroys the grid and the monitor (so no hidden preview
// runs) or the multiview, and builds the other; the source/program divider keeps its
// place when the mixer layout returns. The call button opens the call manager panel.
//
// Until the audio timeline view is placed, its slot holds a titled placeholder;
// setAudioTimeline() puts the real view there.
//
// Main thread only. The state and the services must outlive the view.
class MainView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBrowserMinWidth = 180;
    static constexpr int kBrowserIdealWidth = 215;
    static constexpr int kBrowserMaxWidth = 300;
    static constexpr int kSwitchingMinHeight = 280;
    static constexpr int kAudioMinHeight = 380;
    static constexpr int kAudioIdealHeight = 400;
    static constexpr int kAudioMaxHeight = 560;
    static constexpr int kGridMinWidth = 280;
    static constexpr int kGridIdealWidth = 400;
    static constexpr int kProgramMinWidth = 420;
    static constexpr int kRailMinWidth = 505;
    static constexpr int kRailIdealWidth = 510;
    static constexpr int kRailMaxWidth = 680;
    // What the audio timeline is built with.
    static constexpr int kTrackHeaderWidth = 250;
    static constexpr int kLaneHeight = 54;
    static constexpr double kMultiviewSpacing = 6;
    static constexpr int kStatusSidePadding = 12;
    static constexpr int kStatusVerticalPadding = 6;

    MainView(AppState& state, UiServices services, QWidget* parent = nullptr);
    ~MainView() override;

    // Puts `timeline` (owned from now on) in the audio pane's timeline slot, in place of
    // what stands there (deleted).
    void setAudioTimeline(QWidget* timeline);
    QWidget& audioTimeline() const { return *timeline_; }

    SessionExplorerView& browser() const { return *browser_; }
    PanelHeader& switchingHeader() const { return *switchingHeader_; }
    SwitcherControlsView& switcher() const { return *switcher_; }
    // Null in the multiview layout.
    SourceGridView* sourceGrid() const { return grid_; }
    ProgramView* programView() const { return program_; }
    // Null in the mixer layout.
    MultiviewView* multiview() const { return multiview_; }
    AudioMixerRailView& mixerRail() const { return *rail_; }
    StatusBarView& statusBar() const { return *statusBar_; }
    QWidget& switchingPane() const { return *switchingPane_; }
    QWidget& audioPane() const { return *audioPane_; }

    // Opens the call manager panel over the window (window-modal), or raises it.
    void openCallPanel();
    QWidget* callPanel() const { return callPanel_.data(); }

signals:
    // The session browser's settings button.
    void settingsRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeUpperArea();
    QWidget* makeSwitchingPane();
    QWidget* makeAudioPane();
    void showSwitchingContent();
    void applyIdealSizes();

    AppState& state_;
    UiServices services_;
    QSplitter* upper_ = nullptr;
    QSplitter* rightColumn_ = nullptr;
    QWidget* audioPane_ = nullptr;
    QSplitter* audio_ = nullptr;
    QSplitter* sourceProgram_ = nullptr;
    SessionExplorerView* browser_ = nullptr;
    QWidget* switchingPane_ = nullptr;
    QVBoxLayout* switchingLayout_ = nullptr;
    PanelHeader* switchingHeader_ = nullptr;
    SwitcherControlsView* switcher_ = nullptr;
    SourceGridView* grid_ = nullptr;
    ProgramView* program_ = nullptr;
    MultiviewView* multiview_ = nullptr;
    QWidget* timeline_ = nullptr;
    AudioMixerRailView* rail_ = nullptr;
    StatusBarView* statusBar_ = nullptr;
    QPointer<QWidget> callPanel_;
    QList<int> sourceProgramSizes_;
    bool idealSizesApplied_ = false;
};

} // namespace kb
