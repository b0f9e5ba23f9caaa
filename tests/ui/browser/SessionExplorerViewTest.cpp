// The session browser over the studio fixture's real state and a temporary recording
// folder: when the list is read, what recording disables, the rows' playback marks and
// actions, the exports through the prompts (and the spinner over two of them), the
// latest-recording button, a folder the desktop cannot show explained to the operator,
// the name field, and names that are never markup.

#include "SceneParts.h"
#include "StudioFixture.h"
#include "ViewTestSupport.h"
#include "UserInput.h"
#include "support/TestSupport.h"

#include "app/state/AppState.h"
#include "playback/SessionPlayer.h"
#include "ui/browser/BusySpinner.h"
#include "ui/browser/RecordButton.h"
#include "ui/browser/SessionExplorerView.h"
#include "ui/browser/SessionRowView.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolButton.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace kb {
namespace {

using namespace std::chrono_literals;
using test::FakeUiPrompts;

// Runs the session browser against a real AppState and real folders, and checks its widgets along
// with what reaches the prompts, the file manager and the clipboard. The view reads the folder
// when it appears and when a recording ends, and lists the newest session first; a fixed base time
// keeps the dates the same in each run. Answers to prompts are scripted before the click that asks
// for them, and the questions pile up over a test, so later checks count on from earlier ones. Row
// pointers hold only until the list is read again.
const QDateTime kBrowserBase = QDateTime::fromSecsSinceEpoch(1741000000);

// The state and the folders live in the fixture, while each test makes its own view as a local.
// The view therefore goes before TearDown runs and before the state it refers to.
class SessionExplorerViewTest : public testing::Test {
protected:
    // An assertion that fails here keeps the test's body from running, so the tests can rely on
    // the three folders being there.
    void SetUp() override
    {
        ASSERT_TRUE(fixture.useSources(1, 20s));
        storage = fixture.rig().storagePath();
        ASSERT_TRUE(QDir().mkpath(storage));
        state().settings().setStoragePath(storage);
        // "Show 1" to "Show 3" are dated 0, 60 and 120 seconds after the base. Newest first,
        // rows()[0] is therefore "Show 3" and rows()[2] is "Show 1".
        for (int i = 0; i < 3; ++i)
            ASSERT_FALSE(test::SceneParts::writeSessionFolder(storage, QStringLiteral("Show %1").arg(i + 1),
                                                              kBrowserBase.addSecs(60 * i))
                             .isEmpty());
    }
    void TearDown() override
    {
        // Exports still running finish before the folders go.
        test::waitUntil([this] { return !state().isExporting(); }, 60s);
    }

    // Rendering the view makes it appear, which is what reads the list; tests use the rows
    // straight after this returns.
    std::unique_ptr<SessionExplorerView> shownView()
    {
        auto view = std::make_unique<SessionExplorerView>(state(), fixture.services());
        test::StudioFixture::grab(*view, {260, 640});
        return view;
    }
    // Takes the full names, as the text a label displays may be shortened to fit the panel.
    QStringList rowNames(const SessionExplorerView& view) const
    {
        QStringList names;
        for (SessionRowView* row : view.rows())
            names << row->nameLabel().fullText();
        return names;
    }
    AppState& state() { return fixture.state(); }

