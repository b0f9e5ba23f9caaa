// The first-run assistant over a real application state with fakes: the footer of each
// step and Return, the opening step, "onboardingShown" after every way out, the presenter
// (start-up, restart, Help), and the steps' wiring: the format step's handlers only while
// it shows, the storage step's free space, the finish step's updater toggle, and a mouse
// wheel that changes a picker only once the picker has the keyboard focus.

#include "StudioFixture.h"
#include "UserInput.h"
#include "support/TestSupport.h"

#include "app/output/VideoOutputController.h"
#include "app/state/AppState.h"
#include "app/update/Updater.h"
#include "platform/UserDefaults.h"
#include "ui/onboarding/OnboardingDialog.h"
#include "ui/onboarding/OnboardingDoneStep.h"
#include "ui/onboarding/OnboardingFormatStep.h"
#include "ui/onboarding/OnboardingPresenter.h"
#include "ui/onboarding/OnboardingStorageStep.h"
#include "ui/settings/MeasurementRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace kb {
namespace {

// Drives the real dialog and its presenter through clicks, keys, wheel turns and hand-emitted
// signals, then checks what reached the settings, the stored defaults and the fakes. Each fixture
// holds one application state, one output recorder and one updater, and the dialogs built in a
// test share them, so a later dialog sees what an earlier one left behind. Several tests never
// open the dialog and ask isVisibleTo() instead, which answers for a widget whose parent is still
// hidden. The presenter tests add a parent window and swap the application's updater, and the
// restart test uses its own rig so that it can build the state twice.
class OnboardingOutputs final : public VideoOutputController {
public:
    void reconcileNDI() override { calls << QStringLiteral("ndi"); }
    void reconcileDeckLink() override { calls << QStringLiteral("decklink"); }
    QStringList calls;
};

class FakeUpdater final : public Updater {
public:
    // One feed value answers both canCheckForUpdates() and hasFeed(), so a fake without a feed can
    // never claim that a check is possible.
    explicit FakeUpdater(bool feed, bool automatic)
        : feed_(feed)
        , automatic_(automatic)
    {
    }
    bool canCheckForUpdates() const override { return feed_; }
    bool hasFeed() const override { return feed_; }
    bool automaticallyChecksForUpdates() const override { return automatic_; }
    void setAutomaticallyChecksForUpdates(bool enabled) override
    {
        automatic_ = enabled;
        writes.push_back(enabled);
    }
    void checkForUpdates() override {}
    // Each call of the setter lands here, even one that repeats the current value. An empty list
    // therefore proves that nothing was written, which the final value of automatic_ could not
    // show.
    std::vector<bool> writes;

private:
    bool feed_;
    bool automatic_;
};

class OnboardingDialogTest : public testing::Test {
protected:
    // The arguments stand for a whole command line, program name first. The default carries no
    // step option, so the dialog opens at welcome.
    std::unique_ptr<OnboardingDialog> makeDialog(QStringList arguments = {QStringLiteral("kestrelbloom")})
    {
        OnboardingDialog::Services services{fixture.state(), outputs, fixture.services(), updater};
        return std::make_unique<OnboardingDialog>(services, arguments);
    }
    // Reads the stored default rather than the flag in the state. A key that has no value yet
    // counts as not shown.
    bool shownStored()
    {
        return fixture.state().defaults().boolean(QString::fromLatin1(AppState::kOnboardingShownKey)).value_or(false);
    }
    // Lists the footer from left to right as button texts, with "*" after the default button, the
    // one Return presses. Hidden buttons are left out, so one comparison covers visibility, order,
    // wording and default.
    static QStringList visibleFooter(const OnboardingDialog& dialog)
    {
        QStringList shown;
        for (QPushButton* button :
             {&dialog.backButton(), &dialog.skipButton(), &dialog.forwardButton(), &dialog.finishButton()}) {
            if (button->isVisibleTo(&dialog))
                shown << button->text() + (button->isDefault() ? QStringLiteral("*") : QString());
        }
        return shown;
    }

