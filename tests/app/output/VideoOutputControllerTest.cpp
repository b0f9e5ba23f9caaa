// The output controller over the application state, fake screens, fake windows and cards
// of the fake DeckLink driver: what it stores and restores, which windows it opens, and
// how the DeckLink outputs follow cards, captures and sources.

#include "AppStateTestSupport.h"
#include "DeckLinkCaptureSupport.h"

#include "app/output/DeckLinkFramePump.h"
#include "app/output/NDIFramePump.h"
#include "app/output/OutputWindow.h"
#include "app/output/ScreenProvider.h"
#include "app/output/VideoOutputController.h"
#include "app/sources/VideoRouter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <deque>

namespace kb {
namespace {

using Selection = VideoOutputController::Selection;

// Stands in for the desktop's screens. The list is public so that a test can fill it silently
// before the controller is configured; later changes go through set(), which also announces them.
class FakeScreens final : public ScreenProvider {
public:
    std::vector<ScreenInfo> screens() const override { return list; }
    void set(std::vector<ScreenInfo> screens)
    {
        // The list is replaced before the signal goes out, because a directly connected slot may
        // call screens() at once and must see the new screens.
        list = std::move(screens);
        emit screensChanged();
    }
    std::vector<ScreenInfo> list;
};

// What became of one window the controller made. The factory keeps it, so that a test can
// still read it after the controller has dropped (destroyed) the window.
struct WindowRecord {
    // Holds the key the controller asked for, which is not always the bare screen name: heads that
    // share a name get a longer one.
    QString screen;
    QRect shownOn;
    bool visible = false;
    bool destroyed = false;
    std::shared_ptr<FrameStore> store;
};

// Writes whatever the controller does to it into a record it does not own, so the record has to
// outlive the window.
struct FakeWindow final : OutputWindow {
    explicit FakeWindow(WindowRecord& record) : record(record) {}
    ~FakeWindow() override
    {
        // Only the flag and the store change here; visible and shownOn keep their last values, so
        // a test can tell a window that was hidden before it was dropped from one dropped while
        // showing. Releasing the store keeps the record from prolonging the life of a frame store.
        record.destroyed = true;
        record.store.reset();
    }
    QRect geometry() const override { return record.shownOn; }
    void showOn(const QRect& geometry) override
    {
        record.shownOn = geometry;
        record.visible = true;
    }
    void hide() override { record.visible = false; }
    void setStore(std::shared_ptr<FrameStore> s) override { record.store = std::move(s); }
    WindowRecord& record;
};

struct FakeWindows final : OutputWindowFactory {
    // The record goes in first, since the window takes a reference to the element just added. The
    // size of made therefore counts the windows ever created, not those still open.
    std::unique_ptr<OutputWindow> createWindow(const QString& screenKey) override
    {
        made.push_back({screenKey, {}, false, false, nullptr});
        return std::make_unique<FakeWindow>(made.back());
    }
    std::deque<WindowRecord> made; // a deque keeps the records in place as it grows
};

// One card of the fake driver, found by a manager that lives as long as the notices it
// posts (the state's own manager gets the card handed in).
struct FakeOutputCard {
    // The driver is configured before the manager starts, so the card is already there when
    // discovery looks for it. If no device is found, card stays null, which is why the tests
    // assert it before going on.
    explicit FakeOutputCard(const std::string& cardJson)
    {
        fake.configure(R"({"discovery":false,"cards":[)" + cardJson + "]}");
        finder = std::make_unique<DLDeviceManager>(fake.runtime);
        finder->startDiscovery();
        const auto devices = finder->devices();
        if (!devices.empty())
            card = devices.front();
    }
    // Members are destroyed in reverse order: the card reference goes first, then the manager, and
    // the fake whose runtime the manager was given goes last. Keep this order.
    test::FakeDeckLink fake;
    std::unique_ptr<DLDeviceManager> finder;
    std::shared_ptr<DLDevice> card;
};

// The last value marks the screen that shows the main window, which the controller neither offers
// nor covers with an output window.
const ScreenInfo kBuiltIn{QStringLiteral("Built-in"), {0, 0, 1440, 900}, {}, {}, true};
const ScreenInfo kStudioLeft{QStringLiteral("Studio Left"), {1440, 0, 1920, 1080}};

// A state whose outputs use fake screens (the built-in one shows the main window) and
// fake windows; configured as the state's set-up does.
struct OutputRig {
    OutputRig()
    {
        auto provider = std::make_unique<FakeScreens>();
        // The raw pointer is taken before ownership moves to the controller. It lets a test change
        // the screens later, and is usable only while the controller keeps this provider.
        screens = provider.get();
        screens->list = {kBuiltIn, kStudioLeft};
        outputs().setScreenProvider(std::move(provider));
        outputs().setWindowFactory(&windows);
    }
    // windows is declared after rig and so is destroyed before it. The controller, which lives in
    // rig, has to be given a null factory here, while the old one still exists.
    ~OutputRig() { outputs().setWindowFactory(nullptr); }
    VideoOutputController& outputs() { return rig.state->videoOutputs(); }
    void configure() { outputs().configure(*rig.state); }
    // Hands the card to the state's manager as discovery would, then configures.
    void configureWithCard(const std::shared_ptr<DLDevice>& card)
    {
        // Events are flushed between the arrival and the configuring, so that anything the arrival
        // posts has been handled and the card is known when stored selections are restored.
        rig.deckLink.deviceArrived(card);
        test::flushEvents();
        configure();
    }
    // The record of the screen's open window, or null when it has none.
    const WindowRecord* window(const QString& screen)
    {
        // The cast holds because FakeWindows is the only factory the rig installs. The returned
        // record stays readable after the window is gone, so tests keep the pointer and check
        // destroyed on it.
        const auto* open = static_cast<const FakeWindow*>(outputs().window(screen));
        return open ? &open->record : nullptr;
    }