    test::StudioFixture fixture;
    QString storage;
};

TEST_F(SessionExplorerViewTest, TheListIsReadWhenThePanelAppearsAndWhenARecordingEnds)
{
    const auto view = shownView();
    EXPECT_EQ(rowNames(*view),
              (QStringList{QStringLiteral("Show 3"), QStringLiteral("Show 2"), QStringLiteral("Show 1")}));
    EXPECT_FALSE(view->isEmptyLineShown());

    // Another storage path changes nothing until the panel appears again.
    QTemporaryDir other;
    ASSERT_FALSE(test::SceneParts::writeSessionFolder(other.path(), QStringLiteral("Elsewhere"), kBrowserBase).isEmpty());
    state().settings().setStoragePath(other.path());
    // Pending events are delivered first, so a view that did react to the new path would have
    // changed its rows by the check below.
    test::flushEvents();
    EXPECT_EQ(view->rows().size(), 3u);
    // Hiding and showing stands for the panel appearing again, the moment when the new path is
    // read.
    view->hide();
    view->show();
    EXPECT_EQ(rowNames(*view), QStringList{QStringLiteral("Elsewhere")});

    // Back to the first folder, unseen until a recording there ends; starting one reads
    // nothing, and its end lists it first.
    state().settings().setStoragePath(storage);
    ASSERT_TRUE(fixture.setRecording(true));
    // The path is already back at the first folder, but the old list stays: neither the setting
    // nor the start of a recording reads it again.
    EXPECT_EQ(rowNames(*view), QStringList{QStringLiteral("Elsewhere")});
    ASSERT_TRUE(fixture.setRecording(false));
    // Three folders from SetUp and the one just recorded, which is the newest and so comes first.
    ASSERT_EQ(view->rows().size(), 4u);
    EXPECT_EQ(view->rows().front()->session().path,
              QDir::cleanPath(state().recorder().sessionFolderPath()));

    // An empty folder: the line says so.
    QTemporaryDir empty;
    state().settings().setStoragePath(empty.path());
    view->hide();
    view->show();
    EXPECT_TRUE(view->rows().empty());
    // The line appears only for an empty list; with three rows it was hidden at the start of the
    // test.
    EXPECT_TRUE(view->isEmptyLineShown());
}

TEST_F(SessionExplorerViewTest, RowsPlayStopAndMarkTheLoadedSession)
{
    const auto view = shownView();
    SessionPlayer& player = state().sessionPlayer();
    // The middle row is used, so that a mark set on the first or last row by mistake would be
    // noticed.
    SessionRowView* row = view->rows()[1];
    EXPECT_EQ(row->playButton().symbol(), QStringLiteral("play.circle"));
    EXPECT_EQ(row->playButton().toolTip(), QStringLiteral("Play the session in the program viewer"));

    row->playButton().click();
    // The player has the row's folder as soon as the click returns; the row's marks are then
    // checked without waiting.
    ASSERT_EQ(player.folder(), row->session().path);
    EXPECT_TRUE(row->isLoaded());
    EXPECT_EQ(row->playButton().symbol(), QStringLiteral("stop.circle.fill"));
    EXPECT_EQ(row->playButton().symbolColor(), DesignSystem::playbackAccent());
    EXPECT_EQ(row->playButton().toolTip(), QStringLiteral("Stop playback"));
    EXPECT_EQ(row->nameLabel().palette().color(QPalette::WindowText), DesignSystem::playbackAccent());
    EXPECT_FALSE(view->rows()[0]->isLoaded());

    // A double click on the loaded session loads it again: the player stops and loads.
    QSignalSpy activeChanges(&player, &SessionPlayback::isActiveChanged);
    QTest::mouseDClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
    // One change to inactive as the player stops and one to active as it loads. A double click
    // that was ignored would leave the count at 0.
    EXPECT_EQ(activeChanges.count(), 2);
    EXPECT_TRUE(row->isLoaded());

    // On the loaded row the same button stops the player instead of loading the session again.
    row->playButton().click();
    EXPECT_FALSE(player.isActive());
    EXPECT_EQ(row->playButton().symbol(), QStringLiteral("play.circle"));

    // "Play" in the menu loads; the folder button and "Show in File Manager" open it.
    std::unique_ptr<QMenu> menu = view->rows()[2]->makeContextMenu();
    QStringList items;
    for (const QAction* action : menu->actions())
        items << action->text();
    EXPECT_EQ(items, (QStringList{QStringLiteral("Play"), QStringLiteral("Show in File Manager"),
                                  QStringLiteral("Export as ZIP\u2026")}));
    test::menuEntry(*menu, QStringLiteral("Play"))->trigger();
    EXPECT_EQ(player.folder(), view->rows()[2]->session().path);
    test::menuEntry(*menu, QStringLiteral("Show in File Manager"))->trigger();
    view->rows()[0]->folderButton().click();
    // The fake file manager keeps the paths in the order asked: the menu entry on the third row,
    // then the folder button on the first.
    EXPECT_EQ(fixture.workspace.revealed,
              (QStringList{view->rows()[2]->session().path, view->rows()[0]->session().path}));
    player.stop();
}

TEST_F(SessionExplorerViewTest, WhileRecordingPlaybackAndTheBottomExportAreOffButARowExportWorks)
{
    const auto view = shownView();
    SessionRowView* row = view->rows()[0];
    // A session is loaded before the recording starts, so that there is playback for the recording
    // to stop.
    row->playButton().click();
    ASSERT_TRUE(state().sessionPlayer().isActive());
    EXPECT_EQ(view->recordButton().text(), QStringLiteral("New Recording"));
    EXPECT_FALSE(view->recordButton().isFilled());

    ASSERT_TRUE(fixture.setRecording(true));
    EXPECT_FALSE(state().sessionPlayer().isActive()) << "a recording stops playback";
    EXPECT_FALSE(row->isLoaded());
    EXPECT_EQ(view->recordButton().text(), QStringLiteral("Stop Recording"));
    EXPECT_TRUE(view->recordButton().isFilled());
    // The record button stays enabled because it is now the way to stop; the name field goes off,
    // as its text is for the next recording.
    EXPECT_TRUE(view->recordButton().isEnabled());
    EXPECT_FALSE(view->nameField().isEnabled());
    EXPECT_FALSE(view->exportButton().isEnabled());
    for (SessionRowView* each : view->rows())
        EXPECT_FALSE(each->playButton().isEnabled());

    // A double click and "Play" do nothing; the folder and export stay.
    QTest::mouseDClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
    // The double click takes another path than the disabled play button, so it needs its own
    // check.
    EXPECT_FALSE(state().sessionPlayer().isActive());
    std::unique_ptr<QMenu> menu = row->makeContextMenu();
    EXPECT_FALSE(test::menuEntry(*menu, QStringLiteral("Play"))->isEnabled());
    EXPECT_TRUE(test::menuEntry(*menu, QStringLiteral("Show in File Manager"))->isEnabled());
    // Asserted instead of expected, because the steps below trigger this entry and wait for its
    // export.
    ASSERT_TRUE(test::menuEntry(*menu, QStringLiteral("Export as ZIP\u2026"))->isEnabled());

    const QString zip = fixture.rig().dir.filePath(QStringLiteral("Show 3.zip"));
    // The answer is laid ready before the entry is triggered, so the chooser gets its path as it
    // opens.
    fixture.prompts.script(std::optional(zip));
    test::menuEntry(*menu, QStringLiteral("Export as ZIP\u2026"))->trigger();
    ASSERT_EQ(fixture.prompts.questions().size(), 1u);
    const FakeUiPrompts::Question& asked = fixture.prompts.questions().back();
    EXPECT_EQ(asked.kind, FakeUiPrompts::Kind::saveFile);
    // The suggestion is the session's name with ".zip" added.
    EXPECT_EQ(asked.file.suggestedName, QStringLiteral("Show 3.zip"));
    EXPECT_EQ(asked.file.folder, storage); // the recording folder, not the working one
    EXPECT_EQ(asked.file.nameFilters, QStringList{QStringLiteral("ZIP archive (*.zip)")});
    // The trigger returns while the export is still going, which is when the spinner has to be
    // seen; its end is waited for below.
    EXPECT_TRUE(state().isExporting());
    EXPECT_FALSE(view->spinner().isHidden());
    ASSERT_TRUE(test::waitUntil([this] { return !state().isExporting(); }, 60s));
    EXPECT_TRUE(view->spinner().isHidden());
    EXPECT_TRUE(QFileInfo::exists(zip));
    EXPECT_EQ(state().exportMessage(), QStringLiteral("Session exported: Show 3.zip"));

    // The clicked record button stops the recording; the list is read again, so the
    // rows (and their menus) are made anew.
    menu.reset();
    view->recordButton().click();
    // The click alone ends the recording; the fixture's own way of stopping it is not used until
    // after the checks.
    EXPECT_FALSE(state().recorder().isRecording());
    EXPECT_EQ(view->recordButton().text(), QStringLiteral("New Recording"));
    fixture.rig().stopRecording();
}

TEST_F(SessionExplorerViewTest, TwoExportsKeepTheSpinnerUntilTheSecondEnds)
{
    const auto view = shownView();
    int messages = 0;
    // The value -1 stands for a spinner that was never seen hidden.
    int messagesWhenTheSpinnerWent = -1;
    // Only messages with a text are counted, so a change that clears the message does not pass for
    // a finished export.
    QObject::connect(&state(), &AppState::exportMessageChanged, view.get(), [&] {
        if (state().exportMessage())
            ++messages;
    });
    // Qt calls slots in the order they were connected. This one is connected after the view was
    // built, so what the view connected in its constructor has already run when the spinner is
    // looked at.
    QObject::connect(&state(), &AppState::isExportingChanged, view.get(), [&] {
        if (view->spinner().isHidden())
            messagesWhenTheSpinnerWent = messages;
    });

    // The second export is started without waiting for the first, so the two can overlap.
    for (SessionRowView* row : {view->rows()[0], view->rows()[1]}) {
        // The chosen file name is the bare session name; the ending is left for the export to add.
        fixture.prompts.script(std::optional(fixture.rig().dir.filePath(row->session().name)));
        // "Export as ZIP…" is the last entry of a row's menu.
        row->makeContextMenu()->actions().back()->trigger();
        EXPECT_FALSE(view->spinner().isHidden());
        // The bottom export button is off for as long as the state is exporting, while the next
        // row's menu still starts another.
        EXPECT_FALSE(view->exportButton().isEnabled());
    }
    ASSERT_TRUE(test::waitUntil([this] { return !state().isExporting(); }, 60s));
    // Two means that both exports had reported before the spinner was seen hidden. A spinner that
    // went with the first one would leave a smaller number if nothing followed it.
    EXPECT_EQ(messagesWhenTheSpinnerWent, 2);
    EXPECT_TRUE(view->exportButton().isEnabled());
    // The names chosen without ".zip" got it.
    EXPECT_TRUE(QFileInfo::exists(fixture.rig().dir.filePath(QStringLiteral("Show 3.zip"))));
    EXPECT_TRUE(QFileInfo::exists(fixture.rig().dir.filePath(QStringLiteral("Show 2.zip"))));
}

TEST_F(SessionExplorerViewTest, TheBottomBarChoosesAFolderAndShowsTheLatestRecording)
{
    const auto view = shownView();
    EXPECT_EQ(view->settingsButton().toolTip(), QStringLiteral("Settings (Ctrl+,)"));
    // The panel does not open the settings itself; it sends a signal, and that is what is counted.
    QSignalSpy settings(view.get(), &SessionExplorerView::settingsRequested);
    view->settingsButton().click();
    EXPECT_EQ(settings.count(), 1);

    EXPECT_TRUE(view->latestFolderButton().isHidden()) << "no recording in this run yet";
    EXPECT_TRUE(view->spinner().isHidden());

    // The chooser starts at the storage folder; cancelling it asks nothing more.
    fixture.prompts.script(std::optional<QString>());
    view->exportButton().click();
    // An empty optional is a cancelled chooser. Only the folder question was asked, so no save
    // chooser followed it.
    ASSERT_EQ(fixture.prompts.questions().size(), 1u);
    EXPECT_EQ(fixture.prompts.questions()[0].kind, FakeUiPrompts::Kind::folder);
    EXPECT_EQ(fixture.prompts.questions()[0].file.title, QStringLiteral("Choose Session Folder"));
    EXPECT_EQ(fixture.prompts.questions()[0].file.folder, storage);
    EXPECT_EQ(fixture.prompts.openCount(), 0);

    // A recording started and ended at once is enough to give this run a latest folder.
    ASSERT_TRUE(fixture.setRecording(true));
    ASSERT_TRUE(fixture.setRecording(false));
    const QString latest = QDir::cleanPath(state().recorder().sessionFolderPath());
    EXPECT_FALSE(view->latestFolderButton().isHidden());
    view->latestFolderButton().click();
    // The button shows the folder that holds the recording, not the recording's own folder.
    EXPECT_EQ(fixture.workspace.revealed, QStringList{QFileInfo(latest).absolutePath()});

    // Now the chooser starts beside the latest recording, and a chosen folder goes on to
    // the save chooser; cancelling that exports nothing.
    fixture.prompts.script(std::optional(view->rows()[1]->session().path));
    // The two answers are used up in order: a folder for the first chooser, a cancel for the
    // second.
    fixture.prompts.script(std::optional<QString>());
    view->exportButton().click();
    // One question from the cancelled attempt above and two from this one, which is why the new
    // ones are at 1 and 2.
    ASSERT_EQ(fixture.prompts.questions().size(), 3u);
    EXPECT_EQ(fixture.prompts.questions()[1].file.folder, QFileInfo(latest).absolutePath());
    EXPECT_EQ(fixture.prompts.questions()[2].kind, FakeUiPrompts::Kind::saveFile);
    EXPECT_EQ(fixture.prompts.questions()[2].file.suggestedName, view->rows()[1]->session().name + QStringLiteral(".zip"));
    EXPECT_FALSE(state().isExporting());
}

// No file manager, no launcher: every way to a folder tells the operator, names the
// folder and offers its path to copy; a folder that has gone is named as gone.
TEST_F(SessionExplorerViewTest, AFolderTheDesktopCannotShowIsExplained)
{
    // From here on the fake file manager refuses each request but still notes the path it was
    // asked for.
    fixture.workspace.succeeds = false;
    // The recording is made before the view, so its folder is in the first list read and the
    // latest-folder button has something to show.
    ASSERT_TRUE(fixture.setRecording(true));
    ASSERT_TRUE(fixture.setRecording(false));
    const auto view = shownView();
    SessionRowView* row = view->rows()[0];
    // Built the way the message shows it: absolute, and with the platform's own separators.
    const QString session = QDir::toNativeSeparators(QFileInfo(row->session().path).absoluteFilePath());
    const QString latestParent = QDir::toNativeSeparators(
        QFileInfo(QDir::cleanPath(state().recorder().sessionFolderPath())).absolutePath());
    // Each way uses real mouse input on the widget. An assertion inside a lambda only leaves that
    // lambda, so the loop's own count of questions is what catches a way that did nothing.
    const std::function<void()> ways[] = {
        [&] {
            QMenu* menu = test::rightClick(*row);
            ASSERT_NE(menu, nullptr);
            ASSERT_TRUE(test::chooseFromMenu(*menu, QStringLiteral("Show in File Manager")));
        },
        [&] { QTest::mouseClick(&row->folderButton(), Qt::LeftButton); },
        [&] { QTest::mouseClick(&view->latestFolderButton(), Qt::LeftButton); },
    };
    // The expected paths, in the order of the ways above; the latest-folder button names the
    // parent folder, the other two the session itself.
    const QString shown[] = {session, session, latestParent};
    for (std::size_t i = 0; i < std::size(ways); ++i) {
        SCOPED_TRACE(i);
        const std::size_t asked = fixture.prompts.questions().size();
        ways[i]();
        // Exactly one more question: a failure is told once, not repeated and not passed over.
        ASSERT_EQ(fixture.prompts.questions().size(), asked + 1);
        const UiPrompts::Alert& alert = fixture.prompts.questions().back().alert;
        EXPECT_EQ(fixture.prompts.questions().back().kind, FakeUiPrompts::Kind::alert);
        EXPECT_EQ(alert.message, QStringLiteral("The file manager could not be opened"));
        // The path stands alone on the last line, after the line break, so that it can be read
        // whole.
        EXPECT_TRUE(alert.informativeText.endsWith(QLatin1Char('\n') + shown[i])) << alert.informativeText.toStdString();
        EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Copy Path")}));
        // Buttons count from zero, so 1 is "Copy Path".
        ASSERT_TRUE(fixture.prompts.answer(1));
        EXPECT_EQ(fixture.clipboard.text(), shown[i]);
    }
    // The refused requests are counted too: one for each way.
    EXPECT_EQ(fixture.workspace.revealed.size(), 3);

    // The folder goes from the disk while its row is still in the list, as when something else
    // deletes it.
    ASSERT_TRUE(QDir(row->session().path).removeRecursively());
    QTest::mouseClick(&row->folderButton(), Qt::LeftButton);
    EXPECT_EQ(fixture.prompts.questions().back().alert.message, QStringLiteral("The folder no longer exists"));
    // The count has not moved, so the missing folder was noticed before the file manager was
    // asked.
    EXPECT_EQ(fixture.workspace.revealed.size(), 3) << "nothing to show";
}

TEST_F(SessionExplorerViewTest, TheNameFieldFollowsTheSettingBothWaysAndLetsGoOfTheFocus)
{
    state().settings().setSessionName(QStringLiteral("Morning"));
    QWidget window;
    // The window is the parent and so owns the view; nothing here deletes it by hand.
    auto* view = new SessionExplorerView(state(), fixture.services(), &window);
    // The focus is asked for before the window is shown, so the field would hold it on appearing
    // if the panel did not let go.
    view->nameField().setFocus();
    window.resize(260, 640);
    window.show();
    // The focus is given up some time after the panel appears, so events are processed until
    // neither the field nor the window has a focus widget.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            test::flushEvents();
            return !view->nameField().hasFocus() && window.focusWidget() == nullptr;
        },
        10s))
        << "no field holds the focus after the panel appears";
    QLineEdit& field = view->nameField();
    EXPECT_EQ(field.text(), QStringLiteral("Morning"));
    EXPECT_EQ(field.placeholderText(), QStringLiteral("Session name"));
    EXPECT_EQ(field.toolTip(), QStringLiteral("Name of the next recording (used in the folder name)"));

    // Every edit is written at once, as typed.
    field.setFocus();
    field.selectAll();
    QTest::keyClicks(&field, QStringLiteral(" Late <b>"));
    // The leading space and the tag characters arrive in the setting untouched, and without Return
    // being pressed.
    EXPECT_EQ(state().settings().sessionName(), QStringLiteral(" Late <b>"));
    state().settings().setSessionName(QStringLiteral("Evening"));
    // The other direction: a change of the setting replaces what the field shows.
    EXPECT_EQ(field.text(), QStringLiteral("Evening"));

    // Return and Escape end editing and keep the text.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        // The window is made the active one in each round, since the field can hold the focus only
        // there and the previous key has just released it.
        QApplication::setActiveWindow(&window);
        field.setFocus();
        QTest::keyClick(&field, key);
        test::flushEvents();
        EXPECT_FALSE(field.hasFocus()) << key;
        // Escape is no undo here: the text stays, as it does after Return.
        EXPECT_EQ(field.text(), QStringLiteral("Evening"));
    }
}