    test::StudioFixture fixture{test::StudioFixture::Options{false}};
    OnboardingOutputs outputs;
    // Has a feed and automatic checks on, so the finish step's toggle starts enabled and checked.
    // A test that needs the opposite makes its own updater.
    FakeUpdater updater{true, true};
};

TEST_F(OnboardingDialogTest, FooterOfEachStepAndReturnMovesOn)
{
    const auto dialog = makeDialog();
    // Opened for real, so that the isVisible() check at the end proves that Return on Finish
    // closed it.
    dialog->open();
    EXPECT_EQ(dialog->size(), QSize(OnboardingDialog::kWidth, OnboardingDialog::kHeight));
    // The rows must stay in step order: the loop below moves one step per row and compares the
    // dialog's step with the row it has reached.
    const std::vector<std::pair<OnboardingStep, QStringList>> expected{
        {OnboardingStep::welcome, {"Skip", "Get Started*"}},
        {OnboardingStep::format, {"Back", "Skip", "Continue*"}},
        {OnboardingStep::storage, {"Back", "Skip", "Continue*"}},
        {OnboardingStep::nle, {"Back", "Skip", "Continue*"}},
        {OnboardingStep::markers, {"Back", "Skip", "Continue*"}},
        {OnboardingStep::done, {"Back", "Finish*"}},
    };
    for (const auto& [step, footer] : expected) {
        EXPECT_EQ(dialog->step(), step);
        EXPECT_EQ(visibleFooter(*dialog), footer) << int(step);
        // On the last step Return would press Finish and close the dialog, before the checks on
        // moving past the end and going back have run.
        if (step != OnboardingStep::done)
            QTest::keyClick(dialog.get(), Qt::Key_Return);
    }
    dialog->move(1); // nothing past the end
    EXPECT_EQ(dialog->step(), OnboardingStep::done);
    dialog->backButton().click();
    EXPECT_EQ(dialog->step(), OnboardingStep::markers);
    // Walking through the steps, even as far as the last one, stores nothing. Only leaving the
    // dialog does.
    EXPECT_FALSE(shownStored());
    dialog->move(1);
    QTest::keyClick(dialog.get(), Qt::Key_Return); // Finish
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(shownStored());
}

TEST_F(OnboardingDialogTest, OpensOnTheStepTheCommandLineNames)
{
    // The number is a zero-based step index: 3 is nle, 5 is done, and 6 lies past the end, so that
    // dialog falls back to welcome. The step is settled at construction, without opening the
    // dialog.
    const auto atNle = makeDialog({QStringLiteral("kb"), QStringLiteral("--qc-onboarding"), QStringLiteral("3")});
    EXPECT_EQ(atNle->step(), OnboardingStep::nle);
    const auto atDone = makeDialog({QStringLiteral("kb"), QStringLiteral("--qc-onboarding"), QStringLiteral("5")});
    EXPECT_EQ(atDone->step(), OnboardingStep::done);
    const auto bad = makeDialog({QStringLiteral("kb"), QStringLiteral("--qc-onboarding"), QStringLiteral("6")});
    EXPECT_EQ(bad->step(), OnboardingStep::welcome);
}

TEST_F(OnboardingDialogTest, EveryWayOutStoresThatItWasShownAndClearsTheFlag)
{
    const std::vector<std::pair<const char*, std::function<void(OnboardingDialog&)>>> ways{
        {"skip", [](OnboardingDialog& dialog) { dialog.skipButton().click(); }},
        {"finish",
         [](OnboardingDialog& dialog) {
             // Jumps from welcome to done in one move (0 + 5), because Finish belongs to the
             // footer of that step only.
             dialog.move(5);
             dialog.finishButton().click();
         }},
        {"escape", [](OnboardingDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }},
        {"close", [](OnboardingDialog& dialog) { dialog.close(); }},
    };
    for (const auto& [name, leave] : ways) {
        // The previous way out left the key at true. Without this reset each later round would
        // pass even if its way out stored nothing.
        fixture.state().defaults().setBoolean(QString::fromLatin1(AppState::kOnboardingShownKey), false);
        // No presenter is involved here, so the flag is raised by hand. Finding it lowered
        // afterwards shows that the dialog itself clears it.
        fixture.state().setShowOnboarding(true);
        const auto dialog = makeDialog();
        dialog->open();
        leave(*dialog);
        EXPECT_TRUE(shownStored()) << name;
        EXPECT_FALSE(fixture.state().showOnboarding()) << name;
        EXPECT_FALSE(dialog->isVisible()) << name;
    }
}

TEST_F(OnboardingDialogTest, FormatHandlersRunOnlyWhileTheStepShows)
{
    AppSettings& settings = fixture.state().settings();
    // Starts from another codec so that the switch to H.264 below is a real change, one that a
    // handler connected too early would react to.
    settings.setCodec(VideoCodecOption::proRes422);
    test::FakeEncoderSpeedTester& encoder = *fixture.rig().encoder;
    test::FakeDiskSpeedTester& disk = *fixture.rig().disk;
    const auto dialog = makeDialog();
    settings.setCodec(VideoCodecOption::h264);
    settings.editQuality([](RecordingQuality& q) { q.frameRate = RecordingQuality::FrameRateOption::fps30; });
    // The dialog is still at welcome, so neither the codec nor the frame rate change may start a
    // measurement or touch the outputs.
    EXPECT_TRUE(encoder.askedFor.empty());
    EXPECT_TRUE(disk.askedFor.empty());
    EXPECT_TRUE(outputs.calls.isEmpty());

    dialog->move(1); // entering: the encoder, then the disk; the entered values trigger nothing
    // Exactly one request, for the codec in force on entry. The change made while the step was
    // hidden is not replayed as a second one.
    EXPECT_EQ(encoder.askedFor, std::vector<VideoCodecOption>{VideoCodecOption::h264});
    EXPECT_EQ(disk.askedFor, QStringList{QDir::cleanPath(settings.storagePath())});
    EXPECT_TRUE(outputs.calls.isEmpty());

    OnboardingFormatStep& step = dialog->formatStep();
    // One click must do three things: write the setting, ask for a measurement of the new codec,
    // and show the encoder block in place of the disk block.
    step.codecButton(VideoCodecOption::hevc).click();
    EXPECT_EQ(settings.codec(), VideoCodecOption::hevc);
    EXPECT_EQ(encoder.askedFor.back(), VideoCodecOption::hevc);
    EXPECT_TRUE(step.encoderBlock().isVisibleTo(&step));
    EXPECT_FALSE(step.diskBlock().isVisibleTo(&step));
    settings.editQuality([](RecordingQuality& q) { q.bitratePreset = RecordingQuality::BitratePreset::high; });
    EXPECT_TRUE(outputs.calls.isEmpty()); // a bit rate is no new size or rate
    step.resolutionPicker().setCurrentIndex(1);
    // Qt emits activated() only when a user picks an entry, not when setCurrentIndex() is called,
    // so the test emits it itself to stand for the user's choice.
    emit step.resolutionPicker().activated(1);
    // One new size reconciles each output once, NDI before DeckLink. The list is compared whole,
    // so a repeated call would fail here too.
    EXPECT_EQ(outputs.calls, (QStringList{"ndi", "decklink"}));

    // For ProRes 422 LT the disk is the limit on show, so the two blocks swap places.
    step.codecButton(VideoCodecOption::proRes422LT).click();
    EXPECT_FALSE(step.encoderBlock().isVisibleTo(&step));
    EXPECT_TRUE(step.diskBlock().isVisibleTo(&step));

    dialog->move(1); // left: nothing more
    // Keeps the count instead of a fixed number, since entering the step and the clicks above have
    // already asked several times.
    const auto asked = encoder.askedFor.size();
    settings.setCodec(VideoCodecOption::h264);
    settings.editQuality([](RecordingQuality& q) { q.frameRate = RecordingQuality::FrameRateOption::fps60; });
    EXPECT_EQ(encoder.askedFor.size(), asked);
    // Still the single pair from the resolution change. The new frame rate would have added
    // another pair had the step been showing.
    EXPECT_EQ(outputs.calls.size(), 2);
}

TEST_F(OnboardingDialogTest, TheWheelChangesAPickerOnlyOnceItHasTheFocus)
{
    AppSettings& settings = fixture.state().settings();
    const auto dialog = makeDialog({QStringLiteral("kb"), QStringLiteral("--qc-onboarding"), QStringLiteral("1")});
    dialog->open();
    dialog->activateWindow();
    // A widget gets the keyboard focus only in an active window, so without this wait the focus
    // checks below would say nothing about the picker.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    test::StudioFixture::grab(*dialog, dialog->size());
    QComboBox& rate = dialog->formatStep().frameRatePicker();
    // Index and setting are both remembered, because the wheel could move the picker without
    // writing the setting, or the other way round.
    const int index = rate.currentIndex();
    const auto frameRate = settings.quality().frameRate;
    // The wheel event is aimed at the dialog, so the picker's centre has to be translated into the
    // dialog's coordinates.
    const QPoint over = rate.mapTo(dialog.get(), rate.rect().center());

    test::turnWheel(*dialog, over, -1);
    EXPECT_EQ(rate.currentIndex(), index);
    EXPECT_EQ(settings.quality().frameRate, frameRate);
    EXPECT_FALSE(rate.hasFocus());
    EXPECT_TRUE(outputs.calls.isEmpty());

    // The same turn at the same point follows, so the focus is the only thing that differs between
    // the two attempts.
    rate.setFocus(Qt::TabFocusReason);
    test::turnWheel(*dialog, over, -1);
    EXPECT_NE(rate.currentIndex(), index);
    EXPECT_NE(settings.quality().frameRate, frameRate);
}

TEST_F(OnboardingDialogTest, FormatRowsShowMeasuringResultsAndWarnings)
{
    AppSettings& settings = fixture.state().settings();
    // Set before the dialog exists, so the step opens with a codec whose encoder speed matters.
    // The result given below is for this same codec.
    settings.setCodec(VideoCodecOption::hevc);
    const auto dialog = makeDialog({QStringLiteral("kb"), QStringLiteral("--qc-onboarding"), QStringLiteral("1")});
    OnboardingFormatStep& step = dialog->formatStep();
    EXPECT_EQ(step.encoderRow().status().text(), QStringLiteral("Not measured"));
    EXPECT_FALSE(step.encoderEstimate().isVisibleTo(&step));
    // A running measurement locks the button and shows the spinner, so a second one cannot be
    // started from the row meanwhile.
    fixture.rig().encoder->setMeasuring(true);
    EXPECT_FALSE(step.encoderRow().button().isEnabled());
    EXPECT_TRUE(step.encoderRow().spinner().isVisibleTo(&step));
    fixture.rig().encoder->setMeasuring(false);
    fixture.rig().encoder->setMeasured(VideoCodecOption::hevc, 412.7);
    // 412.7 is shown as 412: the fraction is cut off, not rounded up to 413, so the row does not
    // promise more than was measured.
    EXPECT_EQ(step.encoderRow().status().text(), QStringLiteral("\u2248 412 fps in total at 1080p"));
    EXPECT_TRUE(step.encoderEstimate().isVisibleTo(&step));
    EXPECT_TRUE(step.encoderRow().button().isEnabled());
    // Counted relative to this point, because opening on the format step may already have asked
    // for a measurement.
    const auto before = fixture.rig().encoder->askedFor.size();
    step.encoderRow().button().click(); // "Measure" measures even with a value
    EXPECT_EQ(fixture.rig().encoder->askedFor.size(), before + 1);
}

TEST_F(OnboardingDialogTest, StorageFollowsThePathAsTyped)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const auto dialog = makeDialog({QStringLiteral("kb"), QStringLiteral("--qc-onboarding"), QStringLiteral("2")});
    OnboardingStorageStep& step = dialog->storageStep();
    const QString created = QStringLiteral("The folder is created on first recording.");