    test::AppStateRig rig;
    FakeScreens* screens = nullptr;
    FakeWindows windows;
};

// Reading is strict about form: "program" must be lower case, and a UUID needs its dashes, no
// braces and hex digits only, so a final "g" fails. Letter case matters for the word but not for
// the UUID, and an empty text gives no selection.
TEST(VideoOutputSelectionTest, RawTextsGiveProgramOrAUuidOfEitherCase)
{
    const QUuid id = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b"));
    const std::pair<QString, std::optional<Selection>> cases[] = {
        {QStringLiteral("program"), Selection::program()},
        {QStringLiteral("6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B"), Selection::source(id)},
        {QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b"), Selection::source(id)},
        {QStringLiteral("Program"), std::nullopt},
        {QStringLiteral("{6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b}"), std::nullopt},
        {QStringLiteral("6f1c2a3b4d5e4f608a9b0c1d2e3f4a5b"), std::nullopt},
        {QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5g"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(VideoOutputController::selectionFromRaw(text), expected) << text.toStdString();
    // Writing has a single form, upper case, although the id was parsed from lower case. Both
    // spellings read back to the same selection.
    EXPECT_EQ(VideoOutputController::rawText(Selection::source(id)),
              QStringLiteral("6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B"));
}

// Follows one assignment from the stored dictionary to the window and back. The window pointer
// taken in the middle is used again after the removal, which works because it points to the
// factory's record and not to the window.
TEST(VideoOutputControllerTest, AScreenAssignmentIsStoredWholeAndOpensAWindowOverThatScreenOnly)
{
    OutputRig out;
    out.configure();
    // Two screens exist, but the built-in one shows the main window, leaving a single choice.
    EXPECT_EQ(out.outputs().availableScreens(), QStringList{kStudioLeft.name});
    EXPECT_FALSE(out.outputs().hasActiveOutput());

    out.outputs().assign(Selection::program(), kStudioLeft.name);
    EXPECT_EQ(out.rig.defaults.value(QStringLiteral("videoOutputAssignments")),
              nlohmann::json({{"Studio Left", "program"}}));
    const WindowRecord* window = out.window(kStudioLeft.name);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(window->shownOn, kStudioLeft.geometry);
    // Compares pointers: the window is given the router's own program store, not a copy of its
    // frames.
    EXPECT_EQ(window->store, out.rig.state->router().programFrameStore());
    EXPECT_TRUE(out.outputs().hasActiveOutput());

    // The main window's screen never gets a window, even when assigned.
    out.outputs().assign(Selection::program(), kBuiltIn.name);
    // The assignment is accepted and stored all the same, as the dictionary at the end of the test
    // shows; only the window is withheld. The count of one proves that none was made and dropped
    // again in between.
    EXPECT_FALSE(out.outputs().window(kBuiltIn.name));
    EXPECT_EQ(out.windows.made.size(), 1u);

    out.outputs().assign(std::nullopt, kStudioLeft.name);
    EXPECT_FALSE(window->visible); // hidden, then dropped
    EXPECT_TRUE(window->destroyed);
    EXPECT_FALSE(out.outputs().window(kStudioLeft.name));
    // Clearing one screen removes just that entry and leaves the one for the built-in screen.
    EXPECT_EQ(out.rig.defaults.value(QStringLiteral("videoOutputAssignments")),
              nlohmann::json({{"Built-in", "program"}}));
}

// An assignment belongs to the screen's key and not to its window, so it outlives the unplugging
// and applies again as soon as a screen with that key comes back.
TEST(VideoOutputControllerTest, AnUnpluggedScreenDropsItsWindowAndGetsANewOneWhenItReturns)
{
    OutputRig out;
    out.configure();
    out.outputs().assign(Selection::program(), kStudioLeft.name);
    const WindowRecord* first = out.window(kStudioLeft.name);
    ASSERT_TRUE(first);

    int activityChanges = 0;
    // Connected after the assignment, so the count starts with the unplugging and leaves out the
    // change that opened the window.
    QObject::connect(&out.outputs(), &VideoOutputController::activityChanged, [&] { ++activityChanges; });
    out.screens->set({kBuiltIn});
    EXPECT_FALSE(first->visible);
    EXPECT_TRUE(first->destroyed);
    EXPECT_FALSE(out.outputs().window(kStudioLeft.name));
    // The selection is still there although nothing is showing; without it the returning screen
    // would stay empty.
    EXPECT_TRUE(out.outputs().selection(kStudioLeft.name));
    EXPECT_FALSE(out.outputs().hasActiveOutput());
    EXPECT_EQ(activityChanges, 1);
    EXPECT_TRUE(out.outputs().availableScreens().isEmpty()); // a single screen offers nothing

    // The same name with a larger picture, 3840x2160 instead of 1920x1080. As the name is unique,
    // the key does not contain the geometry and the old assignment still matches.
    const ScreenInfo moved{kStudioLeft.name, {1440, 0, 3840, 2160}};
    out.screens->set({kBuiltIn, moved});
    const WindowRecord* again = out.window(kStudioLeft.name);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->visible);
    EXPECT_EQ(again->shownOn, moved.geometry);
    // Two windows in all: the returning screen gets a fresh one, placed by the new geometry.
    EXPECT_EQ(out.windows.made.size(), 2u);
}

// Checks that the controller works with keys throughout. If it compared bare names, leaving out
// the main window's screen would leave out both heads, and an assignment could not say which head
// it meant.
TEST(VideoOutputControllerTest, TwoScreensOfOneNameAreToldApartAndOnlyTheMainWindowsOneIsLeftOut)
{
    // Every head of a two-screen X server may be called "screen".
    const ScreenInfo left{QStringLiteral("screen"), {0, 0, 1280, 800}, {}, {}, true};
    const ScreenInfo right{QStringLiteral("screen"), {1280, 0, 1280, 800}};
    // Neither head has a serial number or a model, so the keys fall through to the geometry.
    const QString leftKey = QStringLiteral("screen (1280x800+0+0)");
    const QString rightKey = QStringLiteral("screen (1280x800+1280+0)");
    OutputRig out;
    // Replaces the rig's own screens before configure(), so no signal is needed.
    out.screens->list = {left, right};
    out.configure();
    EXPECT_EQ(out.outputs().availableScreens(), QStringList{rightKey});

    out.outputs().assign(Selection::program(), rightKey);
    EXPECT_EQ(out.rig.defaults.value(QStringLiteral("videoOutputAssignments")),
              nlohmann::json({{rightKey.toStdString(), "program"}}));
    const WindowRecord* window = out.window(rightKey);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->shownOn, right.geometry);
    EXPECT_TRUE(out.outputs().hasActiveOutput());

    // The main window moves to the right-hand head: its output window goes, the other
    // head is offered.
    ScreenInfo movedLeft = left;
    // Only the flags change places. The geometries stay, and with them both keys, so the
    // assignment for the right-hand head remains valid while its window has to go.
    movedLeft.showsMainWindow = false;
    ScreenInfo movedRight = right;
    movedRight.showsMainWindow = true;
    out.screens->set({movedLeft, movedRight});
    EXPECT_TRUE(window->destroyed);
    EXPECT_EQ(out.outputs().availableScreens(), QStringList{leftKey});
    // No window opens on the left-hand head: it is now offered, but nothing is assigned to it.
    EXPECT_EQ(out.windows.made.size(), 1u);
}

// The NDI choice is a single value and its key disappears when cleared, unlike the DeckLink
// dictionary, which stays behind as an empty object. The pump must be without a clock afterwards.
TEST(VideoOutputControllerTest, ClearingNDIRemovesItsKey)
{
    OutputRig out;
    out.configure();
    out.outputs().assignNDI(Selection::program());
    EXPECT_EQ(out.rig.defaults.string(QStringLiteral("videoOutputNDI")), QStringLiteral("program"));
    out.outputs().assignNDI(std::nullopt);
    EXPECT_FALSE(out.rig.defaults.contains(QStringLiteral("videoOutputNDI")));
    EXPECT_FALSE(out.outputs().ndiOutputActive());
    EXPECT_FALSE(out.outputs().ndiPump().hasClock());
}

TEST(VideoOutputControllerTest, RestoreKeepsTheGoodEntriesAndWritesNothingBack)
{
    OutputRig out;
    const QString source = QStringLiteral("6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B");
    // Two of the five entries are usable. "x" is no number, "junk" is no selection, and
    // 99999999999999999999 is beyond the 64-bit maximum of 9223372036854775807. A negative id such
    // as -9 is valid and must be kept.
    out.rig.defaults.setStringDictionary(QStringLiteral("videoOutputDeckLink"),
                                         {{QStringLiteral("12345"), QStringLiteral("program")},
                                          {QStringLiteral("x"), QStringLiteral("program")},
                                          {QStringLiteral("77"), QStringLiteral("junk")},
                                          {QStringLiteral("-9"), source},
                                          {QStringLiteral("99999999999999999999"), QStringLiteral("program")}});
    out.rig.defaults.setStringDictionary(QStringLiteral("videoOutputAssignments"),
                                         {{QStringLiteral("Studio Left"), QStringLiteral("program")},
                                          {QStringLiteral("Studio Right"), QStringLiteral("nothing")}});
    // Stored in lower case on purpose, to show that restoring accepts the case that saving does
    // not produce.
    out.rig.defaults.setString(QStringLiteral("videoOutputNDI"), source.toLower());
    const auto storedCards = out.rig.defaults.value(QStringLiteral("videoOutputDeckLink"));
    out.configure();

    const std::map<std::int64_t, Selection> cards{{12345, Selection::program()},
                                                  {-9, Selection::source(QUuid::fromString(source))}};
    EXPECT_EQ(out.outputs().deckLinkSelections(), cards);
    EXPECT_EQ(out.outputs().assignments().size(), 1u);
    EXPECT_EQ(out.outputs().ndiSelection(), Selection::source(QUuid::fromString(source)));
    // The stored value still holds the three bad entries: restoring filters what is in memory and
    // leaves the settings as they were found.
    EXPECT_EQ(out.rig.defaults.value(QStringLiteral("videoOutputDeckLink")), storedCards);
    EXPECT_TRUE(out.window(kStudioLeft.name)); // restored screens open at once
}

// A card serves either as input or as output here, and capture wins. The selection is kept during
// the capture, so the output comes back without a new assignment once the source is removed.
TEST(VideoOutputControllerTest, ACapturingCardPausesItsOutputAndResumesWhenTheSourceGoes)
{
    // The single output mode, 1080 lines at 50 frames, leaves no doubt which mode a successful
    // start picks.
    FakeOutputCard cards(R"({"name":"Duo 1","id":31,
        "outputModes":[{"mode":"Hp50","width":1920,"height":1080,"fps":50}]})");
    test::FakeDeckLink& fake = cards.fake;
    const auto card = cards.card;
    ASSERT_TRUE(card);
    OutputRig out;
    out.configureWithCard(card);
    EXPECT_EQ(out.outputs().availableDeckLinkOutputs().size(), 1u);
    out.outputs().assignDeckLink(Selection::program(), *card);
    EXPECT_EQ(out.rig.defaults.value(QStringLiteral("videoOutputDeckLink")), nlohmann::json({{"31", "program"}}));
    ASSERT_TRUE(out.outputs().deckLinkOutputActive());
    EXPECT_EQ(fake.output(31).mode, dl::fourCC("Hp50")); // "auto" quality: 1080 lines at 50

    test::LogLines log;
    // Adding the source starts the capture, and the pump has to release the card's output for it.
    // The checks look at both sides: the controller has no pump left and the driver's output is
    // off.
    out.rig.state->addDeckLinkSource(card);
    ASSERT_TRUE(card->captureActive());
    EXPECT_TRUE(out.outputs().deckLinkPumps().empty());
    EXPECT_FALSE(out.outputs().deckLinkOutputActive());
    EXPECT_FALSE(fake.output(31).enabled);
    EXPECT_TRUE(log.contains(QStringLiteral("DeckLink-output på Duo 1 sat på pause \u2013 enheden bruges som input")));

    // The card's source was added last, so it is at the back of the list.
    out.rig.state->removeSource(out.rig.state->sources().back()->id());
    EXPECT_TRUE(out.outputs().deckLinkOutputActive());
    EXPECT_TRUE(fake.output(31).enabled);

    out.outputs().assignDeckLink(std::nullopt, *card);
    EXPECT_FALSE(fake.output(31).enabled);
    // Unlike pausing, clearing the selection also removes the card's entry from the settings.
    EXPECT_EQ(out.rig.defaults.value(QStringLiteral("videoOutputDeckLink")), nlohmann::json::object());
}

// One source feeds all three kinds of output, and each reacts in its own way when it goes: the
// window stays open without a store, the card loses its pump and NDI loses its clock.
TEST(VideoOutputControllerTest, ARemovedSourceShowsBlackStopsNDIAndDropsTheCardsPump)
{
    FakeOutputCard cards(R"({"name":"Duo 2","id":32,
        "outputModes":[{"mode":"Hp50","width":1920,"height":1080,"fps":50}]})");
    const auto card = cards.card;
    ASSERT_TRUE(card);
    OutputRig out;
    out.configureWithCard(card);
    out.rig.state->addTestPatternSource(640, 360, 25);
    const auto source = out.rig.state->sources().back();
    const Selection chosen = Selection::source(source->id());
    out.outputs().assign(chosen, kStudioLeft.name);
    out.outputs().assignDeckLink(chosen, *card);
    out.outputs().assignNDI(chosen);
    // Before the removal the window shares the source's own store, so the null store checked later
    // is a real change.
    EXPECT_EQ(out.window(kStudioLeft.name)->store, source->frameStore());
    ASSERT_EQ(out.outputs().deckLinkPumps().size(), 1u);

