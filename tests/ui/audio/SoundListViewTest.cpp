// The soundboard's sound list: its texts (length, gain, memory warning, progress), what
// reaches the soundboard from a drop or the chooser (local audio files only), rows kept
// by id through renames and drags (and a row removed from its own menu), renaming from
// the keyboard, long names and errors, the footer's error, and a missing file's row.

#include "SoundFiles.h"
#include "StudioFixture.h"
#include "ViewTestSupport.h"
#include "UserInput.h"
#include "support/TestSupport.h"

#include "app/state/AppState.h"
#include "capture/audio/SoundboardEngine.h"
#include "ui/audio/GainTrimPopup.h"
#include "ui/audio/SoundListView.h"
#include "ui/audio/SoundProgressView.h"
#include "ui/audio/SoundRowView.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/SymbolButton.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kb {
namespace {

// Builds a sound that is not in the soundboard, with a path to no real file: enough for the texts
// and for rows that only display it.
SoundboardSound listSound(double seconds, bool available = true, double gain = 0)
{
    // The values are matched to the struct's fields by position, so a change in the order of its
    // fields has to be followed here.
    return {QUuid::createUuid(), QStringLiteral("Sting"), QStringLiteral("/nowhere/sting.wav"), gain, false, available,
            seconds};
}

TEST(SoundListTextTest, DurationGainAndMemoryTexts)
{
    const QString none = QStringLiteral("\u2013:\u2013\u2013");
    struct DurationCase {
        SoundboardSound sound;
        QString expected;
    };
    // Lengths round to the nearest second: 59.5 carries over to 1:00, while 3725.2 becomes 3725 =
    // 62 × 60 + 5, shown as 62:05 because minutes do not turn into hours. An unavailable sound and
    // one of zero length both get the dashes.
    for (const DurationCase& c : {DurationCase{listSound(59.5), QStringLiteral("1:00")},
                                  DurationCase{listSound(600), QStringLiteral("10:00")},
                                  DurationCase{listSound(3725.2), QStringLiteral("62:05")},
                                  DurationCase{listSound(12, false), none}, DurationCase{listSound(0), none}})
        EXPECT_EQ(SoundRowView::durationLabel(c.sound), c.expected) << c.sound.durationSeconds;

    EXPECT_EQ(SoundRowView::gainText(3), QStringLiteral("+3.0 dB"));
    EXPECT_EQ(SoundRowView::gainText(-1.5), QStringLiteral("-1.5 dB"));
    EXPECT_EQ(SoundRowView::gainText(0), QStringLiteral("+0.0 dB"));
    EXPECT_EQ(SoundRowView::gainColor(0), DesignSystem::secondaryText());
    EXPECT_EQ(SoundRowView::gainColor(-1.5), DesignSystem::primaryText());
    EXPECT_EQ(GainTrimPopup::trimText(-0.5), QStringLiteral("Trim: -0.5 dB"));

    // The 64-bit type matters below: gib * 3 is 3,221,225,472 before it is halved, too much for a
    // 32-bit int.
    const std::int64_t gib = std::int64_t(1) << 30;
    // The limit itself is still allowed: exactly 1 GiB gives no warning, and one byte more does,
    // though its text still rounds to 1.0.
    EXPECT_FALSE(SoundListView::memoryWarning(gib));
    // Asserted rather than expected, because the next lines dereference the optional.
    ASSERT_TRUE(SoundListView::memoryWarning(gib + 1));
    EXPECT_EQ(*SoundListView::memoryWarning(gib + 1), QStringLiteral("Sounds use 1.0 GiB of memory"));
    EXPECT_EQ(*SoundListView::memoryWarning(gib * 3 / 2), QStringLiteral("Sounds use 1.5 GiB of memory"));
}

TEST(SoundListTextTest, ProgressFraction)
{
    using Snapshot = SoundboardRenderer::PlayingSnapshot;
    const QUuid id = QUuid::createUuid();
    EXPECT_DOUBLE_EQ(SoundProgressView::fraction(std::nullopt), 0);
    // The fraction is the second value over the third, 240000 / 1440000 = 1/6, held at 1 when it
    // runs past the end (2000 of 1000) and 0 when the length is 0, so nothing is divided by zero.
    // The fourth value has no part in it: with 0 there, 5 of 20 is still 0.25.
    EXPECT_DOUBLE_EQ(SoundProgressView::fraction(Snapshot{id, 240000, 1440000, 48000, false}), 1.0 / 6);
    EXPECT_DOUBLE_EQ(SoundProgressView::fraction(Snapshot{id, 2000, 1000, 48000, true}), 1);
    EXPECT_DOUBLE_EQ(SoundProgressView::fraction(Snapshot{id, 10, 0, 48000, false}), 0);
    EXPECT_DOUBLE_EQ(SoundProgressView::fraction(Snapshot{id, 5, 20, 0, false}), 0.25);
}

class SoundListViewTest : public ::testing::Test {
protected:
    SoundListViewTest()
        : fixture_(test::StudioFixture::Options{false})
    {
        // Done before every test, since they count and index the sounds from zero.
        soundboard().applyPreset(std::nullopt);
        dir_ = fixture_.rig().dir.path();
        wav_ = dir_.filePath(QStringLiteral("Sting.wav"));
        text_ = dir_.filePath(QStringLiteral("notes.txt"));
        // A real file of 4800 frames, 0.1 s at 48 kHz. The checks here are EXPECT because
        // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor.
        EXPECT_TRUE(test::writeWav(wav_, 48000, 1, 4800, test::sine(440, 48000)));
        // This file exists and is local, so when the list turns it down the reason can only be its
        // kind, not a missing path.
        QFile notes(text_);
        EXPECT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("not a sound");
    }

