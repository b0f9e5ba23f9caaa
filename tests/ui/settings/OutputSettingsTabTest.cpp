// The Output settings tab: the entries every picker offers and their order, a pick
// reaching the controller as off, program or a source, a capturing card, displays
// plugged in while the tab is open, renamed sources, a stored choice naming a gone
// source, and no NDI rows without the runtime.

#include "FakeVideoOutputs.h"
#include "StudioFixture.h"
#include "support/TestSupport.h"

#include "app/sources/ManagedVideoSource.h"
#include "app/state/AppState.h"
#include "capture/video/decklink/DLDevice.h"
#include "ui/settings/OutputSettingsTab.h"

#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

namespace kb {
namespace {

using Selection = VideoOutputController::Selection;

// The texts come back in index order, so one comparison with an expected list checks both which
// entries exist and where they stand.
QStringList entryTexts(const QComboBox& box)
{
    QStringList texts;
    for (int i = 0; i < box.count(); ++i)
        texts << box.itemText(i);
    return texts;
}

// The tests build their tab as a local variable after filling `outputs`, so the tab is destroyed
// before the state and the controller it was given.
class OutputSettingsTabTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, which lets the tests index sources 0 and 1
        // without checking the count again.
        ASSERT_TRUE(fixture.useSources(2));
        // The NDI rows depend on this flag, so it is set before a test builds its tab. The test
        // without the runtime turns it back off first.
        fixture.state().ndiFinder().setAvailable(true);
    }
    AppState& state() { return fixture.state(); }
    // Upper case without braces is the form `rawText` gives for a source. The texts are compared
    // as strings, so the case matters.
    QString idText(int index) { return state().sources()[std::size_t(index)]->id().toString(QUuid::WithoutBraces).toUpper(); }

    test::StudioFixture fixture;
    test::FakeVideoOutputController outputs;
};

TEST(OutputSelectionTextTest, RawTextsRoundTripAndAnythingElseIsOff)
{
    const QUuid id = QUuid::createUuid();
    const QString upper = id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(OutputSettingsTab::rawText(std::nullopt), QStringLiteral("off"));
    EXPECT_EQ(OutputSettingsTab::rawText(Selection::program()), QStringLiteral("program"));
    EXPECT_EQ(OutputSettingsTab::rawText(Selection::source(id)), upper);
    EXPECT_EQ(OutputSettingsTab::selectionFromRaw(QStringLiteral("program")), Selection::program());
    EXPECT_EQ(OutputSettingsTab::selectionFromRaw(upper), Selection::source(id));
    // "Program" shows that the match is case-sensitive, and "1234" that a short run of hex digits
    // is no id. "off" and unknown text end the same way, as an empty selection.
    for (const char* other : {"off", "", "Program", "not-a-uuid", "1234"})
        EXPECT_FALSE(OutputSettingsTab::selectionFromRaw(QString::fromLatin1(other))) << other;
}

