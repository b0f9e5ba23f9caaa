// The Markers settings tab: the list held within one to nine presets, removal by id,
// rows updated in place so that typing keeps the focus, and the seconds steppers.

#include "StudioFixture.h"
#include "support/TestSupport.h"

#include "app/state/AppState.h"
#include "ui/kit/SymbolButton.h"
#include "ui/settings/MarkerRow.h"
#include "ui/settings/MarkerSettingsTab.h"
#include "ui/settings/SecondsStepper.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace kb {
namespace {

// Each marker gets a fresh id, so equal names still make distinct markers. All start red, so the
// blue and purple expected later can only come from the tab's own actions.
std::vector<MarkerDefinition> markersNamed(const std::vector<std::string>& names)
{
    std::vector<MarkerDefinition> list;
    for (const auto& name : names)
        list.push_back({QUuid::createUuid(), name, MarkerColor::red});
    return list;
}

class MarkerSettingsTabTest : public testing::Test {
protected:
    AppSettings& settings() { return fixture.state().settings(); }
    test::StudioFixture fixture{test::StudioFixture::Options{false}};
};

// Steps are taken from the exact value and then held within 1 to 300, while the text shows whole
// seconds only.
TEST(SecondsStepperTest, StepsByFiveWithinOneToThreeHundredFromTheValueAsItIs)
{
    struct Case {
        double value;
        const char* text;
        double below;
        double above;
    };
    SecondsStepper stepper;
    // 12.5 shows as 12 but steps to 7.5 and 17.5. Near the ends the step is shortened: 3 - 5 would
    // be -2 and becomes 1, 298 + 5 becomes 300. Values already outside come back in: 0.4 steps
    // down to 1, and 1000 gives 300 both ways, because 995 is still too high.
    for (const Case c : {Case{30, "30 s", 25, 35}, Case{12.5, "12 s", 7.5, 17.5}, Case{1, "1 s", 1, 6},
                         Case{3, "3 s", 1, 8}, Case{298, "298 s", 293, 300}, Case{300, "300 s", 295, 300},
                         Case{0.4, "0 s", 1, 5.4}, Case{1000, "1000 s", 300, 300}}) {
        stepper.setValue(c.value);
        EXPECT_EQ(stepper.text(), QString::fromLatin1(c.text)) << c.value;
        EXPECT_DOUBLE_EQ(stepper.valueBelow(), c.below) << c.value;
        EXPECT_DOUBLE_EQ(stepper.valueAbove(), c.above) << c.value;
    }
    // At a limit the button that could not move the value is disabled, and the other stays usable.
    stepper.setValue(300);
    EXPECT_FALSE(stepper.upButton().isEnabled());
    EXPECT_TRUE(stepper.downButton().isEnabled());
    stepper.setValue(1);
    EXPECT_FALSE(stepper.downButton().isEnabled());
    EXPECT_GE(stepper.valueLabel().minimumWidth(), SecondsStepper::kMinimumValueWidth);
}

TEST_F(MarkerSettingsTabTest, ListStaysWithinOneToNine)
{
    settings().setMarkerDefinitions(markersNamed({"Only"}));
    MarkerSettingsTab tab(fixture.state());
    ASSERT_EQ(tab.rows().size(), 1u);
    EXPECT_FALSE(tab.rows().front()->removeButton().isEnabled());
    EXPECT_TRUE(tab.addButton().isEnabled());

    // One marker plus eight clicks reaches the limit of nine exactly, so the add button must still
    // work on the eighth click and be off after it.
    for (int i = 0; i < 8; ++i)
        tab.addButton().click();
    EXPECT_EQ(settings().markerDefinitions().size(), 9u);
    EXPECT_FALSE(tab.addButton().isEnabled());
    const MarkerDefinition& last = settings().markerDefinitions().back();
    EXPECT_EQ(last.name, "New marker");
    EXPECT_EQ(last.color, MarkerColor::blue);
    EXPECT_EQ(tab.rows().back()->id(), last.id);
    EXPECT_EQ(tab.rows().back()->colorPicker().currentText(), QStringLiteral("Blue"));
    EXPECT_TRUE(tab.rows().front()->removeButton().isEnabled());

    // The stored list and the add button are checked straight after the click. The rows are
    // counted after pending events have run, which leaves the tab free to drop a row later than
    // the click that came from inside it.
    tab.rows()[3]->removeButton().click();
    EXPECT_EQ(settings().markerDefinitions().size(), 8u);
    EXPECT_TRUE(tab.addButton().isEnabled());
    test::flushEvents();
    EXPECT_EQ(tab.rows().size(), 8u);
}

TEST_F(MarkerSettingsTabTest, RemovalGoesByIdAndColoursChangeTheirRowsDot)
{
    // Two markers share a name, so a removal that searched by name could take the first. Clicking
    // in the second row must leave the first id in place.
    settings().setMarkerDefinitions(markersNamed({"Same", "Same", "Other"}));
    const QUuid kept = settings().markerDefinitions()[0].id;
    const QUuid removed = settings().markerDefinitions()[1].id;
    MarkerSettingsTab tab(fixture.state());
    // Kept to compare addresses after the removal: the surviving row must be the same widget, not
    // a rebuilt one that looks alike.
    MarkerRow* firstRow = tab.rows()[0];

    tab.row(removed)->removeButton().click();
    ASSERT_EQ(settings().markerDefinitions().size(), 2u);
    EXPECT_EQ(settings().markerDefinitions()[0].id, kept);
    EXPECT_EQ(settings().markerDefinitions()[1].name, "Other");
    test::flushEvents();
    EXPECT_EQ(tab.rows().size(), 2u);
    EXPECT_EQ(tab.rows()[0], firstRow);
    EXPECT_EQ(tab.row(removed), nullptr);

    QComboBox& picker = firstRow->colorPicker();
    EXPECT_EQ(picker.count(), 6);
    EXPECT_EQ(picker.width(), MarkerRow::kColorPickerWidth);
    // The choice has to reach both the stored marker and the dot in its own row, and activated is
    // emitted here as a user's pick would do.
    emit picker.activated(picker.findText(QStringLiteral("Purple")));
    EXPECT_EQ(settings().markerDefinitions()[0].color, MarkerColor::purple);
    EXPECT_EQ(firstRow->shownColor(), MarkerColor::purple);
    EXPECT_EQ(firstRow->dot().size(), QSize(10, 10));

    // A preset applied elsewhere replaces the rows.
    settings().setMarkerDefinitions(markersNamed({"A", "B", "C", "D"}));
    test::flushEvents();
    ASSERT_EQ(tab.rows().size(), 4u);
    EXPECT_EQ(tab.rows()[2]->nameField().text(), QStringLiteral("C"));
}

TEST_F(MarkerSettingsTabTest, TypingStoresEveryKeystrokeAndKeepsTheFocus)
{
    settings().setMarkerDefinitions(markersNamed({"Intro", "Outro"}));
    MarkerSettingsTab tab(fixture.state());
    tab.show();
    // A widget gets keyboard focus only in the active window, so the window is made active before
    // the field asks for focus.
    QApplication::setActiveWindow(&tab);
    MarkerRow* row = tab.rows()[1];
    QLineEdit& field = row->nameField();
    field.setFocus();
    // Moves the cursor to the end without selecting, so the typed text is appended to "Outro" and
    // does not replace it.
    field.end(false);
    ASSERT_TRUE(field.hasFocus());

    QSignalSpy stores(&settings(), &AppSettings::markerDefinitionsChanged);
    QTest::keyClicks(&field, QStringLiteral(" 2"));
    QTest::keyClick(&field, Qt::Key_Backspace);
    // Three keys, three stores: the space, the 2 and the backspace. What remains is "Outro " with
    // its trailing space, so the name is stored as typed, untrimmed.
    EXPECT_EQ(stores.count(), 3);
    EXPECT_EQ(settings().markerDefinitions()[1].name, "Outro ");
    // Each store signals a change back to the tab. Were the row rebuilt in answer, the field would
    // lose its focus and cursor in the middle of a word, so the row pointer and the focus are both
    // checked.
    EXPECT_EQ(tab.rows()[1], row);
    EXPECT_TRUE(field.hasFocus());
    EXPECT_EQ(field.text(), QStringLiteral("Outro "));
    EXPECT_EQ(settings().markerDefinitions()[0].name, "Intro");
}

TEST_F(MarkerSettingsTabTest, SteppersStartFromTheStoredValuesAndStore)
{
    settings().setSomeClipPreSeconds(12.5);
    MarkerSettingsTab tab(fixture.state());
    EXPECT_EQ(tab.preSecondsStepper().text(), QStringLiteral("12 s"));
    EXPECT_EQ(tab.postSecondsStepper().text(), QStringLiteral("15 s"));
    // The step starts from the stored 12.5, not the 12 on show: the result is 17.5, displayed as
    // 17.
    tab.preSecondsStepper().upButton().click();
    EXPECT_DOUBLE_EQ(settings().someClipPreSeconds(), 17.5);
    EXPECT_EQ(tab.preSecondsStepper().text(), QStringLiteral("17 s"));
    // The second stepper was never set here and starts from 15, so one step down stores 10.
    tab.postSecondsStepper().downButton().click();
    EXPECT_DOUBLE_EQ(settings().someClipPostSeconds(), 10);
}

} // namespace
} // namespace kb