    step.folderField().clear();
    // Typed key by key, as a user would, so the setting follows through every partial path and
    // ends at the full one. The folder does not exist, hence the hint instead of a size.
    QTest::keyClicks(&step.folderField(), home.filePath(QStringLiteral("missing")));
    EXPECT_EQ(fixture.state().settings().storagePath(), home.filePath(QStringLiteral("missing")));
    EXPECT_EQ(step.freeSpace().text(), created);
    // Deleting a character in the middle writes the setting, which in turn updates the step.
    // Setting the field's text again at that point would throw the cursor to the end, so it must
    // stay at 3.
    step.folderField().setCursorPosition(3);
    QTest::keyClick(&step.folderField(), Qt::Key_Delete);
    EXPECT_EQ(step.folderField().cursorPosition(), 3);

    step.folderField().clear();
    QTest::keyClicks(&step.folderField(), home.path());
    EXPECT_TRUE(step.freeSpace().text().startsWith(QStringLiteral("Free space: "))) << step.freeSpace().text().toStdString();
    // Now the path changes in the settings, not in the field, and the label must follow. "~" has
    // to be resolved to the home folder, or it would count as a folder that does not exist.
    fixture.state().settings().setStoragePath(QStringLiteral("~"));
    EXPECT_TRUE(step.freeSpace().text().startsWith(QStringLiteral("Free space: ")));
    fixture.state().settings().setStoragePath(QStringLiteral("~/no such folder 7f3a"));
    EXPECT_EQ(step.freeSpace().text(), created);

