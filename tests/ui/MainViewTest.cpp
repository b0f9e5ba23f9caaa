// The main window's layout over a real studio: the minimums at the smallest window, where
// growth goes, the multiview swap that destroys the grid and the monitor, the timeline
// slot, and the status bar's coalesced refreshes.

#include "SceneParts.h"
#include "StudioFixture.h"
#include "ViewTestSupport.h"

#include "app/state/AppState.h"
#include "AppStateTestSupport.h"
#include "support/TestSupport.h"
#include "ui/MainView.h"
#include "ui/audio/AudioMixerRailView.h"
#include "playback/SessionPlayer.h"
#include "ui/browser/SessionExplorerView.h"
#include "ui/browser/SessionRowView.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolButton.h"
#include "ui/kit/PanelHeader.h"
#include "ui/multiview/MultiviewView.h"
#include "ui/program/ProgramView.h"
#include "ui/sources/SourceGridView.h"
#include "recording/RecordingCoordinator.h"
#include "recording/SystemStatsMonitor.h"
#include "ui/status/StatusBarView.h"
#include "ui/switcher/SwitcherControlsView.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QHelpEvent>
#include <QToolTip>
#include <QSplitter>

#include "ui/audio/AudioTimelineView.h"
#include "ui/audio/TransportBarView.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

// Each test gets its own running studio and a MainView built on it. A test sets the window size
// with showAt(), acts through the state or through sent events, and runs test::flushEvents()
// before it reads geometry, so that pending layout work is done.
class MainViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test goes on with a
        // `view` that was not created.
        ASSERT_TRUE(fixture.start());
        view = std::make_unique<MainView>(fixture.state(), fixture.services());
    }
    void showAt(QSize size)
    {
        // The size is set before the window is shown, so the first visible layout is already the
        // one under test.
        view->resize(size);
        view->show();
        test::flushEvents();
    }

    // Drags the divider of the splitter `name` by `delta` pixels, as the user would.
    void dragDivider(const char* name, int delta)
    {
        // The name is an object name and must be that of an existing splitter with at least two
        // panes. Handle 1 is the divider between the first and the second pane; Qt keeps handle 0
        // hidden.
        auto* splitter = view->findChild<QSplitter*>(QString::fromLatin1(name));
        QSplitterHandle* handle = splitter->handle(1);
        const QPoint start = handle->rect().center();
        // Only the splitter's own axis counts: a positive delta goes right or down, a negative one
        // left or up.
        const QPoint end = splitter->orientation() == Qt::Horizontal ? start + QPoint(delta, 0) : start + QPoint(0, delta);
        // `buttons` is the state after the event: the move must still report the left button as
        // held, or the handle ignores it, and the release reports none. The global position is
        // worked out anew for each event, from where the handle is at that moment.
        const auto send = [handle](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(handle, &event);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        send(QEvent::MouseMove, end, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, end, Qt::NoButton);
        test::flushEvents();
    }

    // The order of these two members matters: they are destroyed in reverse, so the view goes
    // first, while the state and services it was built on still exist.
    test::StudioFixture fixture;
    std::unique_ptr<MainView> view;
};

TEST_F(MainViewTest, SmallestWindowKeepsEveryMinimum)
{
    // The main window's content at 1280 × 760 (less its menu bar).
    showAt(QSize(1280, 735));
    EXPECT_GE(view->browser().width(), MainView::kBrowserMinWidth);
    EXPECT_LE(view->browser().width(), MainView::kBrowserMaxWidth);
    EXPECT_GE(view->switchingPane().height(), MainView::kSwitchingMinHeight);
    EXPECT_GE(view->audioPane().height(), MainView::kAudioMinHeight);
    EXPECT_GE(view->mixerRail().width(), MainView::kRailMinWidth);
    // The grid and the monitor come as pointers because multiview takes them away, so they are
    // checked before they are used.
    ASSERT_NE(view->sourceGrid(), nullptr);
    ASSERT_NE(view->programView(), nullptr);
    EXPECT_GE(view->sourceGrid()->width(), MainView::kGridMinWidth);
    EXPECT_GE(view->programView()->width(), MainView::kProgramMinWidth);
    EXPECT_EQ(view->switchingHeader().title(), QStringLiteral("SOURCES / PROGRAM"));
    // Compares addresses: the header must hold the very switcher that the view hands out, not a
    // second one.
    EXPECT_EQ(view->switchingHeader().trailing(), &view->switcher());
    // The status bar sits at the foot, under the audio pane.
    EXPECT_GT(view->statusBar().mapTo(view.get(), QPoint()).y(),
              view->audioPane().mapTo(view.get(), QPoint()).y() + view->audioPane().height());
}

