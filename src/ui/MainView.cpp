/*
 * Lays out the main window's content as nested splitters: the browser on the left, the switching
 * pane above the audio pane on the right, and the status bar below them. The switching pane holds
 * either the multiview or the source grid beside the program, and showSwitchingContent() swaps
 * them when the state's flag changes. The panes get their ideal sizes once, at the first show or
 * resize with a real width; after that the dividers belong to the user. Widgets are owned by their
 * Qt parents, so the pointers kept here must be cleared by hand when a widget is deleted.
 */
#include "ui/MainView.h"

#include "app/state/AppState.h"
#include "playback/SessionPlayer.h"
#include "ui/audio/AudioMixerRailView.h"
#include "ui/audio/AudioTimelineView.h"
#include "ui/browser/SessionExplorerView.h"
#include "ui/call/CallPanelSource.h"
#include "ui/call/CallPanelView.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/PanelHeader.h"
#include "ui/multiview/MultiviewView.h"
#include "ui/program/ProgramView.h"
#include "ui/sources/SourceGridView.h"
#include "ui/status/StatusBarView.h"
#include "ui/switcher/SwitcherControlsView.h"

#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>

namespace kb {
namespace {

// A widget that fills itself with one colour.
class Filled final : public QWidget {
public:
    Filled(QColor color, QWidget* parent)
        : QWidget(parent)
        , color_(color)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

// A divider drawn as a plain strip of the canvas colour (no grip marks).
class CanvasHandle final : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), DesignSystem::canvasBackground()); }
};

class CanvasSplitter final : public QSplitter {
public:
    CanvasSplitter(Qt::Orientation orientation, QWidget* parent)
        : QSplitter(orientation, parent)
    {
        // No pane can be dragged shut, so the minimum sizes set on the panes hold.
        setChildrenCollapsible(false);
        setHandleWidth(2);
    }

protected:
    // QSplitter calls this itself as widgets are added, and owns the handle it gets.
    QSplitterHandle* createHandle() override { return new CanvasHandle(orientation(), this); }
    // Painted rather than set in the palette, which the panes would inherit.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), DesignSystem::canvasBackground()); }
};

QSplitter* makeSplitter(Qt::Orientation orientation, QWidget* parent)
{
    return new CanvasSplitter(orientation, parent);
}

} // namespace

