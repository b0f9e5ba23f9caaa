// The track header: the input label and menu, the locked state, the soundboard track's
// "Sounds" button, the context menu, the dimming of an unarmed track, and a long name.

#include "StudioFixture.h"
#include "Scenes.h"
#include "ViewTestSupport.h"

#include "capture/audio/AudioTrack.h"
#include "platform/Graphemes.h"
#include "support/TestSupport.h"
#include "ui/audio/SoundListToggle.h"
#include "ui/audio/WidgetOpacity.h"
#include "ui/audio/TrackHeaderView.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolButton.h"

#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>

namespace kb {
namespace {

// Builds track headers over made-up devices and network sources and checks that header and track
// follow each other. A test makes an AudioTrack, gives it to a TrackHeaderView together with the
// sources, the locked flag and the callbacks, then acts on a button, field or menu entry and reads
// the track, or the other way round. Header and test share the track, so a change made through a
// widget is seen on the test's own pointer. Menus are compared as lists of text lines, while the
// layout tests render the header and look for ink in the image.
TrackInputMenu::Sources headerSources(bool network)
{
    TrackInputMenu::Sources sources;
    // The channel counts matter to the tests: 8 gives four stereo pairs, 2 gives one, and 5 leaves
    // a last channel without a partner. The ampersand in one name is there because Qt menus read
    // it as a mnemonic.
    sources.devices = {{1, QStringLiteral("studio"), QStringLiteral("Studio Interface Pro"), 8, 48000},
                       {2, QStringLiteral("mic"), QStringLiteral("Mic"), 2, 48000},
                       {3, QStringLiteral("odd"), QStringLiteral("R&D Five"), 5, 48000}};
    if (network)
        sources.networkDevices = {{QStringLiteral("call:guest-1"), QStringLiteral("Guest"), 1},
                                  {QStringLiteral("ndi:Cam"), QStringLiteral("Cam"), 2}};
    return sources;
}

// The false passed to the constructor gives a header with an input button; the tests that pass
// true there get the "Sounds" button instead. The resolved input is set apart from the selection,
// so a test can have a track whose chosen source is not found: a selection with no resolved value.
std::shared_ptr<AudioTrack> headerTrack(std::int64_t channels, std::optional<AudioInputSelection> input = {},
                                        std::optional<std::int64_t> resolved = {}, bool armed = true)
{
    auto track = std::make_shared<AudioTrack>(QStringLiteral("Host"), std::move(input), channels, false, armed);
    track->setResolvedInput(resolved);
    return track;
}

TEST(TrackHeaderViewTest, InputLabelNamesTheSourceInTenCharacters)
{
    struct Case {
        std::int64_t channels;
        std::optional<AudioInputSelection> input;
        std::optional<std::int64_t> resolved;
        QString label;
        bool valid;
    };
    // The source's name is cut to ten characters and the channel is counted from one: "Studio
    // Interface Pro" becomes "Studio Int", and first channel 2 becomes "3". A network source has
    // its kind added before the cut, so "Guest (Call)" ends as "Guest (Cal". A selection that did
    // not resolve shows "?" and is invalid, while no selection at all is valid.
    const Case cases[] = {
        {1, std::nullopt, std::nullopt, QStringLiteral("In \u2013"), true},
        {2, std::nullopt, std::nullopt, QStringLiteral("In \u2013 ST"), true},
        {1, AudioInputSelection{QStringLiteral("studio"), 2}, 2, QStringLiteral("Studio Int 3"), true},
        {2, AudioInputSelection{QStringLiteral("call:guest-1"), 0}, 8, QStringLiteral("Guest (Cal 1-2"), true},
        {2, AudioInputSelection{QStringLiteral("ndi:Cam"), 0}, 9, QStringLiteral("Cam (NDI) 1-2"), true},
        {1, AudioInputSelection{QStringLiteral("gone"), 0}, std::nullopt, QStringLiteral("? 1"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.label));
        TrackHeaderView header(headerTrack(c.channels, c.input, c.resolved), {headerSources(true), false, {}, {}, {}});
        EXPECT_EQ(header.inputLabel(), c.label);
        EXPECT_EQ(header.inputValid(), c.valid);
        // Orange marks a chosen input that cannot be found; a track without an input keeps the
        // ordinary secondary colour.
        EXPECT_EQ(header.inputButton()->palette().color(QPalette::ButtonText),
                  c.valid ? DesignSystem::secondaryText() : DesignSystem::orange());
    }
}

TEST(TrackHeaderViewTest, NamesAreCutAtWholeCharactersAndShownPlainly)
{
    // Ten user-perceived characters: an emoji outside the basic plane (a surrogate pair)
    // and a letter with a combining accent each count once and are never split.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\x99");       // 🎙
    const QString accented = QStringLiteral("e\u0301");                 // é as two code points
    const QString name = emoji + QStringLiteral("Caf") + accented + QStringLiteral("s & Co Mic");
    // The count runs emoji 1, "Caf" 4, the accented letter 5, "s" 6, space 7, "&" 8, space 9, "C"
    // 10. Counting UTF-16 units instead would stop two characters earlier, as the emoji and the
    // accented letter take two units each.
    EXPECT_EQ(leadingGraphemes(name, 10), emoji + QStringLiteral("Caf") + accented + QStringLiteral("s & C"));
    EXPECT_EQ(leadingGraphemes(emoji + emoji, 1), emoji);
    EXPECT_EQ(leadingGraphemes(QStringLiteral("Mic"), 10), QStringLiteral("Mic"));

    TrackInputMenu::Sources sources;
    sources.devices = {{1, QStringLiteral("amp"), QStringLiteral("A&B"), 2, 48000}};
    TrackHeaderView header(headerTrack(1, AudioInputSelection{QStringLiteral("amp"), 1}, 1), {sources, false, {}, {}, {}});
    // The first channel is stored from zero, so 1 reads as "2" in the label.
    EXPECT_EQ(header.inputLabel(), QStringLiteral("A&B 2"));
    // Qt takes a single ampersand in a button's text as the mark of a shortcut letter and hides
    // it, so the button's text doubles it while the label stays as it is.
    EXPECT_EQ(header.inputButton()->text(), QStringLiteral("A&&B 2")); // no mnemonic
    EXPECT_EQ(test::menuLines(header.inputMenu().actions()).at(2), QStringLiteral("A&B (2)"));
}

TEST(TrackHeaderViewTest, ChannelEntriesArePairsForStereoAndSinglesForMono)
{
    // Reduces the entries to their titles, for a track with the first number of channels on a
    // source with the second.
    const auto titles = [](std::int64_t track, std::int64_t source) {
        QStringList out;
        for (const auto& entry : TrackInputMenu::channelEntries(track, source, QStringLiteral("Input")))
            out << entry.title;
        return out;
    };
    EXPECT_EQ(titles(2, 8), (QStringList{"Input 1-2", "Input 3-4", "Input 5-6", "Input 7-8"}));
    // A stereo entry needs two whole channels, so the fifth one is left out; a source with a
    // single channel offers a stereo track nothing.
    EXPECT_EQ(titles(2, 5), (QStringList{"Input 1-2", "Input 3-4"}));
    EXPECT_EQ(titles(2, 2), (QStringList{"Input 1-2"}));
    EXPECT_TRUE(titles(2, 1).isEmpty());
    EXPECT_TRUE(titles(2, 0).isEmpty());
    EXPECT_EQ(titles(1, 3), (QStringList{"Input 1", "Input 2", "Input 3"}));
    // A negative channel count gives an empty list, as zero does.
    EXPECT_TRUE(titles(1, -1).isEmpty());
}

TEST(TrackHeaderViewTest, InputMenuChecksTheCurrentChoiceOnly)
{
    // First channel 2 on a stereo track is the pair 3-4, the one entry expected to carry the check
    // below.
    auto track = headerTrack(2, AudioInputSelection{QStringLiteral("studio"), 2}, 2);
    TrackHeaderView header(track, {headerSources(true), false, {}, {}, {}});
    // Indented lines are the entries of the submenu above them. "Guest" has one channel, so this
    // stereo track finds no pair under it, and "Mic" has the same title "Input 1-2" as others
    // without being checked. Network sources count in "Channel" where devices say "Input".
    const QStringList expected{
        "No input",
        "---",
        "Studio Interface Pro (8)",
        "  Input 1-2",
        "  Input 3-4 [checkmark]",
        "  Input 5-6",
        "  Input 7-8",
        "Mic (2)",
        "  Input 1-2",
        "R&D Five (5)",
        "  Input 1-2",
        "  Input 3-4",
        "---",
        "Guest \u2013 Call (1)",
        "Cam \u2013 NDI (2)",
        "  Channel 1-2",
    };
    EXPECT_EQ(test::menuLines(header.inputMenu().actions()), expected);

    // Choosing "No input" clears it: no check anywhere, "In – ST".
    header.inputMenu().actions().front()->trigger();
    // The entry writes to the track, and the menu and label asked for next must already show the
    // new state.
    EXPECT_EQ(track->input(), std::nullopt);
    EXPECT_FALSE(test::menuLines(header.inputMenu().actions()).join(u'\n').contains(QStringLiteral("[checkmark]")));
    EXPECT_EQ(header.inputLabel(), QStringLiteral("In \u2013 ST"));

    // A channel entry sets (source, first channel).
    QMenu* cam = header.inputMenu().actions().at(7)->menu(); // "Cam – NDI (2)"
    // Index 7 counts only the top level: "No input", separator, three devices, separator, "Guest",
    // then this one. The indented lines belong to submenus and are not counted.
    ASSERT_NE(cam, nullptr);
    cam->actions().front()->trigger();
    EXPECT_EQ(track->input(), std::optional(AudioInputSelection{QStringLiteral("ndi:Cam"), 0}));

    // Without network sources there is no second separator.
    header.setSources(headerSources(false));
    const QStringList plain = test::menuLines(header.inputMenu().actions());
    EXPECT_EQ(plain.count(QStringLiteral("---")), 1);
    // With the network part gone the menu ends at the second pair of the five-channel device.
    EXPECT_EQ(plain.last(), QStringLiteral("  Input 3-4"));
}

TEST(TrackHeaderViewTest, LockedRefusesOnlyWhatWouldChangeTheRecording)
{
    int removes = 0;
    int restarts = 0;
    auto track = headerTrack(1);
    // The header starts locked, with counters behind the remove and restart callbacks, so the test
    // can tell later that each ran once.
    TrackHeaderView header(track, {headerSources(false), true, [&] { ++removes; }, [&] { ++restarts; }, {}});
    auto menu = header.makeContextMenu();
    // The lambda holds the menu variable by reference, so after the menu is made again further
    // down it searches the new one.
    const auto find = [&](const char* name) { return menu->findChild<QAction*>(QString::fromLatin1(name)); };

    // control → enabled while locked
    EXPECT_FALSE(header.armButton().isEnabled());
    EXPECT_FALSE(header.inputButton()->isEnabled());
    EXPECT_FALSE(find("restartEngine")->isEnabled());
    EXPECT_FALSE(find("removeTrack")->isEnabled());
    EXPECT_TRUE(header.nameField().isEnabled());
    // The colour submenu is the first entry of the context menu; the other entries are found by
    // object name.
    QMenu* colours = menu->actions().front()->menu();
    ASSERT_NE(colours, nullptr);
    EXPECT_TRUE(colours->menuAction()->isEnabled());

    header.nameField().setFocus();
    QTest::keyClicks(&header.nameField(), QStringLiteral(" 2"));
    // No Return is pressed: typing alone carries the new name to the track, even under the lock.
    EXPECT_EQ(track->name(), QStringLiteral("Host 2"));
    colours->actions().at(4)->trigger();
    EXPECT_EQ(track->colorIndex(), 4);

    header.setLocked(false);
    // The menu is made anew after unlocking, so that its entries are built from the unlocked
    // state.
    menu = header.makeContextMenu();
    EXPECT_TRUE(header.armButton().isEnabled());
    EXPECT_TRUE(header.inputButton()->isEnabled());
    find("restartEngine")->trigger();
    find("removeTrack")->trigger();
    // The counts are waited for, which lets the callbacks run from the event loop after the
    // trigger has returned.
    EXPECT_TRUE(test::waitUntil([&] { return removes == 1 && restarts == 1; }));
    EXPECT_EQ(find("removeTrack")->property("destructive").toBool(), true);
}

TEST(TrackHeaderViewTest, ContextMenuOffersEveryColourWithTheCurrentChecked)
{
    auto track = headerTrack(1);
    // Colours are counted from zero in menu order, with Blue as 0, so 5 is Teal.
    track->setColorIndex(5);
    TrackHeaderView header(track, {headerSources(false), false, {}, {}, {}});
    const QStringList expected{"Track Color", "  Blue", "  Green", "  Yellow", "  Purple", "  Orange",
                               "  Teal [checkmark]", "  Pink", "  Gray", "---", "Restart Audio Engine",
                               "---", "Remove Track"};
    EXPECT_EQ(test::menuLines(header.makeContextMenu()->actions()), expected);
}

TEST(TrackHeaderViewTest, ArmButtonAndDimmingFollowTheArmFlag)
{
    auto track = headerTrack(1, std::nullopt, std::nullopt, false);
    TrackHeaderView header(track, {headerSources(false), false, {}, {}, {}});
    EXPECT_EQ(header.armButton().symbol(), QStringLiteral("record.circle"));
    EXPECT_EQ(header.armButton().toolTip(), QStringLiteral("Not armed \u2013 this track is NOT recorded"));
    EXPECT_DOUBLE_EQ(header.opacity(), 0.6);
    // The dimming reaches the arm button as well, but dimmed is not disabled: the click that
    // follows has to arm the track.
    EXPECT_DOUBLE_EQ(widgetOpacity(header.armButton()), 0.6);
    header.armButton().click();
    EXPECT_TRUE(track->isArmed());
    EXPECT_EQ(header.armButton().symbol(), QStringLiteral("record.circle.fill"));
    EXPECT_EQ(header.armButton().symbolColor(), DesignSystem::red());
    EXPECT_EQ(header.armButton().toolTip(), QStringLiteral("Armed \u2013 this track records (click to disarm)"));
    // Arming brings the header back to full opacity without the view being made again.
    EXPECT_DOUBLE_EQ(header.opacity(), 1);
}

TEST(TrackHeaderViewTest, NameAndTheLineUnderItStartAtOneEdge)
{
    auto track = headerTrack(1, AudioInputSelection{QStringLiteral("mic"), 0}, 0);
    // The name and the input label "Mic 1" both begin with the same letter, so the blank space a
    // glyph has on its left does not pass for a shift of the edge.
    track->setName(QStringLiteral("Mic host"));
    auto board = std::make_shared<AudioTrack>(QStringLiteral("Mixes"), std::nullopt, 2, true, true);
    TrackHeaderView withInput(track, {headerSources(false), false, {}, {}, {}});
    TrackHeaderView withSounds(board, {headerSources(false), false, {}, {}, {}});
    ASSERT_EQ(withInput.inputLabel(), QStringLiteral("Mic 1"));
    for (TrackHeaderView* header : {&withInput, &withSounds}) {
        SCOPED_TRACE(qPrintable(header->track()->name()));
        // On black, so the text is the only ink in the column.
        QPalette black = header->palette();
        black.setColor(QPalette::Window, Qt::black);
        header->setPalette(black);
        header->setAutoFillBackground(true);
        const QImage image = test::StudioFixture::grab(*header, {250, 54});
        const QWidget& name = header->nameField();
        // A soundboard track has no input button, so the line under its name is the "Sounds"
        // button.
        const QWidget* below = header->inputButton() ? static_cast<QWidget*>(header->inputButton())
                                                     : static_cast<QWidget*>(header->soundsButton());
        ASSERT_NE(below, nullptr);
        // Both bands start at the name field's left edge, whichever widget they are cut from. An
        // offset of the lower line therefore shows up as a different ink column.
        const int columnLeft = name.mapTo(header, QPoint()).x();
        const auto firstInk = [&](const QWidget& part) {
            const QRect band(columnLeft, part.mapTo(header, QPoint()).y(), 60, part.height());
            return test::firstInkColumn(image, band, 60);
        };
        const int nameInk = firstInk(name);
        const int belowInk = firstInk(*below);
        // Negative columns are refused first, as two equal ones would pass the comparison below
        // without any text having been found.
        ASSERT_GE(nameInk, 0);
        ASSERT_GE(belowInk, 0);
        EXPECT_LE(std::abs(nameInk - belowInk), 1) << nameInk << " " << belowInk;
    }
}

// A name too long for the header shows its start, whole, and ends in "…" while it is not
// being edited: as the header opens (after a restart) and after an edit that left the
// cursor at its end. A click on it then places the cursor at the character clicked.
TEST(TrackHeaderViewTest, ALongNameShowsItsStartAndAnEllipsis)
{
    // The short name is the beginning of the long one, so a header showing just "Host" serves as
    // the reference picture for an uncut start.
    const QString start = QStringLiteral("Host");
    const QString longName = start + QStringLiteral(" microphone (Shure SM7B, left desk)");
    const auto grabHeader = [](TrackHeaderView& header) {
        QPalette black = header.palette();
        black.setColor(QPalette::Window, Qt::black);
        header.setPalette(black);
        header.setAutoFillBackground(true);
        return test::StudioFixture::grab(header, {250, 54});
    };
    auto shortTrack = headerTrack(1);
    shortTrack->setName(start);
    TrackHeaderView shortHeader(shortTrack, {headerSources(false), false, {}, {}, {}});
    const QImage shortImage = grabHeader(shortHeader);
    auto track = headerTrack(1);
    track->setName(longName);
    TrackHeaderView header(track, {headerSources(false), false, {}, {}, {}});
    const QImage opened = grabHeader(header);
    QLineEdit& field = header.nameField();
    const QRect fieldArea(field.mapTo(&header, QPoint()), field.size());
    constexpr int level = 100;
    // Compares the pixels over the width of "Host" with the short header's, then looks for the
    // ellipsis in the whole field. A field scrolled to its end would fail the first part, a name
    // that is simply cut off the second.
    const auto check = [&](const QImage& image) {
        QRect startArea = fieldArea;
        startArea.setWidth(field.fontMetrics().horizontalAdvance(start));
        EXPECT_EQ(image.copy(startArea), shortImage.copy(startArea)) << "the name's start, uncut";
        EXPECT_TRUE(test::endsInEllipsis(image, fieldArea, field.font(), level));
    };
    {
        SCOPED_TRACE("as the header opens");
        check(opened);
    }
    header.activateWindow();
    // The clicks and keys below depend on the field holding the focus, which takes an active
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&header));
    QTest::mouseClick(&field, Qt::LeftButton);
    ASSERT_TRUE(field.hasFocus());
    // The cursor goes to the end, so the typing leaves the field at the position where a line edit
    // would show the tail of its text.
    QTest::keyClick(&field, Qt::Key_End);
    QTest::keyClicks(&field, QStringLiteral(" 2"));
    QTest::keyClick(&field, Qt::Key_Return);
    // Return must give up the focus, because the shortened display belongs to a field that is not
    // being edited.
    ASSERT_FALSE(field.hasFocus());
    EXPECT_EQ(track->name(), longName + QStringLiteral(" 2"));
    {
        SCOPED_TRACE("after an edit");
        check(grabHeader(header));
    }
    // The left edge of the text is measured on the short header's image, where nothing but "Host"
    // stands in the field.
    const int textLeft = test::firstInkColumn(shortImage, fieldArea, level);
    const int betweenOAndS = textLeft + field.fontMetrics().horizontalAdvance(QStringLiteral("Ho"));
    // The click position is relative to the field, while the ink column was found in the header's
    // coordinates, hence the subtraction.
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(betweenOAndS - fieldArea.left(), field.height() / 2));
    // Two characters lie left of the click. Had the text been scrolled to its end when the click
    // was placed, the cursor would have landed far into the name.
    EXPECT_EQ(field.cursorPosition(), 2);
}