// On a desktop without a window manager the window becomes active only when it is first
// clicked: a field that click gave the focus to keeps it.
TEST_F(SessionExplorerViewTest, AFieldClickedBeforeTheWindowIsActiveKeepsTheFocus)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new SessionExplorerView(state(), fixture.services());
    view->hide();
    // Adding the view to the layout makes it the window's child, which gives it its owner.
    layout->addWidget(view);
    auto* trackName = new QLineEdit;
    layout->addWidget(trackName);
    window.resize(260, 700);
    window.show();
    // A second window takes the activation, so the panel appears in a window that is not active
    // yet.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    view->show();
    test::flushEvents();

    // The focus is given with the mouse reason and before the activation, the order in which the
    // first click on an inactive window brings them.
    trackName->setFocus(Qt::MouseFocusReason);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    test::flushEvents();
    // The panel lets go of the focus when it appears, but a field focused by that click must be
    // spared, even one outside the panel.
    EXPECT_TRUE(trackName->hasFocus());
}

TEST_F(SessionExplorerViewTest, LongNamesEndInAnEllipsisOnThePanelColour)
{
    const QString longName = QStringLiteral("Morning Show with a very long guest name and topic_2024-05-02");
    // An hour after the base is later than the three shows, so this session is the front row.
    ASSERT_FALSE(test::SceneParts::writeSessionFolder(storage, longName, kBrowserBase.addSecs(3600)).isEmpty());
    auto view = std::make_unique<SessionExplorerView>(state(), fixture.services());
    const QImage image = test::StudioFixture::grab(*view, {260, 640});
    const ElidedLabel& name = view->rows().front()->nameLabel();
    EXPECT_EQ(name.fullText(), longName);
    // The label puts the single character U+2026 at the end, not three dots.
    EXPECT_TRUE(name.text().endsWith(QChar(0x2026))) << qPrintable(name.text());
    // The shortened text has to fit as well: an ellipsis on a text still too wide would be cut
    // off.
    EXPECT_LE(name.fontMetrics().horizontalAdvance(name.text()), name.width());
    // The tooltip has the part of the name that the label leaves out.
    EXPECT_TRUE(name.toolTip().contains(QStringLiteral("very long guest name"))) << qPrintable(name.toolTip());
    // The list below the rows shows the panel through, not the window's grey.
    const QWidget& last = *view->rows().back();
    // A point 40 pixels below the last row, in the middle of its width, where the list is empty.
    const QPoint below = last.mapTo(view.get(), QPoint(last.width() / 2, last.height() + 40));
    EXPECT_TRUE(test::near(image.pixel(below), DesignSystem::panelBackground()))
        << qPrintable(QColor(image.pixel(below)).name());
}

