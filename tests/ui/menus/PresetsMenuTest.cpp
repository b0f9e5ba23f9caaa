// The Presets menu over a real studio and its presets folder: the menu's shapes, saving,
// updating, importing, exporting and deleting through scripted prompts, the alerts of the
// failures, and a preset saved during a call.

#include "Scenes.h"
#include "StudioFixture.h"

#include "app/presets/PresetManager.h"
#include "app/state/AppSettings.h"
#include "app/state/AppState.h"
#include "call/CallComposition.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "support/TestSupport.h"
#include "ui/menus/PresetsMenu.h"
#include "UserInput.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kb {
namespace {

using Prompt = test::FakeUiPrompts::Kind;

// Works the Presets menu from end to end: answers are scripted into the fake prompts, a menu item
// is triggered, and the outcome is read from the preset manager, the files in the presets folder
// and the last question asked. An answer has to be scripted before the trigger, because the
// results are checked straight after it without waiting. Expected menus are written as lines, with
// "---" for a separator and "[checkmark]" on the active preset. writeFile returns void because
// ASSERT_TRUE leaves the function it stands in; a failed open ends the helper, not the calling
// test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// One studio, one set of scripted prompts and one menu for each test. The helpers rebuild the menu
// before reading it, so a test sees the presets as they are at that moment.
class PresetsMenuTest : public testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so no test runs on a studio that
    // did not start.
    void SetUp() override { ASSERT_TRUE(fixture.start()); }
    void TearDown() override
    {
        // Some tests end while still recording, and a failed ASSERT can leave any of them early;
        // the recording is stopped here, before the fixture is destroyed.
        if (fixture.state().recorder().isRecording())
            EXPECT_TRUE(fixture.setRecording(false));
    }

    // The rebuild comes first because the actions are those of the last rebuild.
    QStringList shown()
    {
        presets.rebuild();
        return test::menuLines(presets.menu().actions());
    }
    // Matches the full text, ellipsis and curly quotes included. A missing item fails the test by
    // name and gives null.
    QAction* item(const QString& text)
    {
        presets.rebuild();
        for (QAction* action : presets.menu().actions())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << "no item " << text.toStdString();
        return nullptr;
    }
    PresetManager& manager() { return fixture.state().presetManager(); }
    // Reads the disk, not the manager, so a preset known only in memory does not count. A folder
    // that does not exist yet gives an empty list as well.
    QStringList presetFiles()
    {
        return QDir(fixture.rig().presetsFolder()).entryList({QStringLiteral("*.kestrelpreset")}, QDir::Files);
    }
    // Needs at least one question asked before it, as back() has no meaning on an empty list.
    const test::FakeUiPrompts::Question& lastQuestion() { return fixture.prompts.questions().back(); }
    // Saves the current set-up under `name` through the menu.
    void saveNew(const QString& name)
    {
        // The type of the scripted value follows the prompt: an optional text for names and paths,
        // an int for the button of an alert.
        fixture.prompts.script(std::optional<QString>(name));
        item(QStringLiteral("Save as New Preset\u2026"))->trigger();
    }

    // The order of these three matters: presets is built from the fixture's state and prompts and
    // from the bar, so it must come after them, and it is destroyed before them.
    test::StudioFixture fixture;
    QMenuBar bar;
    PresetsMenu presets{fixture.state(), fixture.prompts, bar};
};

TEST_F(PresetsMenuTest, ShapesForNoneOneAndSeveralPresets)
{
    // With no active preset there is nothing to update, export or delete, so only saving and
    // importing are offered.
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("Save as New Preset\u2026"), QStringLiteral("---"),
                                    QStringLiteral("Import Preset\u2026")}));
    saveNew(QStringLiteral("Morning & Co"));
    // Saving makes the new preset active, which brings its checkmark and the three entries that
    // carry its name.
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("Morning & Co [checkmark]"), QStringLiteral("---"),
                                    QStringLiteral("Save as New Preset\u2026"),
                                    QStringLiteral("Update \u201cMorning & Co\u201d"), QStringLiteral("---"),
                                    QStringLiteral("Import Preset\u2026"),
                                    QStringLiteral("Export \u201cMorning & Co\u201d\u2026"),
                                    QStringLiteral("Delete \u201cMorning & Co\u201d\u2026")}));
    saveNew(QStringLiteral("Afternoon"));
    const QStringList lines = shown();
    ASSERT_GE(lines.size(), 3);
    // Saved second yet listed first, and the checkmark has moved to it from "Morning & Co".
    EXPECT_EQ(lines[0], QStringLiteral("Afternoon [checkmark]"));
    EXPECT_EQ(lines[1], QStringLiteral("Morning & Co"));
    EXPECT_EQ(lines[2], QStringLiteral("---"));
}

