// The main window's menus over a real studio: what the keys do, what the menus show while
// idle and while recording, the markers' shapes, the guide, the assistant and the update
// item.

#include "StudioFixture.h"

#include "app/state/AppSettings.h"
#include "app/state/AppState.h"
#include "app/update/Updater.h"
#include "recording/RecordingCoordinator.h"
#include "support/TestSupport.h"
#include "ui/MainWindow.h"
#include "ui/menus/ApplicationMenus.h"
#include "ui/menus/StudioMenus.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace kb {
namespace {

// Drives the main window with synthetic key presses and triggered actions, then reads the result
// from the application state, the recorder or the fakes behind the fixture. Every test begins with
// two sources and builds its window through shownWindow(), which waits for activation because
// keyboard shortcuts depend on the active window. Cuts, layout changes and menu updates are
// checked straight after the key, so they must happen synchronously. Recording starts and stops
// asynchronously, so those steps poll the recorder for up to this deadline.
constexpr std::chrono::seconds kMenusDeadline{30};

class StudioMenusTest : public testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use positions
    // 0 and 1 without checking that they exist.
    void SetUp() override { ASSERT_TRUE(fixture.useSources(2)); }
    void TearDown() override
    {
        // A test may end while still recording, as the text field test does. The recording is
        // stopped here while the window and the studio both still exist.
        if (fixture.state().recorder().isRecording())
            EXPECT_TRUE(fixture.setRecording(false));
    }

    // Builds the window over the fixture's state, replacing any earlier one, and returns once it
    // is active. The check is an EXPECT because ASSERT needs a function returning void. The
    // reference is valid until the window is reset or replaced.
    MainWindow& shownWindow()
    {
        window = std::make_unique<MainWindow>(fixture.state(), fixture.quitGuard(), fixture.services());
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }

    QUuid sourceID(std::size_t position) { return fixture.state().sources().at(position)->id(); }
    QUuid program() { return fixture.state().programSourceIDValue(); }

    // Declared before the window so that it is destroyed after it: the window is built on the
    // state and services that live in here.
    test::StudioFixture fixture;
    std::unique_ptr<MainWindow> window;
};

TEST_F(StudioMenusTest, BareDigitsCutByPositionAndDoNothingPastTheLastSource)
{
    MainWindow& main = shownWindow();
    fixture.state().cut(sourceID(0));
    ASSERT_EQ(program(), sourceID(0));

    QTest::keyClick(&main, Qt::Key_2);
    EXPECT_EQ(program(), sourceID(1));
    // The program source again, and the positions past the two sources: nothing.
    int changes = 0;
    // Connected after the cut to the second source, so the count covers just the three keys in the
    // loop. It is compared with 0 before the last key cuts back to the first source.
    QObject::connect(&fixture.state(), &AppState::programSourceIDChanged, &main, [&] { ++changes; });
    for (const Qt::Key key : {Qt::Key_2, Qt::Key_3, Qt::Key_4})
        QTest::keyClick(&main, key);
    EXPECT_EQ(program(), sourceID(1));
    EXPECT_EQ(changes, 0);
    // The cut actions stay enabled even for positions without a source, so a digit past the end
    // has to be ignored when the action runs, not by disabling it.
    for (QAction* cut : main.studioMenus().cutActions())
        EXPECT_TRUE(cut->isEnabled());

    QTest::keyClick(&main, Qt::Key_1);
    EXPECT_EQ(program(), sourceID(0));
}

TEST_F(StudioMenusTest, ATextFieldKeepsTheBareKeysAndOtherWindowsGetOnlyTheCtrlOnes)
{
    MainWindow& main = shownWindow();
    fixture.state().cut(sourceID(0));
    // The window is the parent and therefore owns and deletes the field.
    auto* field = new QLineEdit(&main);
    field->show();
    field->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
    // 2 would cut to the second source and V would swap the layout. The field must receive both as
    // text, and neither the program source nor the layout may move.
    QTest::keyClick(field, Qt::Key_2);
    QTest::keyClick(field, Qt::Key_V);
    EXPECT_EQ(field->text(), QStringLiteral("2v"));
    EXPECT_EQ(program(), sourceID(0));
    EXPECT_FALSE(fixture.state().isMultiview());

    // Another window of the application (the settings window, say): the digit is not a cut
    // there, Ctrl+R still records.
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::keyClick(&other, Qt::Key_2);
    EXPECT_EQ(program(), sourceID(0));
    // The recording is left running at the end of the body, and TearDown stops it.
    QTest::keyClick(&other, Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil([&] { return fixture.state().recorder().isRecording(); }, kMenusDeadline));
}