TEST_F(SessionExplorerViewTest, NamesKeepTheirUnderscoresAndDescenders)
{
    // The last letters reach below the baseline, and the underscore lies at or under it; a label
    // that is too low would cut them first.
    const QString name = QStringLiteral("Session_gjpqy");
    ASSERT_FALSE(test::SceneParts::writeSessionFolder(storage, name, kBrowserBase.addSecs(3600)).isEmpty());
    const auto view = shownView();
    const QImage image = test::StudioFixture::grab(*view, {216, 640});
    const ElidedLabel& label = view->rows().front()->nameLabel();
    // The name must be shown whole, since the ink below is compared with that of the full name.
    ASSERT_EQ(label.text(), name);
    const QRect box(label.mapTo(view.get(), QPoint()), label.size());
    // Over the panel colour, the text is the only bright ink in the label.
    constexpr int level = 80;
    const QRect ink = test::inkBounds(image, box, level);
    // The reference is the same text in the same font drawn with room around it. A smaller height
    // in the panel means that the label cut something off.
    EXPECT_EQ(ink.height(), test::freeTextInk(label.font(), name, level).height()) << "cut above or below";
    const QFontMetrics metrics(label.font());
    // The underscore begins where the width of "Session" ends.
    const int underscoreLeft = box.left() + metrics.horizontalAdvance(QStringLiteral("Session"));
    // One pixel is left off on either side, so that ink from the neighbouring letters does not
    // count as the underscore.
    const QRect underscore(underscoreLeft + 1, box.top(), metrics.horizontalAdvance(QLatin1Char('_')) - 2, box.height());
    EXPECT_FALSE(test::inkBounds(image, underscore, level).isEmpty()) << "the underscore is drawn";
}

TEST_F(SessionExplorerViewTest, FolderNamesArePlainText)
{
    // The folder name holds an opening tag, which a label that reads markup would take for bold
    // text.
    ASSERT_FALSE(
        test::SceneParts::writeSessionFolder(storage, QStringLiteral("<b>x"), kBrowserBase.addSecs(3600)).isEmpty());
    const auto view = shownView();
    const QLabel& name = view->rows().front()->nameLabel();
    EXPECT_EQ(name.text(), QStringLiteral("<b>x"));
    // text() returns the raw string in either case, so the format is the telling check: by default
    // QLabel decides for itself whether a text is markup.
    EXPECT_EQ(name.textFormat(), Qt::PlainText);
    // The row's date is the time the folder was written with, formatted by the row's own function,
    // so no date format is fixed here.
    EXPECT_EQ(view->rows().front()->dateLabel().text(), SessionRowView::dateText(kBrowserBase.addSecs(3600)));
}

} // namespace
} // namespace kb
