// The output menu over a stand-in output controller: its rows for displays, NDI and
// playout cards, the choice lists with their check marks, what each entry assigns, names
// from outside shown as they are, and the button's face.

#include "FakeVideoOutputs.h"
#include "Scenes.h"
#include "StudioFixture.h"
#include "ViewTestSupport.h"

#include "app/state/AppState.h"
#include "ui/kit/DesignSystem.h"
#include "ui/switcher/VideoOutputMenu.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace kb {
namespace {

using namespace std::chrono_literals;
using Selection = VideoOutputController::Selection;
using Choice = VideoOutputMenu::Choice;

class VideoOutputMenuTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can index
        // sources 0 and 1 without checking.
        ASSERT_TRUE(fixture.useSources(2, 20s));
        // NDI starts off, so a menu has nothing to offer until a test switches on an output.
        fixture.rig().ndi.setAvailable(false);
    }
    AppState& state() { return fixture.state(); }
    QStringList dump(VideoOutputMenu& button)
    {
        // As opening it does.
        emit button.outputMenu().aboutToShow();
        // Reading the rows after the signal means that changes made to the outputs or sources
        // since the last call are in them.
        return test::menuLines(button.outputMenu().actions());
    }
    // Compares the raw action text, in which "&" is doubled, so it finds only titles without one.
    // The result is null when no title matches and also when the matching row has no submenu.
    static QMenu* submenu(VideoOutputMenu& button, const QString& title)
    {
        for (QAction* action : button.outputMenu().actions())
            if (action->text() == title)
                return action->menu();
        return nullptr;
    }
    // Two leading spaces mark a line inside a submenu. The lines follow the studio's source order,
    // and with no name passed none of the named sources gets a check mark.
    QStringList sourceLines(const QString& checked = {})
    {
        QStringList lines;
        for (const auto& source : state().sources())
            lines << QStringLiteral("  ") + source->name() +
                         (source->name() == checked ? QStringLiteral(" [checkmark]") : QString());
        return lines;
    }

    test::StudioFixture fixture;
    test::FakeVideoOutputController outputs;
};

// "(disabled)" is not part of the row's text: the dump adds it for an action that cannot be
// chosen.
const QString kNoDisplays = QStringLiteral("No extra displays connected (disabled)");

TEST_F(VideoOutputMenuTest, RowsForDisplaysNDIAndCards)
{
    VideoOutputMenu button(state(), outputs);
    EXPECT_EQ(button.text(), QStringLiteral("Output"));
    // Nothing to send to: the one row.
    EXPECT_EQ(dump(button), QStringList{kNoDisplays});

    // NDI only: the row, then the NDI submenu with the off choice checked.
    fixture.rig().ndi.setAvailable(true);
    // No selection has been made for the output, and that counts as "Off", which is why it carries
    // the mark.
    const QStringList offChecked{QStringLiteral("  Off [checkmark]"), QStringLiteral("  Program"),
                                 QStringLiteral("  ---")};
    EXPECT_EQ(dump(button), (QStringList{kNoDisplays, QStringLiteral("NDI output")} + offChecked + sourceLines()));

    // Displays in order (the row goes), then NDI, then the cards; a capturing card only
    // says so, and offers its choices once capture has stopped.
    outputs.screens = {QStringLiteral("HDMI-1"), QStringLiteral("DP-2")};
    outputs.cards = {std::make_shared<DLDevice>(QStringLiteral("DeckLink Duo 2 (1)"), 11),
                     std::make_shared<DLDevice>(QStringLiteral("DeckLink Mini Monitor"), 12)};
    // This turns the card into an input. Its row is then disabled and has no choices under it, so
    // the next card's title follows directly.
    outputs.cards[0]->setCaptureActive(true);
    const QStringList choices = offChecked + sourceLines();
    const QStringList cardRows{QStringLiteral("DeckLink Duo 2 (1) (SDI) \u2013 in use as input (disabled)"),
                               QStringLiteral("DeckLink Mini Monitor (SDI)")};
    EXPECT_EQ(dump(button), QStringList{QStringLiteral("HDMI-1")} + choices + QStringList{QStringLiteral("DP-2")} +
                                choices + QStringList{QStringLiteral("NDI output")} + choices + cardRows + choices);
    outputs.cards[0]->setCaptureActive(false);
    const QStringList after = dump(button);
    EXPECT_FALSE(after.join(u'\n').contains(QStringLiteral("in use as input")));
    // The choice lines are the same under every output, so the slice starts at the card's title.
    // It takes that line plus 3 fixed lines and 2 sources, 6 in all, and stops before the second
    // card.
    EXPECT_EQ(after.mid(after.indexOf(QStringLiteral("DeckLink Duo 2 (1) (SDI)")), 1 + choices.size()),
              QStringList{QStringLiteral("DeckLink Duo 2 (1) (SDI)")} + choices);
}