TEST_F(StudioMenusTest, SlateAndMarkersWaitForARecordingThatCtrlRStarts)
{
    MainWindow& main = shownWindow();
    StudioMenus& menus = main.studioMenus();
    RecordingCoordinator& recorder = fixture.state().recorder();
    EXPECT_EQ(menus.recordingAction().text(), QStringLiteral("Start Recording"));
    EXPECT_FALSE(menus.syncSlateAction().isEnabled());
    // Without this check an empty menu would let the loops over the markers pass without testing
    // anything.
    ASSERT_FALSE(menus.markersMenu().actions().isEmpty());
    for (QAction* marker : menus.markersMenu().actions())
        EXPECT_FALSE(marker->isEnabled());
    // While idle, the keys must be as dead as the disabled items: M may not add a sync marker
    // here, although the same key adds one further down once recording runs.
    QTest::keyClick(&main, Qt::Key_M);
    QTest::keyClick(&main, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(recorder.syncMarkerCount(), 0);

    QTest::keyClick(&main, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return recorder.isRecording(); }, kMenusDeadline));
    EXPECT_EQ(menus.recordingAction().text(), QStringLiteral("Stop Recording"));
    EXPECT_TRUE(menus.syncSlateAction().isEnabled());
    for (QAction* marker : menus.markersMenu().actions())
        EXPECT_TRUE(marker->isEnabled());

    QTest::keyClick(&main, Qt::Key_M);
    EXPECT_EQ(recorder.syncMarkerCount(), 1);
    // The size is taken after M, so the comparison shows what Ctrl+2 alone adds, whatever the
    // slate has put on the timeline.
    const std::size_t markersBefore = recorder.timelineMarkers().size();
    QTest::keyClick(&main, Qt::Key_2, Qt::ControlModifier);
    ASSERT_EQ(recorder.timelineMarkers().size(), markersBefore + 1);
    // Ctrl+2 stands for position 1 in the definitions, so the newest marker must carry the second
    // definition's name.
    EXPECT_EQ(recorder.timelineMarkers().back().name,
              fixture.state().settings().markerDefinitions().at(1).name);

    // The same shortcut stops a running recording, and the item's label returns to its idle text.
    QTest::keyClick(&main, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return !recorder.isRecording(); }, kMenusDeadline));
    EXPECT_EQ(menus.recordingAction().text(), QStringLiteral("Start Recording"));
}