TEST_F(PresetsMenuTest, SavingOffersTheSessionNameAndABlankNameSavesNothing)
{
    fixture.state().settings().setSessionName(QStringLiteral("Weekly Show"));
    // Only spaces and a line break: accepted by the operator, but blank once trimmed.
    saveNew(QStringLiteral("   \n "));
    // Guards lastQuestion() below, which needs a question to return.
    ASSERT_FALSE(fixture.prompts.questions().empty());
    EXPECT_EQ(lastQuestion().kind, Prompt::text);
    EXPECT_EQ(lastQuestion().text.initialText, QStringLiteral("Weekly Show"));
    EXPECT_EQ(lastQuestion().text.acceptButton, QStringLiteral("Save"));
    EXPECT_EQ(lastQuestion().text.placeholder, QStringLiteral("Preset name (e.g. the show)"));
    EXPECT_TRUE(presetFiles().isEmpty());
    EXPECT_TRUE(manager().presets().empty());

    // Cancelled: nothing either.
    fixture.prompts.script(std::optional<QString>());
    item(QStringLiteral("Save as New Preset\u2026"))->trigger();
    EXPECT_TRUE(presetFiles().isEmpty());

    saveNew(QStringLiteral("  Weekly Show  "));
    ASSERT_EQ(manager().presets().size(), 1u);
    // The spaces around the name are gone, while the one inside it stays.
    EXPECT_EQ(manager().presets()[0].name, QStringLiteral("Weekly Show"));
    EXPECT_EQ(manager().activePresetID(), manager().presets()[0].id);
    EXPECT_EQ(presetFiles(), QStringList{manager().presets()[0].fileName()});
}

TEST_F(PresetsMenuTest, ImportTwiceGivesTwoPresetsAndANonPresetGivesAnAlert)
{
    saveNew(QStringLiteral("Original"));
    // The copy lies outside the presets folder, so it becomes a preset only by being imported.
    const QString source = fixture.rig().dir.filePath(QStringLiteral("shared.kestrelpreset"));
    ASSERT_TRUE(QFile::copy(fixture.rig().presetsFolder() + QLatin1Char('/') + presetFiles().front(), source));
    // Kept as a value to show that importing does not switch the active preset.
    const auto activeBefore = manager().activePresetID();
    for (int i = 0; i < 2; ++i) {
        fixture.prompts.script(std::optional<QString>(source));
        item(QStringLiteral("Import Preset\u2026"))->trigger();
        EXPECT_EQ(lastQuestion().kind, Prompt::openFile);
        EXPECT_EQ(lastQuestion().file.nameFilters, QStringList{QStringLiteral("Kestrelbloom preset (*.kestrelpreset)")});
    }
    // The original and two imports. All three come from the same content, so each import must get
    // a file and an entry of its own instead of replacing an earlier one.
    EXPECT_EQ(presetFiles().size(), 3);
    EXPECT_EQ(manager().presets().size(), 3u);
    EXPECT_EQ(manager().activePresetID(), activeBefore);

    const QString bogus = fixture.rig().dir.filePath(QStringLiteral("notes.kestrelpreset"));
    QFile file(bogus);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // JSON cut short: the closing brace is missing.
    file.write("{\"name\": \"half a preset\"");
    // Closing writes out the buffered bytes before the import reads the file.
    file.close();
    fixture.prompts.script(std::optional<QString>(bogus));
    item(QStringLiteral("Import Preset\u2026"))->trigger();
    EXPECT_EQ(presetFiles().size(), 3);
    // A successful import would leave the file chooser as the last question; an alert after it
    // means the import failed.
    ASSERT_EQ(lastQuestion().kind, Prompt::alert);
    EXPECT_EQ(lastQuestion().alert.message, QStringLiteral("Couldn\u2019t import the preset"));
    EXPECT_TRUE(lastQuestion().alert.informativeText.contains(QStringLiteral("notes.kestrelpreset")));
    EXPECT_TRUE(lastQuestion().alert.informativeText.contains(QStringLiteral("not a Kestrelbloom preset")));
}