TEST_F(MainViewTest, GrowthGoesToTheRightColumnMonitorAndTimeline)
{
    showAt(QSize(1280, 735));
    // The sizes in the small window are the base for every comparison after the growth.
    const int browser = view->browser().width();
    const int audio = view->audioPane().height();
    const int rail = view->mixerRail().width();
    const int grid = view->sourceGrid()->width();
    const int program = view->programView()->width();
    const int timeline = view->audioTimeline().width();
    // The three bounded panes already stand at their ideal sizes here, so "unchanged" below also
    // means "still ideal".
    EXPECT_EQ(browser, MainView::kBrowserIdealWidth);
    EXPECT_EQ(audio, MainView::kAudioIdealHeight);
    EXPECT_EQ(rail, MainView::kRailIdealWidth);

    view->resize(2400, 1400);
    test::flushEvents();
    EXPECT_EQ(view->browser().width(), browser);
    EXPECT_EQ(view->audioPane().height(), audio);
    EXPECT_EQ(view->mixerRail().width(), rail);
    EXPECT_EQ(view->sourceGrid()->width(), grid);
    // The window grows by 2400 − 1280 = 1120 pixels. The monitor and the timeline each gain all of
    // it, since they lie in different rows and do not share the width.
    EXPECT_EQ(view->programView()->width(), program + 1120);
    EXPECT_EQ(view->audioTimeline().width(), timeline + 1120);

    // Dragged far past them, the rail, the browser and the audio pane stop at their
    // maximums.
    dragDivider("upperSplitter", 2000);
    dragDivider("rightColumn", -2000);
    dragDivider("audioSplitter", -2000);
    EXPECT_EQ(view->mixerRail().width(), MainView::kRailMaxWidth);
    EXPECT_EQ(view->browser().width(), MainView::kBrowserMaxWidth);
    EXPECT_EQ(view->audioPane().height(), MainView::kAudioMaxHeight);
}

TEST_F(MainViewTest, MultiviewReplacesGridAndMonitorAndBothReturn)
{
    showAt(QSize(1280, 735));
    // A QPointer turns null when its widget is destroyed, which tells a deleted grid or monitor
    // from one that is only hidden.
    QPointer<SourceGridView> grid = view->sourceGrid();
    QPointer<ProgramView> program = view->programView();
    // Gives the grid a width set by hand, to be found again after multiview. The splitter fits the
    // two numbers to the room it has, so the real width is read back instead of taking 460 for
    // granted.
    view->findChild<QSplitter*>(QStringLiteral("sourceProgramSplitter"))->setSizes({460, 400});
    const int gridWidth = view->sourceGrid()->width();

    fixture.state().setIsMultiview(true);
    test::flushEvents();
    EXPECT_TRUE(grid.isNull());
    EXPECT_TRUE(program.isNull());
    // The null pointers speak only of the old widgets; the search also rules out a new grid or
    // monitor anywhere under the view.
    EXPECT_EQ(view->findChild<SourceGridView*>(), nullptr);
    EXPECT_EQ(view->findChild<ProgramView*>(), nullptr);
    ASSERT_NE(view->multiview(), nullptr);
    EXPECT_EQ(view->multiview()->spacing(), 6);
    EXPECT_TRUE(view->multiview()->isVisible());
    EXPECT_EQ(view->switchingHeader().title(), QStringLiteral("MULTIVIEW"));

    fixture.state().setIsMultiview(false);
    test::flushEvents();
    EXPECT_EQ(view->findChild<MultiviewView*>(), nullptr);
    // The returning widgets are new objects, so they are looked up again; the QPointers from
    // before the swap stay null.
    ASSERT_NE(view->findChild<SourceGridView*>(), nullptr);
    ASSERT_NE(view->findChild<ProgramView*>(), nullptr);
    // The old grid is gone, so its width must have been kept outside it for the new one to get it
    // back.
    EXPECT_EQ(view->sourceGrid()->width(), gridWidth);
    EXPECT_EQ(view->switchingHeader().title(), QStringLiteral("SOURCES / PROGRAM"));
}