TEST_F(VideoOutputMenuTest, WithoutSourcesEveryChoiceListIsOffProgramAndTheSeparator)
{
    // Replaces the two sources from SetUp with an empty list.
    ASSERT_TRUE(fixture.useSources(0, 20s));
    fixture.rig().ndi.setAvailable(true);
    outputs.screens = {QStringLiteral("HDMI-1")};
    outputs.cards = {std::make_shared<DLDevice>(QStringLiteral("DeckLink Mini Monitor"), 12)};
    VideoOutputMenu button(state(), outputs);
    const QStringList choices{QStringLiteral("  Off [checkmark]"), QStringLiteral("  Program"),
                              QStringLiteral("  ---")};
    EXPECT_EQ(dump(button), QStringList{QStringLiteral("HDMI-1")} + choices +
                                QStringList{QStringLiteral("NDI output")} + choices +
                                QStringList{QStringLiteral("DeckLink Mini Monitor (SDI)")} + choices);
}

TEST_F(VideoOutputMenuTest, EachEntryAssignsItsChoiceToItsOutput)
{
    fixture.rig().ndi.setAvailable(true);
    outputs.screens = {QStringLiteral("HDMI-1")};
    // The test keeps its own pointer to the card, because the controller is asked for a card's
    // selection by device and not by title.
    const auto card = std::make_shared<DLDevice>(QStringLiteral("DeckLink Mini Monitor"), 12);
    outputs.cards = {card};
    VideoOutputMenu button(state(), outputs);
    // A choice holds a source's id, so the expected values are built from ids and not from names
    // or positions.
    const QUuid first = state().sources()[0]->id();
    const QUuid second = state().sources()[1]->id();

    struct Output {
        QString title;
        // Reads the output's selection anew at each call. An empty Choice means the output is off.
        std::function<Choice()> current;
    };
    const std::vector<Output> all{
        {QStringLiteral("HDMI-1"), [&] { return outputs.selection(QStringLiteral("HDMI-1")); }},
        {QStringLiteral("NDI output"), [&] { return outputs.ndiSelection(); }},
        {QStringLiteral("DeckLink Mini Monitor (SDI)"), [&] { return outputs.deckLinkSelection(*card); }},
    };
    // Entry position in the submenu (the separator is 2) → the choice it stands for.
    const std::vector<std::pair<int, Choice>> entries{
        {1, Selection::program()}, {3, Selection::source(first)}, {4, Selection::source(second)}, {0, std::nullopt}};
    for (const Output& output : all) {
        SCOPED_TRACE(qPrintable(output.title));
        for (const auto& [position, choice] : entries) {
            // The menu is filled as it opens, so it has to be opened before a submenu can be
            // looked up.
            dump(button);
            QMenu* list = submenu(button, output.title);
            ASSERT_NE(list, nullptr);
            // Triggers the entry as a click would, without a popup on screen.
            list->actions()[position]->trigger();
            EXPECT_EQ(output.current(), choice) << position;
            // Only this output changed, and the next opening checks the entry.
            for (const Output& other : all) {
                if (other.title != output.title) {
                    EXPECT_EQ(other.current(), std::nullopt) << qPrintable(other.title);
                }
            }
            // Opens the menu again and looks the entry up afresh, since the mark belongs to the
            // new opening and not to the action triggered before.
            dump(button);
            const auto checked = submenu(button, output.title)->actions()[position];
            EXPECT_EQ(checked->property("symbol").toString(), QStringLiteral("checkmark"));
            EXPECT_FALSE(checked->icon().isNull());
        }
    }
}

TEST_F(VideoOutputMenuTest, RenamedSourcesAndStaleChoices)
{
    fixture.rig().ndi.setAvailable(true);
    outputs.screens = {QStringLiteral("HDMI-1")};
    VideoOutputMenu button(state(), outputs);
    const auto source = state().sources()[1];
    // Assigned before the renaming. The choice keeps the id, so the mark has to follow the source
    // to its new name.
    outputs.assign(Selection::source(source->id()), QStringLiteral("HDMI-1"));
    source->setName(QStringLiteral("Close-up"));
    const QStringList lines = dump(button);
    EXPECT_EQ(lines.count(QStringLiteral("  Close-up [checkmark]")), 1);
    // count() compares whole lines, so the checked line under HDMI-1 is not counted here as well.
    EXPECT_EQ(lines.count(QStringLiteral("  Close-up")), 1); // under NDI, not chosen there

    // A choice naming a source that has gone checks nothing, not even "Off".
    outputs.assign(Selection::source(QUuid::createUuid()), QStringLiteral("HDMI-1"));
    outputs.assignNDI(Selection::source(QUuid::createUuid()));
    const QStringList stale = dump(button);
    EXPECT_FALSE(stale.join(u'\n').contains(QStringLiteral("[checkmark]"))) << qPrintable(stale.join(u'\n'));
}