// Presets come from other people. What a file in the presets folder holds or is must
// not stop the studio: the folder is first read when the menu opens, perhaps while
// recording.
TEST_F(PresetsMenuTest, CraftedFilesInThePresetsFolderAreSkippedWhileRecording)
{
    const QDir folder(fixture.rig().presetsFolder());
    // The folder may not exist before the first save, and the files below are written past the
    // manager.
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    ShowPreset good;
    good.id = QUuid::createUuid();
    good.name = QStringLiteral("Good");
    good.codec = QStringLiteral("H.264");
    good.transitionStyle = QStringLiteral("Cut");
    good.storagePath = QStringLiteral("~/Videos");
    writeFile(folder.filePath(good.fileName()), good.encode());
    // The crash seen in the studio: a list nested a million deep where the tracks belong.
    QByteArray deep = good.encode();
    // Relies on encode() writing an empty track list in exactly this form. The brackets are
    // balanced, a million each way, so the depth is the only thing unusual about the JSON.
    deep.replace("\"audioTracks\": []", "\"audioTracks\": " + QByteArray(1'000'000, '[') + QByteArray(1'000'000, ']'));
    writeFile(folder.filePath(QStringLiteral("deep.kestrelpreset")), deep);
    // Opening a pipe for reading normally blocks until someone writes to it, and here nobody does:
    // a reader that did not check the file type first would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("pipe.kestrelpreset"))).constData(), 0600), 0);
    QFile huge(folder.filePath(QStringLiteral("huge.kestrelpreset")));
    // One byte over the limit, the smallest size that must be refused; resize() gets there without
    // writing any content.
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(PresetManager::kMaxFileBytes + 1));
    huge.close();

    // Recording starts before the first shown(), so the folder is read for the first time while
    // the recorder runs.
    ASSERT_TRUE(fixture.setRecording(true));
    EXPECT_TRUE(shown().front().startsWith(QStringLiteral("Good"))) << shown().join(u'|').toStdString();
    // Four files in the folder, and only the good one becomes a preset.
    ASSERT_EQ(manager().presets().size(), 1u);
    EXPECT_TRUE(fixture.state().recorder().isRecording());
    EXPECT_FALSE(fixture.state().recorder().lastError());
}