    // Scripts the reply of the folder prompt before the click that asks for it. The chosen folder
    // must reach the setting and also be the last one the disk tester was asked to measure.
    fixture.prompts.script(std::optional<QString>(home.path()));
    step.chooseButton().click();
    EXPECT_EQ(fixture.state().settings().storagePath(), home.path());
    EXPECT_EQ(fixture.rig().disk->askedFor.back(), home.path());
}

TEST_F(OnboardingDialogTest, UpdateToggleWritesOnlyOnChange)
{
    {
        const auto dialog = makeDialog({QStringLiteral("kb"), QStringLiteral("--qc-onboarding"), QStringLiteral("5")});
        OnboardingDoneStep& step = dialog->doneStep();
        EXPECT_TRUE(step.updatesToggle().isChecked());
        EXPECT_TRUE(step.updatesToggle().isEnabled());
        EXPECT_FALSE(step.updatesCaption().isVisibleTo(&step));
        dialog->finishButton().click();
        // Finishing without touching the toggle must not write the value it merely displayed.
        EXPECT_TRUE(updater.writes.empty());
    }
    {
        const auto dialog = makeDialog({QStringLiteral("kb"), QStringLiteral("--qc-onboarding"), QStringLiteral("5")});
        OnboardingDoneStep& step = dialog->doneStep();
        step.updatesToggle().click();
        step.updatesToggle().click();
        // Each click writes at once, without waiting for Finish. The second is written as well,
        // although it returns to the starting value.
        EXPECT_EQ(updater.writes, (std::vector<bool>{false, true}));
        // The link carries only the word "guide". The address that is opened comes from the
        // program, which is why its path is checked and not the link text.
        emit step.guideLink().linkActivated(QStringLiteral("guide"));
        ASSERT_EQ(fixture.workspace.opened.size(), 1u);
        EXPECT_TRUE(fixture.workspace.opened.front().path().endsWith(QStringLiteral("/guide")));

        // No browser: the operator is told so, with the address to copy.
        fixture.workspace.succeeds = false;
        emit step.guideLink().linkActivated(QStringLiteral("guide"));
        ASSERT_EQ(fixture.prompts.openCount(), 1);
        EXPECT_EQ(fixture.prompts.questions().back().alert.message,
                  QStringLiteral("The web browser could not be opened"));
        // Picks the choice with index 1, the one that copies the address, and the clipboard is
        // then compared with the address opened last.
        ASSERT_TRUE(fixture.prompts.answer(1));
        EXPECT_EQ(fixture.clipboard.text(), fixture.workspace.opened.back().toDisplayString());
        fixture.workspace.succeeds = true;
    }
    // Without a feed there is nothing to switch on or off, so the toggle is disabled and a caption
    // says where updates come from.
    FakeUpdater noFeed{false, false};
    OnboardingDialog::Services services{fixture.state(), outputs, fixture.services(), noFeed};
    OnboardingDialog dialog(services, {QStringLiteral("kb"), QStringLiteral("--qc-onboarding"), QStringLiteral("5")});
    EXPECT_FALSE(dialog.doneStep().updatesToggle().isEnabled());
    EXPECT_TRUE(dialog.doneStep().updatesCaption().isVisibleTo(&dialog.doneStep()));
    EXPECT_EQ(dialog.doneStep().updatesCaption().text(), QStringLiteral("Updates come from your package manager."));
}