TEST_F(MainViewTest, TheTimelineFillsItsSlotAndCanBeReplaced)
{
    showAt(QSize(1280, 735));
    EXPECT_NE(qobject_cast<AudioTimelineView*>(&view->audioTimeline()), nullptr);
    // Watches the built-in timeline: replacing it must destroy it, not leave it behind the new
    // widget.
    QPointer<QWidget> slot = &view->audioTimeline();
    const int width = slot->width();
    auto* timeline = new QLabel(QStringLiteral("timeline"));
    view->setAudioTimeline(timeline);
    test::flushEvents();
    EXPECT_TRUE(slot.isNull());
    EXPECT_EQ(&view->audioTimeline(), timeline);
    // The new widget must take the full width of the slot at once, without a resize of the window.
    EXPECT_EQ(timeline->width(), width);
    view->resize(1680, 735);
    test::flushEvents();
    // 1680 − 1280 = 400: the replacement takes all the extra width, just as the built-in timeline
    // does.
    EXPECT_EQ(timeline->width(), width + 400);
}

TEST_F(MainViewTest, OpeningAndClosingPlaybackMovesNoPane)
{
    // Playback needs a recorded session to open. The folder is made and the session written before
    // the window is first shown, and the browser rows checked further down rest on it.
    const QString storage = fixture.rig().storagePath();
    ASSERT_TRUE(QDir().mkpath(storage));
    fixture.state().settings().setStoragePath(storage);
    ASSERT_FALSE(
        test::SceneParts::writeSessionFolder(storage, QStringLiteral("Show"), QDateTime::currentDateTime()).isEmpty());
    // Puts the sizes of all three splitters in one list, so that a single comparison covers every
    // pane and a failure prints them all.
    const auto panes = [this] {
        QList<int> sizes;
        for (const char* name : {"upperSplitter", "rightColumn", "audioSplitter"})
            sizes += view->findChild<QSplitter*>(QString::fromLatin1(name))->sizes();
        return sizes;
    };
    // The 1-pixel divider above the transport bar, as the screen shows it: the divider's
    // white over the canvas, never what the scrubber's row left there.
    const auto dividerAboveTransport = [this] {
        const auto* timeline = view->findChild<AudioTimelineView*>();
        const QWidget& transport = timeline->transportBar();
        // Takes the pixels from the screen and not from a fresh rendering of the widget, since
        // only the screen can show something left over from an earlier paint.
        const QImage screen = view->screen()->grabWindow(view->winId()).toImage();
        // A y of −1 in the transport bar's own coordinates is the pixel row directly above it,
        // where the divider lies.
        const QPoint above = transport.mapTo(view.get(), QPoint(transport.width() / 3, -1));
        return QColor(screen.pixel(above));
    };
    const QColor canvas = DesignSystem::canvasBackground();
    const double white = DesignSystem::divider().alphaF();
    // Blends white over one color channel: with a channel of 55 and an opacity of 0.1, the result
    // is 55 + (255 − 55) × 0.1 = 75.
    const auto over = [white](int under) { return int(std::lround(under + (255 - under) * white)); };
    const QColor divider(over(canvas.red()), over(canvas.green()), over(canvas.blue()));
    // The smallest window and a full-HD one (less the menu bar).
    for (const QSize size : {QSize(1280, 735), QSize(1920, 1055)}) {
        SCOPED_TRACE(size.width());
        showAt(size);
        // Taken anew for each size, because the panes may differ between window sizes but not
        // between live and playback.
        const QList<int> live = panes();
        EXPECT_TRUE(test::near(dividerAboveTransport().rgb(), divider, 2))
            << qPrintable(dividerAboveTransport().name());
        ASSERT_FALSE(view->browser().rows().empty());
        view->browser().rows().front()->playButton().click();
        test::flushEvents();
        // Without this check, a click that opened nothing would leave the panes alone and the
        // comparison would pass for the wrong reason.
        ASSERT_TRUE(fixture.state().sessionPlayer().isActive());
        EXPECT_EQ(panes(), live);
        fixture.state().sessionPlayer().stop();
        test::flushEvents();
        EXPECT_EQ(panes(), live);
        // Looked at again after playback, when a row that has come and gone could have left its
        // pixels on the divider.
        EXPECT_TRUE(test::near(dividerAboveTransport().rgb(), divider, 2))
            << qPrintable(dividerAboveTransport().name());
    }
}