TEST_F(PresetsMenuTest, ImportingAPipeAFolderOrAnOversizedFileAlertsAtOnce)
{
    const QDir dir(fixture.rig().dir.path());
    const QString pipe = dir.filePath(QStringLiteral("pipe.kestrelpreset"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.kestrelpreset"));
    ASSERT_TRUE(dir.mkpath(folder));
    const QString huge = dir.filePath(QStringLiteral("huge.kestrelpreset"));
    QFile file(huge);
    // One byte above what the manager accepts.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(PresetManager::kMaxFileBytes + 1));
    file.close();

    // Each path with a part of the reason the operator must read; "Is a directory" is the system's
    // own error text.
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {pipe, QStringLiteral("not a regular file")},
        {folder, QStringLiteral("Is a directory")},
        {huge, QStringLiteral("larger than")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        fixture.prompts.script(std::optional<QString>(c.path));
        item(QStringLiteral("Import Preset\u2026"))->trigger();
        // Asserted before the alert's fields are read: if the import had raised no alert, the last
        // question would still be the file chooser.
        ASSERT_EQ(lastQuestion().kind, Prompt::alert);
        EXPECT_EQ(lastQuestion().alert.message, QStringLiteral("Couldn\u2019t import the preset"));
        EXPECT_TRUE(lastQuestion().alert.informativeText.contains(QFileInfo(c.path).fileName()));
        EXPECT_TRUE(lastQuestion().alert.informativeText.contains(c.reason)) << lastQuestion().alert.informativeText.toStdString();
    }
    // A refused import leaves nothing behind in the presets folder.
    EXPECT_TRUE(presetFiles().isEmpty());
}

TEST_F(PresetsMenuTest, ExportWritesTheCurrentSetUpAlsoWhileRecording)
{
    fixture.state().settings().setSessionName(QStringLiteral("Before"));
    saveNew(QStringLiteral("Night/Late"));
    // Changed after saving, so the export shows whether it takes the stored preset ("Before") or
    // the set-up as it is now ("After").
    fixture.state().settings().setSessionName(QStringLiteral("After"));
    ASSERT_TRUE(fixture.setRecording(true));

    presets.rebuild();
    for (QAction* action : presets.menu().actions()) {
        // While recording, Export is the only entry left enabled; saving, updating, importing,
        // deleting and choosing a preset are all off.
        if (!action->isSeparator())
            EXPECT_EQ(action->isEnabled(), action->text().startsWith(QStringLiteral("Export"))) << action->text().toStdString();
    }
    // Chosen without an extension; the export adds .kestrelpreset itself, as the file opened below
    // shows.
    const QString target = fixture.rig().dir.filePath(QStringLiteral("exported"));
    fixture.prompts.script(std::optional<QString>(target));
    item(QStringLiteral("Export \u201cNight/Late\u201d\u2026"))->trigger();
    ASSERT_EQ(lastQuestion().kind, Prompt::saveFile);
    // A slash would split the file name into a folder and a file, so the suggestion has "-" in its
    // place. The name inside the preset keeps the slash.
    EXPECT_EQ(lastQuestion().file.suggestedName, QStringLiteral("Night-Late.kestrelpreset"));

    QFile written(target + QStringLiteral(".kestrelpreset"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const auto preset = ShowPreset::decode(written.readAll());
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->sessionName, QStringLiteral("After"));
    EXPECT_EQ(preset->name, QStringLiteral("Night/Late"));

    // A place that cannot be written: the operator is told, not left believing it worked.
    fixture.prompts.script(std::optional<QString>(fixture.rig().dir.filePath(QStringLiteral("missing/dir/x.kestrelpreset"))));
    item(QStringLiteral("Export \u201cNight/Late\u201d\u2026"))->trigger();
    ASSERT_EQ(lastQuestion().kind, Prompt::alert);
    EXPECT_EQ(lastQuestion().alert.message, QStringLiteral("Couldn\u2019t export \u201cNight/Late\u201d"));
    // The reason comes from the failure itself, so the test asks only that there is one.
    EXPECT_FALSE(lastQuestion().alert.informativeText.isEmpty());
}

TEST_F(PresetsMenuTest, UpdateAndDeleteTouchOnlyTheActivePreset)
{
    fixture.state().settings().setSessionName(QStringLiteral("First"));
    saveNew(QStringLiteral("Show"));
    fixture.state().settings().setSessionName(QStringLiteral("Second"));
    // No answer is scripted: updating overwrites the active preset without asking.
    item(QStringLiteral("Update \u201cShow\u201d"))->trigger();
    // Still one preset, so the update replaced it and did not add a second.
    ASSERT_EQ(manager().presets().size(), 1u);
    EXPECT_EQ(manager().presets()[0].sessionName, QStringLiteral("Second"));

    // Cancel first (the default button), then Delete.
    fixture.prompts.script(0);
    item(QStringLiteral("Delete \u201cShow\u201d\u2026"))->trigger();
    EXPECT_EQ(lastQuestion().alert.buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Delete")}));
    EXPECT_EQ(lastQuestion().alert.message, QStringLiteral("Delete preset?"));
    EXPECT_EQ(presetFiles().size(), 1);
    fixture.prompts.script(1);
    item(QStringLiteral("Delete \u201cShow\u201d\u2026"))->trigger();
    EXPECT_TRUE(presetFiles().isEmpty());
    EXPECT_FALSE(manager().activePresetID());
    // Deleting removes the stored preset only; the settings in use stay as they were.
    EXPECT_EQ(fixture.state().settings().sessionName(), QStringLiteral("Second"));
}

TEST_F(PresetsMenuTest, ChoosingAPresetAppliesIt)
{
    fixture.state().settings().setSessionName(QStringLiteral("Alpha"));
    saveNew(QStringLiteral("A"));
    // After the second save the session is "Beta" and B is active, so both expectations below can
    // hold only if choosing A really applied it.
    fixture.state().settings().setSessionName(QStringLiteral("Beta"));
    saveNew(QStringLiteral("B"));
    item(QStringLiteral("A"))->trigger();
    EXPECT_EQ(fixture.state().settings().sessionName(), QStringLiteral("Alpha"));
    EXPECT_EQ(manager().activePreset()->name, QStringLiteral("A"));
}

// The studio starts with its demonstration patterns (demo sources at their default); a
// preset that names no manual source, in either form, takes every one away and none
// comes back in their place.
TEST_F(PresetsMenuTest, APresetWithoutManualSourcesLeavesNoDemoPattern)
{
    // capture() only builds a preset from the current set-up; nothing is stored until write().
    ShowPreset empty = manager().capture(QStringLiteral("Empty list"), QUuid::createUuid());
    // The two forms differ: here the list is present but empty, while in the older preset it is
    // absent altogether.
    empty.manualSources = std::vector<ManualSourceRef>{};
    ShowPreset older = manager().capture(QStringLiteral("Oldest form"), QUuid::createUuid());
    older.manualSources.reset();
    ASSERT_TRUE(manager().write(empty));
    ASSERT_TRUE(manager().write(older));
    // The files were written directly, so the manager has to read the folder again before the menu
    // can list them.
    manager().reload();
    for (const QString name : {QStringLiteral("Empty list"), QStringLiteral("Oldest form")}) {
        // Puts two sources back in each round; without this the second preset would find nothing
        // to take away.
        ASSERT_TRUE(fixture.useSources(2)) << name.toStdString();
        QAction* choice = item(name);
        ASSERT_TRUE(choice);
        choice->trigger();
        EXPECT_TRUE(fixture.state().sources().empty()) << name.toStdString();
        EXPECT_FALSE(fixture.state().programSourceID()) << name.toStdString();
    }
}

// Saved during a call with the fake call's guest in the studio: the preset holds the
// guest's mixer track among the tracks, and not the guest's picture among the sources.
TEST(PresetsMenuCallTest, APresetSavedDuringACallHoldsTheGuestsTrack)
{
    // The variable has to be set while the fixture is being built. It is cleared right after, so
    // later tests in the same process do not get a fake call.
    qputenv(CallComposition::kFakeVariable, "1");
    test::StudioFixture fixture;
    qunsetenv(CallComposition::kFakeVariable);
    ASSERT_TRUE(fixture.start());
    QMenuBar bar;
    PresetsMenu presets{fixture.state(), fixture.prompts, bar};
    AppState& state = fixture.state();
    state.startCall();
    // Recognises the guest by the prefix of the track's device UID and gives null until the
    // guest's audio has arrived.
    const auto guestTrack = [&state]() -> const AudioTrack* {
        for (const auto& track : state.audioEngine().tracks())
            if (track->input() && track->input()->deviceUID.startsWith(QLatin1String("call:guest:")))
                return track.get();
        return nullptr;
    };
    ASSERT_TRUE(test::waitUntil([&] { return guestTrack() != nullptr; }, std::chrono::seconds(30)));
    // The guest's picture must be among the sources before saving; otherwise its absence from the
    // preset would prove nothing.
    ASSERT_TRUE(std::any_of(state.sources().begin(), state.sources().end(), [](const auto& source) {
        return source->source()->kind() == VideoSourceKind::call;
    }));

    fixture.prompts.script(std::optional<QString>(QStringLiteral("With guest")));
    presets.rebuild();
    QAction* save = test::menuEntry(presets.menu(), QStringLiteral("Save as New Preset\u2026"));
    ASSERT_TRUE(save);
    save->trigger();
    ASSERT_TRUE(state.presetManager().activePreset());
    // A copy, so the checks below do not depend on the manager's own list.
    const ShowPreset saved = *state.presetManager().activePreset();
    EXPECT_EQ(saved.name, QStringLiteral("With guest"));
    // Every mixer track is saved, the guest's included.
    ASSERT_EQ(saved.audioTracks.size(), state.audioEngine().tracks().size());
    // Found by device UID, not by position or name, so that the name can be checked on its own.
    const auto kept = std::find_if(saved.audioTracks.begin(), saved.audioTracks.end(), [&](const auto& track) {
        return track.input && track.input->deviceUID == guestTrack()->input()->deviceUID;
    });
    ASSERT_NE(kept, saved.audioTracks.end());
    EXPECT_EQ(kept->name, QStringLiteral("Test Guest"));
    // The demonstration patterns, and no entry for the guest's picture.
    ASSERT_TRUE(saved.manualSources);
    // Two entries for the two patterns; the guest's picture would have made a third.
    EXPECT_EQ(saved.manualSources->size(), 2u);
    // The call is ended while the menu and the studio still exist.
    EXPECT_TRUE(fixture.endCall());
}

} // namespace
} // namespace kb