class OnboardingPresenterTest : public OnboardingDialogTest {
protected:
    // The presenter's constructor takes no updater, unlike the dialog's services, so the fake has
    // to be put in place application-wide before a presenter is made.
    void SetUp() override { AppUpdater::replaceForTesting(std::make_unique<FakeUpdater>(false, false)); }
    // Takes the fake out again, so that it does not reach later tests in the same process.
    void TearDown() override { AppUpdater::replaceForTesting(nullptr); }
    std::unique_ptr<OnboardingPresenter> makePresenter(QStringList arguments = {QStringLiteral("kb")})
    {
        return std::make_unique<OnboardingPresenter>(fixture.state(), outputs, fixture.services(), arguments, window);
    }
    // A fixture member, so it outlives the presenters and dialogs that the test bodies create over
    // it.
    QWidget window;
};

TEST_F(OnboardingPresenterTest, FollowsTheFlagAndStartsAtWelcomeEachTime)
{
    fixture.state().setShowOnboarding(true); // raised before the presenter exists
    const auto presenter = makePresenter({QStringLiteral("kb"), QStringLiteral("--qc-onboarding"), QStringLiteral("3")});
    ASSERT_NE(presenter->dialog(), nullptr);
    EXPECT_EQ(presenter->dialog()->step(), OnboardingStep::nle);
    EXPECT_EQ(presenter->dialog()->parentWidget(), &window);
    EXPECT_EQ(presenter->dialog()->windowModality(), Qt::WindowModal);
    presenter->dialog()->skipButton().click();
    // The dialog does not have to be gone when the click returns, so the test lets events run
    // until the presenter has dropped it.
    EXPECT_TRUE(test::waitUntil([&] { return presenter->dialog() == nullptr; }, std::chrono::seconds(30)));

    // Help's "Setup Assistant…": a new dialog, at the step the command line still names.
    fixture.state().setShowOnboarding(true);
    ASSERT_NE(presenter->dialog(), nullptr);
    EXPECT_EQ(presenter->dialog()->step(), OnboardingStep::nle);
    fixture.state().setShowOnboarding(false); // closed from outside
    EXPECT_TRUE(test::waitUntil([&] { return presenter->dialog() == nullptr; }, std::chrono::seconds(30)));
    EXPECT_TRUE(shownStored());

    const auto plain = makePresenter();
    fixture.state().setShowOnboarding(true);
    ASSERT_NE(plain->dialog(), nullptr);
    // Leaves at step 3 on purpose: reopening at welcome then shows that the presenter does not
    // remember where the last dialog stood.
    plain->dialog()->move(3);
    plain->dialog()->reject();
    EXPECT_TRUE(test::waitUntil([&] { return plain->dialog() == nullptr; }, std::chrono::seconds(30)));
    fixture.state().setShowOnboarding(true);
    ASSERT_NE(plain->dialog(), nullptr);
    EXPECT_EQ(plain->dialog()->step(), OnboardingStep::welcome);
}