    out.rig.state->removeSource(source->id());
    ASSERT_TRUE(out.window(kStudioLeft.name));
    EXPECT_FALSE(out.window(kStudioLeft.name)->store);
    EXPECT_TRUE(out.outputs().deckLinkPumps().empty());
    EXPECT_FALSE(out.outputs().ndiPump().hasClock());
    // The selections stay for the source's return.
    EXPECT_EQ(out.outputs().deckLinkSelection(*card), chosen);
    EXPECT_EQ(out.outputs().ndiSelection(), chosen);
}

// The card offers 1080 lines only, so a 2160-line quality cannot start. The error then has to
// remain readable until an output starts successfully.
TEST(VideoOutputControllerTest, AFailedCardOutputShowsItsErrorUntilTheQualityFits)
{
    FakeOutputCard cards(R"({"name":"Mini","id":33,
        "outputModes":[{"mode":"Hp50","width":1920,"height":1080,"fps":50}]})");
    const auto card = cards.card;
    ASSERT_TRUE(card);
    OutputRig out;
    out.configureWithCard(card);
    RecordingQuality quality = out.rig.state->settings().quality();
    quality.resolution = RecordingQuality::ResolutionOption::uhd2160;
    // Set before the assignment, because the assignment makes the first attempt to start, with the
    // quality in force at that moment.
    out.rig.state->settings().setQuality(quality);
    out.outputs().assignDeckLink(Selection::program(), *card);
    // The same impossible start is made directly on the card to obtain its error, so the test
    // compares messages without spelling out the wording. startOutput() returns a value when it
    // fails, hence the assertion that there is one.
    const auto expected = card->startOutput(3840, 2160, 50);
    ASSERT_TRUE(expected);
    EXPECT_EQ(out.outputs().deckLinkError(), expected->message);
    EXPECT_FALSE(out.outputs().deckLinkOutputActive());

    quality.resolution = RecordingQuality::ResolutionOption::hd1080;
    out.rig.state->settings().setQuality(quality);
    // The earlier assignment is enough for the retry: reconciling starts the selected output again
    // with the new quality, and success clears the error.
    out.outputs().reconcileDeckLink(); // as the settings window does on a quality change
    EXPECT_FALSE(out.outputs().deckLinkError());
    EXPECT_TRUE(out.outputs().deckLinkOutputActive());
}

} // namespace
} // namespace kb