TEST_F(MainViewTest, StatusBarRefreshesOnceForManyChanges)
{
    showAt(QSize(1280, 735));
    StatusBarView& bar = view->statusBar();
    const int before = bar.refreshCount();
    AppState& state = fixture.state();
    // Three changes from two sources, made without running the event loop in between. The second
    // error replaces the first, so only the last may be shown.
    state.setIsMultiview(true);
    state.recorder().setLastError(QStringLiteral("<img src=x> failed"));
    state.recorder().setLastError(QStringLiteral("<b>two</b> failed"));
    // The count must not have moved yet: a change only asks for a refresh, which comes later from
    // the event loop.
    EXPECT_EQ(bar.refreshCount(), before);
    EXPECT_TRUE(test::waitUntil([&] { return bar.refreshCount() > before; }));
    // Lets any further refresh that is still queued run before the count is compared, so a second
    // one would be noticed.
    test::flushEvents();
    EXPECT_EQ(bar.refreshCount(), before + 1);
    QWidget* error = bar.itemWidget(StatusItem::Kind::recordingError);
    ASSERT_NE(error, nullptr);
    auto* text = error->findChild<QLabel*>(QStringLiteral("statusText"));
    ASSERT_NE(text, nullptr);
    // Error texts may hold markup characters. As plain text, "<b>two</b> failed" appears letter by
    // letter instead of as bold type.
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(text->text(), QStringLiteral("<b>two</b> failed"));
    EXPECT_EQ(error->toolTip(), QStringLiteral("<b>two</b> failed"));
}

// Watches every paint of the status bar's texts for one drawn in a box too narrow for it,
// which cuts its last glyph.
class CutTextWatch final : public QObject {
public:
    // `cut` counts the faulty paints and `cutTexts` names them for the failure message; `painted`
    // shows that the watch saw paints at all, without which a `cut` of 0 would mean nothing.
    int cut = 0;
    int painted = 0;
    QStringList cutTexts;

protected:
    // Installed on the application, this sees the events of every widget just before the widget
    // gets them, so the geometry is what the paint will use.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* label = qobject_cast<QLabel*>(watched);
        if (event->type() == QEvent::Paint && label && label->objectName() == QStringLiteral("statusText")) {
            ++painted;
            // The part of the box that shows: its own width, less what its parents cut off.
            const int shown = label->visibleRegion().boundingRect().intersected(label->contentsRect()).width();
            // Measures the text the label holds now, already shortened if it was. A text 120
            // pixels wide in a 150-pixel label of which a parent shows only 100 counts as cut,
            // since 120 > 100.
            if (label->fontMetrics().horizontalAdvance(label->text()) > shown) {
                ++cut;
                cutTexts << label->text();
            }
        }
        // Lets every event go on to its widget; returning true would stop the paint.
        return false;
    }
};

TEST_F(MainViewTest, StatusTextsAreNeverPaintedInABoxTooSmallForThem)
{
    showAt(QSize(1280, 735));
    StatusBarView& bar = view->statusBar();
    CutTextWatch watch;
    // Watching the application rather than the present labels also covers labels created by a
    // later refresh.
    qApp->installEventFilter(&watch);
    // Each change puts texts of other lengths in the row; the last one is longer than the
    // whole window.
    const QStringList errors{QStringLiteral("Writer stopped"), QStringLiteral("The disk is full: Cam1_Host.mov"),
                             QStringLiteral("x"), QStringLiteral("Program movie could not be finished: 100 %"),
                             QStringLiteral("The movie writer of Cam1_Host stopped: ").repeated(12)};
    // Waits for a refresh after every error. Set in one go, the errors would be merged into a
    // single refresh and only the last text would be painted.
    for (const QString& error : errors) {
        const int before = bar.refreshCount();
        fixture.state().recorder().setLastError(error);
        ASSERT_TRUE(test::waitUntil([&] { return bar.refreshCount() > before; }));
        test::flushEvents();
    }
    qApp->removeEventFilter(&watch);
    EXPECT_GT(watch.painted, 0);
    EXPECT_EQ(watch.cut, 0) << qPrintable(watch.cutTexts.join(QStringLiteral(" | ")));
    const QWidget* error = bar.itemWidget(StatusItem::Kind::recordingError);
    ASSERT_NE(error, nullptr);
    const auto* text = error->findChild<QLabel*>(QStringLiteral("statusText"));
    ASSERT_NE(text, nullptr);
    // The last error is 39 × 12 = 468 characters and cannot fit, so the label's own text must end
    // with "…" (U+2026): it is shortened before painting, not clipped by the box.
    EXPECT_TRUE(text->text().endsWith(QChar(0x2026))) << qPrintable(text->text());
}