    SoundboardEngine& soundboard() { return fixture_.state().soundboard(); }
    // A widget cannot be copied or moved; returning it by value works because C++17 builds it
    // directly in the caller's variable.
    SoundListView makeList() { return SoundListView(soundboard(), fixture_.prompts, Qt::yellow); }

    test::StudioFixture fixture_;
    QDir dir_;
    QString wav_;
    QString text_;
};

TEST_F(SoundListViewTest, OnlyLocalAudioFilesAreDroppedOrChosen)
{
    SoundListView list(soundboard(), fixture_.prompts, Qt::yellow);
    EXPECT_TRUE(list.emptyText().isVisibleTo(&list));
    EXPECT_TRUE(list.addButton().isVisibleTo(&list));

    QMimeData textOnly;
    textOnly.setUrls({QUrl::fromLocalFile(text_)});
    // A drop with nothing usable in it is refused as a whole, which the return value tells the
    // caller.
    EXPECT_FALSE(list.acceptDrop(textOnly));
    QMimeData mixed;
    // Only the second of the five URLs qualifies. The others are a text file, a remote address, a
    // folder, and a .wav name with no file behind it, so neither the extension nor being local is
    // enough alone. One good file makes the drop accepted, and the rest are left out.
    mixed.setUrls({QUrl::fromLocalFile(text_), QUrl::fromLocalFile(wav_), QUrl(QStringLiteral("https://example.com/a.wav")),
                   QUrl::fromLocalFile(dir_.path()), QUrl::fromLocalFile(dir_.filePath(QStringLiteral("gone.wav")))});
    EXPECT_TRUE(list.acceptDrop(mixed));
    ASSERT_EQ(soundboard().sounds().size(), 1u);
    EXPECT_EQ(soundboard().sounds()[0].filePath, wav_);
    EXPECT_FALSE(list.emptyText().isVisibleTo(&list));
    EXPECT_EQ(list.rows().size(), 1u);

    // The answer has to be queued before the panel asks for it. The chooser hands back the text
    // file here, and the list must still refuse it, so the chooser's own filter is not relied on.
    fixture_.prompts.script(std::optional<QString>(text_));
    list.presentAddPanel();
    fixture_.prompts.script(std::optional<QString>(wav_));
    list.presentAddPanel();
    ASSERT_EQ(fixture_.prompts.questions().size(), 2u);
    EXPECT_EQ(fixture_.prompts.questions()[0].file.acceptButton, QStringLiteral("Add Sounds"));
    // One sound came from the drop and one from the second panel: the same file may be added
    // twice.
    EXPECT_EQ(soundboard().sounds().size(), 2u);
}

TEST_F(SoundListViewTest, RowsKeepTheirWidgetsThroughRenamesAndDrags)
{
    // All three share one file and start with the same name, so only their ids tell them apart
    // after the drag.
    const QUuid a = soundboard().addSound(wav_);
    const QUuid b = soundboard().addSound(wav_);
    const QUuid c = soundboard().addSound(wav_);
    SoundListView list = makeList();
    // Grabbing at a size lays the rows out; the drop position further down is worked out from
    // their geometry.
    test::StudioFixture::grab(list, {500, 160});
    auto rows = list.rows();
    ASSERT_EQ(rows.size(), 3u);
    // The pointer is kept to check identity: a row rebuilt during a rename would take the focus
    // and the cursor away in the middle of typing.
    SoundRowView* first = rows[0];
    EXPECT_EQ(first->height(), SoundRowView::kHeight);

    first->nameField().setFocus();
    QTest::keyClicks(&first->nameField(), QStringLiteral(" <b>x</b>"));
    // Each key renames the sound at once, with no Return needed, and the angle brackets are kept
    // as plain characters.
    EXPECT_EQ(soundboard().sounds()[0].name, QStringLiteral("Sting <b>x</b>"));
    EXPECT_EQ(list.rows()[0], first);

    QMimeData drag;
    // A dragged row travels as its sound's id, in text without braces, under the list's own type,
    // which sets it apart from a drop of files.
    drag.setData(QString::fromLatin1(SoundRowView::kDragMimeType), a.toByteArray(QUuid::WithoutBraces));
    // Two pixels above the last row's lower edge, in the list's coordinates. That is in the row's
    // lower part, so the drop means after it: a, b, c becomes b, c, a.
    const int belowLast = rows[2]->mapTo(&list, QPoint(0, rows[2]->height() - 2)).y();
    EXPECT_TRUE(list.acceptDrop(drag, belowLast));
    const auto& sounds = soundboard().sounds();
    ASSERT_EQ(sounds.size(), 3u);
    EXPECT_EQ(sounds[0].id, b);
    EXPECT_EQ(sounds[1].id, c);
    EXPECT_EQ(sounds[2].id, a);
    EXPECT_EQ(list.rows()[2], first);
}

TEST_F(SoundListViewTest, ARowRemovedFromItsOwnMenuLeavesTheOthers)
{
    const QUuid a = soundboard().addSound(wav_);
    const QUuid b = soundboard().addSound(wav_);
    SoundListView list = makeList();
    test::StudioFixture::grab(list, {500, 160});
    ASSERT_EQ(list.rows().size(), 2u);
    SoundRowView* second = list.rows()[1];

    // On the length, which has no menu of its own.
    QMenu* menu = test::rightClick(*second, {second->width() - 10, second->height() / 2});
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(test::chooseFromMenu(*menu, QStringLiteral("Remove Sound")));
    test::StudioFixture::grab(list, {500, 160});
    // The row goes away while an action of its own menu is being handled, so its deletion may be
    // put off. This carries out deletions still waiting, without a running event loop, so that the
    // checks below see the list with the old row gone. `second` must not be used from here on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_EQ(soundboard().sounds().size(), 1u);
    EXPECT_EQ(soundboard().sounds()[0].id, a);
    ASSERT_EQ(list.rows().size(), 1u);
    EXPECT_EQ(list.rows()[0]->sound().id, a);
    EXPECT_NE(list.rows()[0]->sound().id, b);
}

TEST_F(SoundListViewTest, TheNameOpensTheRowsMenuNotTheTextMenu)
{
    soundboard().addSound(wav_);
    SoundListView list = makeList();
    test::StudioFixture::grab(list, {500, 160});
    ASSERT_EQ(list.rows().size(), 1u);
    // Found by object name, so the row has to keep giving its name field this one.
    auto* name = list.rows()[0]->findChild<QLineEdit*>(QStringLiteral("soundName"));
    ASSERT_NE(name, nullptr);

    // The click lands on the line edit itself, where Qt would by default open its menu for undo,
    // copy and paste.
    QMenu* menu = test::rightClick(*name);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Loop"));
    EXPECT_NE(test::menuEntry(*menu, QStringLiteral("Remove Sound")), nullptr);
    menu->close();
}

TEST_F(SoundListViewTest, FooterShowsTheErrorUntilDismissed)
{
    SoundListView list = makeList();
    EXPECT_FALSE(list.errorText().isVisibleTo(&list));
    EXPECT_FALSE(list.memoryWarningView().isVisibleTo(&list));
    soundboard().setLastError(QStringLiteral("Jingle: <i>cannot</i> decode"));
    EXPECT_TRUE(list.errorText().isVisibleTo(&list));
    // The label may shorten what it displays, so the whole message is read from fullText. The tags
    // must come through as typed, which is why the format is checked too: a label's default would
    // detect them as rich text.
    EXPECT_EQ(list.errorText().fullText(), QStringLiteral("Jingle: <i>cannot</i> decode"));
    EXPECT_EQ(list.errorText().textFormat(), Qt::PlainText);
    list.dismissButton().click();
    // Dismissing clears the error in the soundboard, not just in the view, so it does not come
    // back at the next refresh.
    EXPECT_FALSE(soundboard().lastError());
    EXPECT_FALSE(list.errorText().isVisibleTo(&list));
}

// Renaming a sound in a window whose "1" cuts: Return keeps the typed name and hands the
// keys back to the window, so "1" cuts again; Escape puts the name back.
TEST_F(SoundListViewTest, ReturnOrEscapeEndsRenamingASound)
{
    soundboard().addSound(wav_);
    QWidget window;
    // The window owns the list and the layout and deletes them, hence plain new with no delete.
    auto* list = new SoundListView(soundboard(), fixture_.prompts, Qt::yellow, &window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(list);
    int cuts = 0;
    QAction cut(QStringLiteral("Cut to 1"), &window);
    cut.setShortcut(QKeySequence(Qt::Key_1));
    // The shortcut works anywhere in the active window, but a focused line edit claims printable
    // keys first. So whether "1" cuts or is typed shows who has the keyboard.
    cut.setShortcutContext(Qt::WindowShortcut);
    QObject::connect(&cut, &QAction::triggered, [&] { ++cuts; });
    window.addAction(&cut);
    window.resize(500, 160);
    window.show();
    window.activateWindow();
    // Without an active window neither the focus nor the shortcut can be relied on, so the test
    // stops here if it never comes.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QLineEdit& field = list->rows().front()->nameField();
    // Keys go where the keyboard is, as a person's do.
    QWidget* const keyboard = nullptr;

    QTest::mouseClick(&field, Qt::LeftButton);
    ASSERT_TRUE(field.hasFocus());
    // The click puts the cursor wherever it hit, so End is needed for the text to be appended.
    QTest::keyClick(keyboard, Qt::Key_End);
    QTest::keyClicks(keyboard, QStringLiteral(" jingle"));
    QTest::keyClick(keyboard, Qt::Key_Return);
    QTest::keyClick(keyboard, Qt::Key_1);
    // Had Return left the focus in the field, the 1 would have been typed, giving "Sting jingle1"
    // and no cut.
    EXPECT_EQ(cuts, 1);
    EXPECT_EQ(soundboard().sounds()[0].name, QStringLiteral("Sting jingle"));

    QTest::mouseClick(&field, Qt::LeftButton);
    QTest::keyClick(keyboard, Qt::Key_End);
    QTest::keyClicks(keyboard, QStringLiteral(" 2"));
    EXPECT_EQ(soundboard().sounds()[0].name, QStringLiteral("Sting jingle 2")) << "renamed as typed";
    // The soundboard already holds the typed name by now, so Escape has to rename the sound back
    // to what it was when this editing began, and not merely reset the field.
    QTest::keyClick(keyboard, Qt::Key_Escape);
    EXPECT_EQ(soundboard().sounds()[0].name, QStringLiteral("Sting jingle"));
    EXPECT_EQ(field.text(), QStringLiteral("Sting jingle"));
    QTest::keyClick(keyboard, Qt::Key_1);
    EXPECT_EQ(cuts, 2);

    // A name emptied is not taken; once the editing ends the row shows the name kept.
    QTest::mouseClick(&field, Qt::LeftButton);
    QTest::keyClick(keyboard, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(keyboard, Qt::Key_Backspace);
    QTest::keyClick(keyboard, Qt::Key_Return);
    EXPECT_EQ(soundboard().sounds()[0].name, QStringLiteral("Sting jingle"));
    EXPECT_EQ(field.text(), QStringLiteral("Sting jingle"));
}

// In a lane as narrow as at 1280 × 760, a long name shows its start and "…", and the
// footer's error ends in "…" with the whole of it in its tooltip; with room it is whole.
TEST_F(SoundListViewTest, LongNamesAndErrorsShowTheirStartAndAnEllipsis)
{
    const QString start = QStringLiteral("Sting");
    const QString error = QStringLiteral("Missing jingle: The file cannot be found.");
    const QUuid id = soundboard().addSound(wav_);
    SoundListView list = makeList();
    // Taken while the name is just "Sting", as the reference for the longer name. Both images must
    // have the same size for their pixels to be comparable.
    const QImage shortImage = test::StudioFixture::grab(list, {300, 90});
    soundboard().renameSound(id, start + QStringLiteral(" from the studio audience, long version"));
    soundboard().setLastError(error);
    const QImage image = test::StudioFixture::grab(list, {300, 90});

    const QLineEdit& field = list.rows().front()->nameField();
    const QRect fieldArea(field.mapTo(&list, QPoint()), field.size());
    QRect startArea = fieldArea;
    // Narrowed to the width of "Sting" in the field's font, so only the shared start is compared.
    // A field scrolled to the end of its text would differ here.
    startArea.setWidth(field.fontMetrics().horizontalAdvance(start));
    EXPECT_EQ(image.copy(startArea), shortImage.copy(startArea)) << "the name's start, uncut";
    EXPECT_TRUE(test::endsInEllipsis(image, fieldArea, field.font(), 100));

    const QLabel& shown = list.errorText();
    EXPECT_TRUE(shown.text().endsWith(QChar(0x2026))) << qPrintable(shown.text());
    // Without its last character, the ellipsis, the text must be an exact beginning of the error,
    // so nothing is cut from the front or middle.
    EXPECT_TRUE(error.startsWith(shown.text().chopped(1))) << qPrintable(shown.text());
    EXPECT_LE(shown.fontMetrics().horizontalAdvance(shown.text()), shown.width());
    EXPECT_TRUE(shown.toolTip().contains(error)) << qPrintable(shown.toolTip());
    // Only the width changes, so the label has to work out its text again on a resize, from the
    // full error and not from the shortened one.
    test::StudioFixture::grab(list, {700, 90});
    EXPECT_EQ(shown.text(), error);
}

TEST_F(SoundListViewTest, MissingPlayingAndTrimmedRows)
{
    SoundboardSound missing = listSound(0, false, -1.5);
    // The row shows the sound it is handed; this one was never added to the soundboard.
    SoundRowView row(soundboard(), fixture_.prompts, missing, Qt::yellow);
    EXPECT_TRUE(row.missingText().isVisibleTo(&row));
    EXPECT_FALSE(row.playButton().isEnabled());
    // Out of use, its play symbol still shows in orange like the name.
    const QImage face = test::StudioFixture::grab(row, {500, 28});
    const QRect play(row.playButton().mapTo(&row, QPoint()), row.playButton().size());
    // Smoothed edges blend with the background, so pixels within a tolerance of orange are counted
    // and more than a handful are asked for, rather than an exact match.
    int orange = 0;
    // QRect's bottom and right are the last pixels inside it, hence <= in both loops.
    for (int y = play.top(); y <= play.bottom(); ++y)
        for (int x = play.left(); x <= play.right(); ++x)
            orange += test::near(face.pixel(x, y), DesignSystem::orange(), 30) ? 1 : 0;
    EXPECT_GT(orange, 5);
    EXPECT_EQ(row.gainButton().text(), QStringLiteral("-1.5 dB"));
    QStringList items;
    const auto menu = row.makeContextMenu();
    for (QAction* action : menu->actions())
        items << (action->isSeparator() ? QStringLiteral("---") : action->text());
    EXPECT_EQ(items, (QStringList{QStringLiteral("Loop"), QStringLiteral("Trim…"), QStringLiteral("Locate…"),
                                  QStringLiteral("---"), QStringLiteral("Remove Sound")}));

    SoundRowView playing(soundboard(), fixture_.prompts, listSound(30), Qt::yellow);
    // The progress view exists only while the row plays: setPlaying(true) creates it and
    // setPlaying(false) takes it away, so callers must expect null.
    EXPECT_EQ(playing.progress(), nullptr);
    EXPECT_FALSE(playing.missingText().isVisibleTo(&playing));
    playing.setPlaying(true);
    ASSERT_NE(playing.progress(), nullptr);
    EXPECT_EQ(playing.playButton().symbol(), QStringLiteral("stop.circle.fill"));
    EXPECT_EQ(playing.progress()->remainingText(), QStringLiteral("\u2013:\u2013\u2013")); // nothing renders
    playing.setPlaying(false);
    EXPECT_EQ(playing.progress(), nullptr);

    // This sound has to be in the soundboard, unlike those above, because the trim slider writes
    // its gain there.
    const QUuid id = soundboard().addSound(wav_);
    SoundRowView trimmed(soundboard(), fixture_.prompts, soundboard().sounds().back(), Qt::yellow);
    trimmed.showTrim();
    ASSERT_NE(trimmed.trimPopup(), nullptr);
    QSlider& slider = trimmed.trimPopup()->slider();
    // The slider counts whole steps, and multiplying by the step gives decibels. Position 5 below
    // comes out as 2.5 dB, a step of 0.5, so -24 to +12 dB is -48 to 24 on the slider.
    EXPECT_EQ(slider.minimum() * GainTrimPopup::kStepDB, -24);
    EXPECT_EQ(slider.maximum() * GainTrimPopup::kStepDB, 12);
    slider.setValue(5);
    EXPECT_DOUBLE_EQ(soundboard().sounds().back().gainDB, 2.5);
    EXPECT_EQ(soundboard().sounds().back().id, id);
    trimmed.trimPopup()->close();
}

} // namespace
} // namespace kb