TEST_F(OnboardingPresenterTest, OpensCentredOverTheWindowAlsoWhenRaisedBeforeTheWindowShows)
{
    // As at the first start: the flag is up before the main window has appeared.
    window.setGeometry(60, 40, 700, 560);
    fixture.state().setShowOnboarding(true);
    const auto presenter = makePresenter();
    ASSERT_NE(presenter->dialog(), nullptr);
    window.show();
    // The condition is never true, so this simply lets events run for 50 ms while the window
    // appears and the dialog is placed. The result is ignored for that reason.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    const QPoint off = presenter->dialog()->frameGeometry().center() - window.frameGeometry().center();
    // QRect::center() returns whole pixels: a span from 60 to 759 has its middle at 409.5 and
    // yields 409. Two well-centred frames can therefore differ by one pixel.
    EXPECT_LE(std::abs(off.x()), 1) << off.x();
    EXPECT_LE(std::abs(off.y()), 1) << off.y();
    presenter->dialog()->reject();
    EXPECT_TRUE(test::waitUntil([&] { return presenter->dialog() == nullptr; }, std::chrono::seconds(30)));
}

TEST(OnboardingRestartTest, AfterSkipTheNextStartDoesNotOpenIt)
{
    test::AppStateRig rig;
    rig.state->setUp();
    // A first start must raise the flag. Otherwise the final check would pass without the skip
    // having done anything.
    ASSERT_TRUE(rig.state->showOnboarding());
    OnboardingOutputs outputs;
    test::FakeUiPrompts prompts;
    test::FakeWorkspace workspace;
    test::FakeClipboard clipboard;
    FakeUpdater updater{false, false};
    {
        // The inner scope destroys the dialog before makeState() replaces the state it was built
        // on.
        OnboardingDialog dialog({*rig.state, outputs, {prompts, workspace, clipboard}, updater},
                                {QStringLiteral("kb")});
        dialog.open();
        dialog.skipButton().click();
    }
    // Stands for the next start: a new state over what the first one stored, which decides in
    // setUp() whether to raise the flag.
    rig.makeState();
    rig.state->setUp();
    EXPECT_FALSE(rig.state->showOnboarding());
}

} // namespace
} // namespace kb