// The CPU and network figures change every two seconds: the items change in place, so a
// tooltip the operator is reading stays up.
TEST_F(MainViewTest, StatusItemsChangeInPlaceAndTheirTooltipsStay)
{
    showAt(QSize(1280, 735));
    StatusBarView& bar = view->statusBar();
    // The QPointers turn null if a refresh destroys the items, so the comparison after the loop
    // fails for rebuilt items.
    QPointer<QWidget> cpu = bar.itemWidget(StatusItem::Kind::cpu);
    QPointer<QWidget> network = bar.itemWidget(StatusItem::Kind::network);
    ASSERT_TRUE(cpu && network);
    const QPoint over = cpu->rect().center();
    // Sends the tooltip request directly, so the tooltip appears without a real pointer or the
    // usual hover delay.
    QHelpEvent hover(QEvent::ToolTip, over, cpu->mapToGlobal(over));
    QApplication::sendEvent(cpu, &hover);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Total CPU load (all cores)"));

    SystemStatsMonitor& stats = fixture.state().systemStats();
    for (int i = 0; i < 3; ++i) {
        const int before = bar.refreshCount();
        // Emits the signals by hand instead of waiting for the monitor's timer; the refresh
        // follows from the signal, whether or not the figure differs.
        emit stats.cpuPercentChanged();
        emit stats.networkInMbpsChanged();
        ASSERT_TRUE(test::waitUntil([&] { return bar.refreshCount() > before; }));
        test::flushEvents();
    }
    EXPECT_EQ(bar.itemWidget(StatusItem::Kind::cpu), cpu.data());
    EXPECT_EQ(bar.itemWidget(StatusItem::Kind::network), network.data());
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Total CPU load (all cores)"));
    // Qt has one tooltip for the whole application, so it is put away before the test goes on.
    QToolTip::hideText();

    // An item that goes is hidden and comes back in its place.
    fixture.state().recorder().setLastError(QStringLiteral("Could not write"));
    ASSERT_TRUE(test::waitUntil([&] { return bar.itemWidget(StatusItem::Kind::recordingError) != nullptr; }));
    QWidget* error = bar.itemWidget(StatusItem::Kind::recordingError);
    // Fixes the order in the row from left to right: network, recording error, audio summary.
    EXPECT_LT(error->x(), bar.itemWidget(StatusItem::Kind::audioSummary)->x());
    EXPECT_GT(error->x(), network->x());
    fixture.state().recorder().setLastError(std::nullopt);
    // itemWidget() gives null for an item that is not in the row, even if its widget is kept
    // hidden.
    ASSERT_TRUE(test::waitUntil([&] { return bar.itemWidget(StatusItem::Kind::recordingError) == nullptr; }));
}

// The DeckLink status is cut only when the row is short of room: whole at 1600 pixels
// wide, cut with "…" at 1280 beside a recording error.
TEST_F(MainViewTest, TheDeckLinkStatusTakesTheRoomTheRowHas)
{
    // Without a driver: "DeckLink SDK compiled in, but the Desktop Video driver is not
    // responding.", some 370 pixels of text: more than the 340 it was once cut at.
    const QString status = fixture.state().deckLinkStatus();
    // The test needs a status that is long enough: a short one would fit at both widths and the
    // narrow case could not show a cut.
    ASSERT_GT(QFontMetrics(DesignSystem::font(DesignSystem::TextStyle::caption)).horizontalAdvance(status), 340);
    struct Case {
        int width;
        std::optional<QString> error; // an item more, which takes room
        bool whole;
    };
    const QString error = QStringLiteral("The movie writer of Cam1_Host stopped: the disk is full");
    for (const Case& c : {Case{1600, std::nullopt, true}, Case{1280, error, false}}) {
        SCOPED_TRACE(c.width);
        // Set in both rounds: an empty optional clears the error, so the wide case runs without
        // the extra item.
        fixture.state().recorder().setLastError(c.error);
        showAt(QSize(c.width, 735));
        const QWidget* item = view->statusBar().itemWidget(StatusItem::Kind::deckLink);
        ASSERT_NE(item, nullptr);
        const auto* text = item->findChild<QLabel*>(QStringLiteral("statusText"));
        ASSERT_NE(text, nullptr);
        // Works both ways: the wide case fails if the text was cut, the narrow one if it was not.
        EXPECT_EQ(text->text() == status, c.whole) << qPrintable(text->text());
        // The tooltip holds the full status in both cases, so a cut text can still be read whole.
        EXPECT_EQ(item->toolTip(), status);
        EXPECT_LE(item->geometry().right(), view->statusBar().width());
    }
}

} // namespace
} // namespace kb