TEST_F(OutputSettingsTabTest, EveryPickerOffersOffProgramAndTheSourcesAndAssignsThePick)
{
    outputs.screens = {QStringLiteral("HDMI-1")};
    outputs.cards = {std::make_shared<DLDevice>(QStringLiteral("DeckLink Duo"), 41)};
    // The screens and cards must be in place before this line. A tab that is already open needs
    // `refreshScreens` to pick up later changes.
    OutputSettingsTab tab(state(), outputs);
    QComboBox* ndi = tab.ndiPicker();
    QComboBox* card = tab.deckLinkPicker(41);
    QComboBox* screen = tab.screenPicker(QStringLiteral("HDMI-1"));
    ASSERT_TRUE(ndi && card && screen);
    // The positions matter below: 0 is off, 1 the program, 2 the first source and 3 the second.
    // The picks sent through `activated` use these indexes.
    const QStringList expected{QStringLiteral("Off"), QStringLiteral("Program"), state().sources()[0]->name(),
                               state().sources()[1]->name()};
    for (QComboBox* box : {ndi, card, screen}) {
        EXPECT_EQ(entryTexts(*box), expected);
        // The entry carries the source's id as its data, so a pick does not depend on the
        // displayed name.
        EXPECT_EQ(box->itemData(3).toString(), idText(1));
        EXPECT_EQ(box->currentIndex(), 0); // off
    }
    EXPECT_TRUE(tab.noDisplaysLabel() == nullptr);
    ASSERT_TRUE(tab.sdiCaption());

    // Picks go to the controller; the form is rebuilt from its own pick.
    emit screen->activated(1);
    EXPECT_EQ(outputs.selection(QStringLiteral("HDMI-1")), Selection::program());
    // The picker is asked for again because the rebuild after the previous pick may have replaced
    // the combo boxes fetched at the top. The signal is emitted by hand since Qt does not send
    // `activated` when code changes the index.
    emit tab.ndiPicker()->activated(3);
    EXPECT_EQ(outputs.ndiSelection(), Selection::source(state().sources()[1]->id()));
    emit tab.deckLinkPicker(41)->activated(2);
    EXPECT_EQ(outputs.deckLinkSelection(*outputs.cards[0]), Selection::source(state().sources()[0]->id()));
    // The display's pick was followed by two more, so this shows that the later rebuilds kept it.
    EXPECT_EQ(tab.screenPicker(QStringLiteral("HDMI-1"))->currentIndex(), 1);
    EXPECT_EQ(tab.ndiPicker()->currentIndex(), 3);
    emit tab.screenPicker(QStringLiteral("HDMI-1"))->activated(0);
    EXPECT_FALSE(outputs.selection(QStringLiteral("HDMI-1")));
    // Off removes the display's entry instead of storing a value for it. The NDI and card choices
    // are still set here, so `assignments` does not count them.
    EXPECT_TRUE(outputs.assignments().empty());
}

TEST_F(OutputSettingsTabTest, ACapturingCardOffersNoPicker)
{
    outputs.cards = {std::make_shared<DLDevice>(QStringLiteral("Studio 4K"), 7),
                     std::make_shared<DLDevice>(QStringLiteral("Duo 2"), 8)};
    // The flag is set on the device object the controller's list shares, before the tab reads it.
    // Card 8 stays idle as the comparison.
    outputs.cards[0]->setCaptureActive(true);
    OutputSettingsTab tab(state(), outputs);
    EXPECT_FALSE(tab.deckLinkPicker(7));
    ASSERT_TRUE(tab.deckLinkInUseLabel(7));
    EXPECT_EQ(tab.deckLinkInUseLabel(7)->text(), QStringLiteral("In use as input"));
    EXPECT_TRUE(tab.deckLinkPicker(8));
    // Clearing the flag is followed by an explicit refresh, so that pass has to look at the cards
    // again as well as the displays.
    outputs.cards[0]->setCaptureActive(false);
    tab.refreshScreens();
    EXPECT_TRUE(tab.deckLinkPicker(7));
}

TEST_F(OutputSettingsTabTest, DisplaysPluggedInWhileOpenGetPickersAndRenamesReachEveryPicker)
{
    OutputSettingsTab tab(state(), outputs);
    ASSERT_TRUE(tab.noDisplaysLabel());
    EXPECT_EQ(tab.noDisplaysLabel()->text(), QStringLiteral("No additional displays connected. Plug a monitor or "
                                                            "TV into this computer and it appears here."));
    EXPECT_FALSE(tab.sdiCaption());
    outputs.screens = {QStringLiteral("DP-2"), QStringLiteral("HDMI-1")};
    // The counter is compared with its earlier value, so the test does not depend on how often the
    // tab refreshed while it was built.
    const int before = tab.screenRefresh();
    tab.refreshScreens(); // what the desktop's screen notices call
    EXPECT_EQ(tab.screenRefresh(), before + 1);
    EXPECT_FALSE(tab.noDisplaysLabel());
    ASSERT_TRUE(tab.screenPicker(QStringLiteral("DP-2")));
    ASSERT_TRUE(tab.screenPicker(QStringLiteral("HDMI-1")));

    // No refresh follows the rename: the open tab has to notice it by itself. Index 2 is the first
    // source, after Off and Program.
    state().sources()[0]->setName(QStringLiteral("Host camera"));
    for (QComboBox* box : {tab.ndiPicker(), tab.screenPicker(QStringLiteral("DP-2")),
                           tab.screenPicker(QStringLiteral("HDMI-1"))})
        EXPECT_EQ(box->itemText(2), QStringLiteral("Host camera"));
}