TEST(TrackHeaderViewTest, SoundboardTrackHasTheSoundsButtonEvenWhileLocked)
{
    auto board = std::make_shared<AudioTrack>(QStringLiteral("Soundboard"), std::nullopt, 2, true, true);
    bool open = false;
    // The header is locked on purpose. The binding is a pair of functions, one that reads the open
    // state and one that sets it, both working on the local variable; that is declared before the
    // header and so outlives it.
    TrackHeaderView header(board, {headerSources(true), true, {}, {},
                                   TrackHeaderView::Expansion{[&] { return open; }, [&](bool v) { open = v; }}});
    EXPECT_EQ(header.inputButton(), nullptr);
    ASSERT_NE(header.soundsButton(), nullptr);
    EXPECT_TRUE(header.soundsButton()->isEnabled());
    EXPECT_EQ(header.soundsButton()->chevronSymbol(), QStringLiteral("chevron.right"));
    header.soundsButton()->click();
    EXPECT_TRUE(open);
    // The chevron follows the value the binding now returns.
    EXPECT_EQ(header.soundsButton()->chevronSymbol(), QStringLiteral("chevron.down"));

    // Without the binding the button shows "chevron.right" and does nothing.
    TrackHeaderView bare(board, {headerSources(true), false, {}, {}, {}});
    bare.soundsButton()->click();
    EXPECT_EQ(bare.soundsButton()->chevronSymbol(), QStringLiteral("chevron.right"));
}

} // namespace
} // namespace kb