TEST_F(VideoOutputMenuTest, NamesFromOutsideAreNeitherMnemonicsNorMarkup)
{
    fixture.rig().ndi.setAvailable(true);
    outputs.screens = {QStringLiteral("A&B <b>Wall</b>")};
    outputs.cards = {std::make_shared<DLDevice>(QStringLiteral("Mic&Cam"), 21),
                     std::make_shared<DLDevice>(QStringLiteral("R&D"), 22)};
    outputs.cards[1]->setCaptureActive(true);
    state().sources()[0]->setName(QStringLiteral("Q&A <i>cam</i>"));
    VideoOutputMenu button(state(), outputs);
    const QStringList lines = dump(button);
    EXPECT_EQ(lines[0], QStringLiteral("A&B <b>Wall</b>"));
    // Once each under the display, NDI and the "Mic&Cam" card. "R&D" is capturing and lists no
    // choices, so there is no fourth.
    EXPECT_EQ(lines.count(QStringLiteral("  Q&A <i>cam</i>")), 3);
    EXPECT_TRUE(lines.contains(QStringLiteral("Mic&Cam (SDI)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("R&D (SDI) \u2013 in use as input (disabled)")));
    // What the menus hold: every "&" doubled, so none marks a mnemonic.
    const QList<QAction*> top = button.outputMenu().actions();
    // The dump shows single "&"s, so the doubling can only be seen in the action texts. The top
    // rows are 0 the display, 1 NDI, 2 and 3 the cards; in a submenu 3 is the first source, after
    // Off, Program and the separator.
    EXPECT_EQ(top[0]->text(), QStringLiteral("A&&B <b>Wall</b>"));
    EXPECT_EQ(top[0]->menu()->actions()[3]->text(), QStringLiteral("Q&&A <i>cam</i>"));
    EXPECT_EQ(top[2]->text(), QStringLiteral("Mic&&Cam (SDI)"));
    EXPECT_EQ(top[3]->text(), QStringLiteral("R&&D (SDI) \u2013 in use as input"));
}

// The caption text's pixels in the grab of the button: whether some are red, and whether
// some are light grey-white (the primary text colour over the dark backdrop).
std::pair<bool, bool> inkOf(VideoOutputMenu& button)
{
    QWidget backdrop;
    backdrop.setAutoFillBackground(true);
    QPalette colours = backdrop.palette();
    colours.setColor(QPalette::Window, DesignSystem::headerBackground());
    backdrop.setPalette(colours);
    button.setParent(&backdrop);
    button.move(20, 20); // clear of the offscreen pointer
    const QImage image = test::StudioFixture::grab(backdrop, {160, 60});
    // A parent deletes its children, and the button is a local of the calling test. It must be
    // taken out before the backdrop goes out of scope, or it would be destroyed twice.
    button.setParent(nullptr);
    bool red = false;
    bool white = false;
    // Looks only at the button's own area, which starts at 20, 20 in the backdrop.
    for (int y = 20; y < 20 + button.height(); ++y)
        for (int x = 20; x < 20 + button.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            red = red || test::near(pixel, DesignSystem::red(), 3);
            // Light and without colour: red above 170 and nearly equal to blue. A pixel of (230,
            // 230, 232) counts, while a strong red such as (220, 60, 50) fails on the difference
            // of 170.
            white = white || (qRed(pixel) > 170 && std::abs(qRed(pixel) - qBlue(pixel)) < 8);
        }
    return {red, white};
}

TEST_F(VideoOutputMenuTest, FaceIsRedWhileAnyOutputIsLive)
{
    VideoOutputMenu button(state(), outputs);
    EXPECT_EQ(button.symbol(), QStringLiteral("tv"));
    EXPECT_EQ(button.faceColor(), DesignSystem::primaryText());
    // The first value is red and the second light text, so an idle button has light ink and no
    // red.
    EXPECT_EQ(inkOf(button), std::make_pair(false, true));

    // Only the NDI output: NDI chosen and its sender running.
    outputs.assignNDI(Selection::program());
    // The flags are screen, NDI and DeckLink, in that order. The face has to change on this call
    // alone, without the menu being opened.
    outputs.setActivity(false, true, false);
    EXPECT_EQ(button.symbol(), QStringLiteral("tv.fill"));
    EXPECT_EQ(button.faceColor(), DesignSystem::red());
    EXPECT_EQ(inkOf(button), std::make_pair(true, false));

    // The other two kinds, each live on its own, so one flag is enough to fill the symbol.
    for (const auto& [screen, ndi, deckLink] :
         std::vector<std::tuple<bool, bool, bool>>{{true, false, false}, {false, false, true}}) {
        outputs.setActivity(screen, ndi, deckLink);
        EXPECT_EQ(button.symbol(), QStringLiteral("tv.fill"));
    }
    // NDI is still assigned to the program here, yet the face goes back to idle: it follows what
    // is running, not what has been chosen.
    outputs.setActivity(false, false, false);
    EXPECT_EQ(button.symbol(), QStringLiteral("tv"));
    EXPECT_EQ(button.faceColor(), DesignSystem::primaryText());

    // The state's own controller: no output runs in this build.
    VideoOutputMenu own(state());
    EXPECT_EQ(own.symbol(), QStringLiteral("tv"));
    EXPECT_EQ(own.toolTip(), QStringLiteral("Video outputs \u2013 send a source or the program to a display"));
}

} // namespace
} // namespace kb