TEST_F(OutputSettingsTabTest, AChoiceOfAGoneSourceShowsNoEntryAndStaysStored)
{
    outputs.screens = {QStringLiteral("HDMI-1")};
    // A fresh random id matches neither of the two sources, which stands for a source that was
    // removed after being chosen.
    const Selection gone = Selection::source(QUuid::createUuid());
    outputs.assign(gone, QStringLiteral("HDMI-1"));
    OutputSettingsTab tab(state(), outputs);
    // -1 is Qt's index for no current entry. Index 0 would claim that the output is off while a
    // choice is still stored.
    EXPECT_EQ(tab.screenPicker(QStringLiteral("HDMI-1"))->currentIndex(), -1);
    // Building the tab must not write the missing entry back as a new choice.
    EXPECT_EQ(outputs.selection(QStringLiteral("HDMI-1")), gone);
}

TEST_F(OutputSettingsTabTest, WithoutTheNdiRuntimeThereAreNoNdiRows)
{
    // This undoes what `SetUp` set, and has to come before the tab is built.
    state().ndiFinder().setAvailable(false);
    outputs.screens = {QStringLiteral("HDMI-1")};
    OutputSettingsTab tab(state(), outputs);
    EXPECT_FALSE(tab.ndiPicker());
    EXPECT_TRUE(tab.screenPicker(QStringLiteral("HDMI-1")));
    const auto labels = tab.findChildren<QLabel*>();
    EXPECT_TRUE(std::none_of(labels.begin(), labels.end(), [](const QLabel* label) {
        // The tab is not shown in this test, so `isVisible` would be false for any label.
        // `isVisibleTo` the window asks whether the label would appear if the window did.
        return label->text().contains(QStringLiteral("NDI")) && label->isVisibleTo(label->window());
    }));
}

TEST_F(OutputSettingsTabTest, ACardThatCannotPlayOutShowsItsErrorInOrangeUntilItIsTurnedOff)
{
    // A card known by its identity only has no output interface: starting it fails.
    outputs.cards = {std::make_shared<DLDevice>(QStringLiteral("DeckLink Duo"), 41)};
    // The manager learns of the card before `configure` connects the controller to the state, so
    // the card is known when the pick tries to start it.
    state().deckLinkManager().deviceArrived(outputs.cards[0]);
    outputs.configure(state()); // so choices are really played out
    OutputSettingsTab tab(state(), outputs);
    EXPECT_FALSE(tab.deckLinkErrorLabel());

    emit tab.deckLinkPicker(41)->activated(1); // program
    // The pick itself triggers the failed start, so the error is there as soon as the signal
    // returns. The assertions stop the test before the optional and the label are dereferenced.
    ASSERT_TRUE(outputs.deckLinkError());
    ASSERT_TRUE(tab.deckLinkErrorLabel());
    EXPECT_EQ(tab.deckLinkErrorLabel()->text(), *outputs.deckLinkError());
    EXPECT_TRUE(tab.deckLinkErrorLabel()->text().contains(QStringLiteral("DeckLink Duo")));

    // Turning the card off clears both the controller's error and the label, so an old failure
    // does not stay on screen for an unused output.
    emit tab.deckLinkPicker(41)->activated(0); // off
    EXPECT_FALSE(outputs.deckLinkError());
    EXPECT_FALSE(tab.deckLinkErrorLabel());
}

} // namespace
} // namespace kb