TEST_F(StudioMenusTest, TheMarkersMenuListsTheFirstNineDefinitionsVerbatim)
{
    MainWindow& main = shownWindow();
    QMenu& markers = main.studioMenus().markersMenu();
    // Twelve definitions are more than the nine digit keys, so the last three must get no item.
    // The ampersand in each name tests escaping, because Qt reads a single one in an action's text
    // as a mnemonic mark.
    std::vector<MarkerDefinition> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.push_back({QUuid::createUuid(), "Q&A " + std::to_string(i), MarkerColor::green});
    fixture.state().settings().setMarkerDefinitions(twelve);
    // The items are read right after the setting changes, with no event loop in between, so the
    // menu has to rebuild itself synchronously.
    const QList<QAction*> items = markers.actions();
    ASSERT_EQ(items.size(), 9);
    for (int i = 0; i < 9; ++i) {
        // A doubled ampersand is shown as one, so the operator reads the name as it was typed.
        // Index 0 gives "Q&&A 1" with Ctrl+1, and index 8 gives "Q&&A 9" with Ctrl+9.
        EXPECT_EQ(items[i]->text(), QStringLiteral("Q&&A %1").arg(i + 1));
        EXPECT_EQ(items[i]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
    }

    fixture.state().settings().setMarkerDefinitions({});
    EXPECT_TRUE(markers.actions().isEmpty());
}

TEST_F(StudioMenusTest, VSwapsTheLayoutAndTheLabelFollows)
{
    MainWindow& main = shownWindow();
    // The label names the layout that the action would switch to, not the current one: "Large
    // Multiviewer" in the mixer layout and "Mixer Layout" in the multiview.
    QAction& layout = main.studioMenus().layoutAction();
    EXPECT_EQ(layout.text(), QStringLiteral("Large Multiviewer"));
    QTest::keyClick(&main, Qt::Key_V);
    EXPECT_TRUE(fixture.state().isMultiview());
    EXPECT_EQ(layout.text(), QStringLiteral("Mixer Layout"));
    layout.trigger();
    EXPECT_FALSE(fixture.state().isMultiview());
}

TEST_F(StudioMenusTest, TheGuideFollowsTheLanguageOrSaysWhereItIsAndTheAssistantOpensOnRequest)
{
    MainWindow& main = shownWindow();
    ApplicationMenus& menus = main.applicationMenus();
    // A default-constructed QLocale copies the current default. It is kept for restoring, because
    // setDefault() below affects the whole process.
    const QLocale saved;
    // The language decides, not the country: Danish in Greenland gets the Danish guide as well.
    // Other languages and the C locale fall back to the path without a language part.
    const std::pair<QLocale, QString> cases[] = {
        {QLocale(QLocale::Danish, QLocale::Denmark), QStringLiteral("/da/guide")},
        {QLocale(QLocale::Danish, QLocale::Greenland), QStringLiteral("/da/guide")},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), QStringLiteral("/guide")},
        {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("/guide")},
        {QLocale::c(), QStringLiteral("/guide")},
    };
    for (const auto& [locale, path] : cases) {
        // The menus already exist when the locale changes, so the guide's address must be worked
        // out when the item is triggered, not when the menu is built.
        QLocale::setDefault(locale);
        // Cleared for each case, so that entry 0 is the address from this trigger.
        fixture.workspace.opened.clear();
        menus.guideAction().trigger();
        ASSERT_EQ(fixture.workspace.opened.size(), 1u) << locale.name().toStdString();
        EXPECT_EQ(fixture.workspace.opened[0].scheme(), QStringLiteral("https"));
        EXPECT_EQ(fixture.workspace.opened[0].path(), path) << locale.name().toStdString();
    }
    QLocale::setDefault(saved);

    // No browser: the operator is told so, with the guide's address to copy.
    fixture.workspace.succeeds = false;
    menus.guideAction().trigger();
    ASSERT_EQ(fixture.prompts.openCount(), 1);
    const UiPrompts::Alert& alert = fixture.prompts.questions().back().alert;
    EXPECT_EQ(alert.message, QStringLiteral("The web browser could not be opened"));
    // The default locale is the saved one again, so the path depends on the machine. The test
    // therefore compares with the address last recorded by the workspace, not with a fixed one.
    const QString guide = fixture.workspace.opened.back().toDisplayString();
    EXPECT_TRUE(alert.informativeText.contains(guide)) << alert.informativeText.toStdString();
    ASSERT_TRUE(fixture.prompts.answer(1));
    EXPECT_EQ(fixture.clipboard.text(), guide);

    // A first run asks for the assistant itself; the item asks again any time.
    fixture.state().setShowOnboarding(false);
    menus.setupAssistantAction().trigger();
    EXPECT_TRUE(fixture.state().showOnboarding());
    menus.setupAssistantAction().trigger();
    EXPECT_TRUE(fixture.state().showOnboarding());
}

// An updater the test drives.
class ScriptedUpdater final : public Updater {
public:
    bool canCheckForUpdates() const override { return canCheck; }
    bool hasFeed() const override { return true; }
    bool automaticallyChecksForUpdates() const override { return false; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    void checkForUpdates() override { ++checks; }
    // Stores the value before emitting, so a slot that calls canCheckForUpdates() in response
    // already reads the new one.
    void setCanCheck(bool value)
    {
        canCheck = value;
        emit canCheckForUpdatesChanged(value);
    }
    bool canCheck = false;
    int checks = 0;
};

TEST_F(StudioMenusTest, CheckForUpdatesFollowsTheUpdater)
{
    // Ownership moves to AppUpdater, and the reference lets the test keep driving the object until
    // it is replaced at the end. The replacement comes before the window is built so that the
    // menus find this updater.
    auto owned = std::make_unique<ScriptedUpdater>();
    ScriptedUpdater& updater = *owned;
    AppUpdater::replaceForTesting(std::move(owned));
    {
        MainWindow& main = shownWindow();
        QAction& item = main.applicationMenus().checkForUpdatesAction();
        EXPECT_EQ(item.text(), QStringLiteral("Check for Updates\u2026"));
        EXPECT_FALSE(item.isEnabled());
        updater.setCanCheck(true);
        EXPECT_TRUE(item.isEnabled());
        item.trigger();
        EXPECT_EQ(updater.checks, 1);
        updater.setCanCheck(false);
        EXPECT_FALSE(item.isEnabled());
        // The window goes before the updater is replaced, so no menu outlives the updater it
        // follows.
        window.reset();
    }
    AppUpdater::replaceForTesting(nullptr);
}

} // namespace
} // namespace kb