MainView::MainView(AppState& state, UiServices services, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , services_(services)
{
    setObjectName(QStringLiteral("mainView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The stretch of 1 gives this area all the spare height. The call also creates browser_ and
    // switcher_, which the connections below need.
    column->addWidget(makeUpperArea(), 1);

    auto* separator = new Filled(DesignSystem::divider(), this);
    separator->setObjectName(QStringLiteral("statusSeparator"));
    separator->setFixedHeight(1);
    column->addWidget(separator);

    auto* foot = new QWidget(this);
    auto* footLayout = new QVBoxLayout(foot);
    footLayout->setContentsMargins(kStatusSidePadding, kStatusVerticalPadding, kStatusSidePadding,
                                   kStatusVerticalPadding);
    statusBar_ = new StatusBarView(state_, foot);
    footLayout->addWidget(statusBar_);
    column->addWidget(foot);

    // The content for the present flag was already built in makeSwitchingPane(); from here on each
    // change of the flag runs the same method again.
    connect(&state_, &AppState::isMultiviewChanged, this, &MainView::showSwitchingContent);
    connect(browser_, &SessionExplorerView::settingsRequested, this, &MainView::settingsRequested);
    connect(switcher_, &SwitcherControlsView::callPanelRequested, this, &MainView::openCallPanel);
}

MainView::~MainView() = default;

QWidget* MainView::makeUpperArea()
{
    upper_ = makeSplitter(Qt::Horizontal, this);
    upper_->setObjectName(QStringLiteral("upperSplitter"));
    browser_ = new SessionExplorerView(state_, services_, upper_);
    browser_->setMinimumWidth(kBrowserMinWidth);
    browser_->setMaximumWidth(kBrowserMaxWidth);
    upper_->addWidget(browser_);

    rightColumn_ = makeSplitter(Qt::Vertical, upper_);
    rightColumn_->setObjectName(QStringLiteral("rightColumn"));
    rightColumn_->addWidget(makeSwitchingPane());
    rightColumn_->addWidget(makeAudioPane());
    // Extra height goes to the switching pane while the audio pane keeps its own. The outer
    // splitter does the same with width: the browser keeps its size and the right column grows.
    rightColumn_->setStretchFactor(0, 1);
    rightColumn_->setStretchFactor(1, 0);
    upper_->addWidget(rightColumn_);
    upper_->setStretchFactor(0, 0);
    upper_->setStretchFactor(1, 1);
    return upper_;
}

QWidget* MainView::makeSwitchingPane()
{
    switchingPane_ = new Filled(DesignSystem::canvasBackground(), rightColumn_);
    switchingPane_->setObjectName(QStringLiteral("switchingPane"));
    switchingPane_->setMinimumHeight(kSwitchingMinHeight);
    switchingLayout_ = new QVBoxLayout(switchingPane_);
    switchingLayout_->setContentsMargins(0, 0, 0, 0);
    switchingLayout_->setSpacing(0);
    switcher_ = new SwitcherControlsView(state_, services_);
    switchingHeader_ = new PanelHeader(QString(), switcher_, switchingPane_);
    switchingLayout_->addWidget(switchingHeader_);
    // Comes after the header and the layout are made, because it sets the title of one and adds
    // its content to the other.
    showSwitchingContent();
    return switchingPane_;
}

// The pane's size limits sit on a plain holder: a splitter works out its own limits
// from its children and would drop them.
QWidget* MainView::makeAudioPane()
{
    audioPane_ = new QWidget(rightColumn_);
    audioPane_->setObjectName(QStringLiteral("audioPane"));
    audioPane_->setMinimumHeight(kAudioMinHeight);
    audioPane_->setMaximumHeight(kAudioMaxHeight);
    auto* holder = new QVBoxLayout(audioPane_);
    holder->setContentsMargins(0, 0, 0, 0);
    audio_ = makeSplitter(Qt::Horizontal, audioPane_);
    audio_->setObjectName(QStringLiteral("audioSplitter"));
    holder->addWidget(audio_);
    timeline_ = new AudioTimelineView(state_, services_.prompts, state_.sessionPlayer(), 250, 54, {}, audio_);
    timeline_->setObjectName(QStringLiteral("audioTimeline"));
    audio_->addWidget(timeline_);
    rail_ = new AudioMixerRailView(state_, audio_);
    rail_->setMinimumWidth(kRailMinWidth);
    rail_->setMaximumWidth(kRailMaxWidth);
    audio_->addWidget(rail_);
    audio_->setStretchFactor(0, 1);
    audio_->setStretchFactor(1, 0);
    return audioPane_;
}

void MainView::setAudioTimeline(QWidget* timeline)
{
    // Read before the swap and set again after it, so the divider beside the mixer rail stays
    // where the user left it.
    const QList<int> sizes = audio_->sizes();
    // The splitter takes over the new widget and hands back the old one without a parent, so it
    // has to be deleted here.
    QWidget* old = audio_->replaceWidget(0, timeline);
    delete old;
    timeline_ = timeline;
    // Qt keeps the stretch factor in the widget's own size policy, so the new timeline needs it
    // set again.
    audio_->setStretchFactor(0, 1);
    audio_->setSizes(sizes);
}

// Builds the switching pane's content for the current flag and destroys the other, so
// that no preview of the hidden layout keeps drawing.
void MainView::showSwitchingContent()
{
    const bool multiview = state_.isMultiview();
    switchingHeader_->setTitle(multiview ? tr("MULTIVIEW") : tr("SOURCES / PROGRAM"));
    // Each branch also checks that its content is missing, so a repeated signal with the same flag
    // rebuilds nothing.
    if (multiview && !multiview_) {
        if (sourceProgram_) {
            // The sizes are saved first because the splitter does not survive the switch. Deleting
            // it deletes the grid and the program view as its children, so their pointers are only
            // cleared.
            sourceProgramSizes_ = sourceProgram_->sizes();
            delete sourceProgram_;
            sourceProgram_ = nullptr;
            grid_ = nullptr;
            program_ = nullptr;
        }
        multiview_ = new MultiviewView(state_, kMultiviewSpacing, switchingPane_);
        switchingLayout_->addWidget(multiview_, 1);
    } else if (!multiview && !sourceProgram_) {
        // On the first run there is no multiview yet, and deleting null does nothing.
        delete multiview_;
        multiview_ = nullptr;
        sourceProgram_ = makeSplitter(Qt::Horizontal, switchingPane_);
        sourceProgram_->setObjectName(QStringLiteral("sourceProgramSplitter"));
        grid_ = new SourceGridView(state_, services_, sourceProgram_);
        grid_->setMinimumWidth(kGridMinWidth);
        sourceProgram_->addWidget(grid_);
        program_ = new ProgramView(state_, sourceProgram_);
        program_->setMinimumWidth(kProgramMinWidth);
        sourceProgram_->addWidget(program_);
        sourceProgram_->setStretchFactor(0, 0);
        sourceProgram_->setStretchFactor(1, 1);
        switchingLayout_->addWidget(sourceProgram_, 1);
        // Sizes remembered from an earlier visit win. Without them, a view that started in
        // multiview has already spent its one run of applyIdealSizes(), so the ideal widths are
        // set here. In the remaining case that run is still to come and sets them.
        if (!sourceProgramSizes_.isEmpty())
            sourceProgram_->setSizes(sourceProgramSizes_);
        else if (idealSizesApplied_)
            sourceProgram_->setSizes({kGridIdealWidth, std::max(kProgramMinWidth, switchingPane_->width() - kGridIdealWidth)});
    }
}

void MainView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyIdealSizes();
}

void MainView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Layout work can resize a view that is not yet shown; waiting keeps the one-time sizes from
    // being spent on a provisional width.
    if (isVisible())
        applyIdealSizes();
}

// The first sizes, once the view has its real size: each pane at its ideal size, the
// rest to the pane that takes the extra room.
void MainView::applyIdealSizes()
{
    // Leaving early does not set the flag, so the next show or resize tries again.
    if (idealSizesApplied_ || width() <= 0 || upper_->width() <= 0)
        return;
    idealSizesApplied_ = true;
    const int handle = upper_->handleWidth();
    // The handle takes 2 pixels: an area 1000 wide leaves the right column 998 less the browser's
    // ideal width. The lower bound of 0 keeps negative sizes out when the window is narrower than
    // that.
    upper_->setSizes({kBrowserIdealWidth, std::max(0, upper_->width() - kBrowserIdealWidth - handle)});
    rightColumn_->setSizes({std::max(0, upper_->height() - kAudioIdealHeight - handle), kAudioIdealHeight});
    const int right = std::max(0, upper_->width() - kBrowserIdealWidth - handle);
    audio_->setSizes({std::max(0, right - kRailIdealWidth - handle), kRailIdealWidth});
    // In multiview there is no such splitter; showSwitchingContent() then sizes it when it is
    // first built.
    if (sourceProgram_ && sourceProgramSizes_.isEmpty())
        sourceProgram_->setSizes({kGridIdealWidth, std::max(0, right - kGridIdealWidth - handle)});
}

void MainView::openCallPanel()
{
    // The panel deletes itself when it closes, so a later request builds a new one, while an open
    // panel is used again and raised.
    if (!callPanel_) {
        auto* panel = new CallPanelView(state_, services_, callPanelSource(state_), this);
        panel->setAttribute(Qt::WA_DeleteOnClose);
        callPanel_ = panel;
    }
    // The cast holds because only a CallPanelView is stored in callPanel_ here.
    static_cast<CallPanelView*>(callPanel_.data())->open();
    callPanel_->raise();
}

} // namespace kb
