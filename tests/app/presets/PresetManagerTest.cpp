/*
 * Exercises show presets against a real application state and a temporary folder: capturing the
 * current set-up, writing it to a file, listing the folder, applying, importing, exporting and
 * deleting. Writing a preset does not by itself show it in the list, so the tests call reload()
 * before reading presets(). The active preset is remembered by id in the defaults, apart from the
 * files. Applying is lenient field by field, keeping the current value where the preset's is
 * unusable, but is refused as a whole during a recording.
 */
#include "AppStateTestSupport.h"

#include "app/presets/PresetManager.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "capture/audio/SoundboardEngine.h"
#include "capture/video/CameraSource.h"
#include "capture/video/ImageStillSource.h"
#include "capture/video/TestPatternSource.h"
#include "capture/video/ndi/NDISource.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace kb {
namespace {

using test::AppStateRig;
using test::AppStateRigOptions;
using Kind = ManualSourceRef::Kind;

// Handed to the rig as a connected camera by the test that needs one. Presets refer to it by the
// first field, the unique id.
const CaptureDeviceInfo kPresetCamera{QStringLiteral("usb-cam-1"), QStringLiteral("Studio Cam"),
                                      QStringLiteral("/dev/video9")};

void writeFile(const QString& path, const QByteArray& bytes)
{
    // The presets folder may not exist yet, so the path is made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A fatal assertion in a helper leaves only the helper: the test is marked as failed but
    // carries on without the file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, the same as an empty file, so a missing file
    // shows up in the comparison or decoding that follows.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Captures the state's present settings under a fresh id. Nothing is written or made active, so a
// test can change single fields of an otherwise complete preset.
ShowPreset namedPreset(PresetManager& manager, const QString& name)
{
    return manager.capture(name, QUuid::createUuid());
}

// What a source list holds, as kinds in order ("pattern 1", "camera usb-cam-1", "ndi X",
// "still").
QStringList kinds(const AppState& state)
{
    // Each source is recognised by its concrete class. One of another class adds nothing, so the
    // list can be shorter than sources().
    QStringList list;
    for (const auto& managed : state.sources()) {
        const VideoSource* source = managed->source().get();
        if (const auto* pattern = dynamic_cast<const TestPatternSource*>(source))
            list << QStringLiteral("pattern %1").arg(pattern->sourceNumber());
        else if (const auto* camera = dynamic_cast<const CameraSource*>(source))
            list << QStringLiteral("camera ") + camera->deviceInfo().uniqueID;
        else if (const auto* ndi = dynamic_cast<const NDISource*>(source))
            list << QStringLiteral("ndi ") + ndi->sourceName();
        else if (dynamic_cast<const ImageStillSource*>(source))
            list << QStringLiteral("still");
    }
    return list;
}

QString stillImage(const AppStateRig& rig)
{
    // Placed in the rig's own folder, outside the presets folder, so it does not disturb the
    // listings.
    const QString path = rig.dir.filePath(QStringLiteral("still.png"));
    QImage image(32, 18, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.save(path);
    return path;
}

// The names are compared without case, which makes "Alpha" and "alpha" equal, and ties keep the
// order in which the folder lists the files.
TEST(PresetManagerTest, ListsByNameKeepingTheFolderOrderOfEqualNames)
{
    AppStateRig rig;
    PresetManager& manager = rig.state->presetManager();
    EXPECT_TRUE(manager.presets().empty()); // no folder yet
    for (const char* name : {"beta", "Alpha", "alpha"})
        ASSERT_TRUE(manager.write(namedPreset(manager, QString::fromLatin1(name))));
    manager.reload();

    // The folder's own listing order decides between "Alpha" and "alpha".
    QStringList folderOrder;
    // The files are named by random ids, so their order cannot be written into the test. It is
    // read from the folder unsorted, and "beta" is filtered out because it sorts last in any case.
    for (const QString& entry : QDir(rig.presetsFolder()).entryList(QDir::Files, QDir::Unsorted)) {
        const auto preset = ShowPreset::decode(readFile(QDir(rig.presetsFolder()).filePath(entry)));
        if (preset && preset->name.compare(QLatin1String("alpha"), Qt::CaseInsensitive) == 0)
            folderOrder << preset->name;
    }
    QStringList listed;
    for (const auto& preset : manager.presets())
        listed << preset.name;
    EXPECT_EQ(listed, folderOrder + QStringList{QStringLiteral("beta")});
}

// Puts five files in the folder, of which two must be listed. A bad file costs only itself, and
// the log has to name it.
TEST(PresetManagerTest, UnreadableFilesAreSkippedWithALogLine)
{
    AppStateRig rig;
    PresetManager& manager = rig.state->presetManager();
    const ShowPreset good = namedPreset(manager, QStringLiteral("Good"));
    ASSERT_TRUE(manager.write(good));
    const QDir folder(rig.presetsFolder());
    // The bytes are those of the good preset, id included. Under the upper-case suffix it must not
    // add a second entry, which the count of two below confirms.
    writeFile(folder.filePath(QStringLiteral("UPPER.KESTRELPRESET")), good.encode());
    writeFile(folder.filePath(QStringLiteral("broken.kestrelpreset")), "{\"id\": ");
    ShowPreset withPattern = good;
    withPattern.id = QUuid::createUuid();
    withPattern.manualSources = std::vector<ManualSourceRef>{{Kind::testPattern, QString()}};
    // The unknown kind is put in by editing the encoded text, which leaves a file that is valid
    // JSON and complete except for that one word.
    QByteArray deckLinkKind = withPattern.encode();
    deckLinkKind.replace("\"kind\": \"testPattern\"", "\"kind\": \"deckLink\"");
    // Guards the edit: if the encoder spaced its output differently, nothing would be replaced and
    // the file would hold an ordinary, readable preset.
    ASSERT_NE(deckLinkKind, withPattern.encode());
    writeFile(folder.filePath(QStringLiteral("card.kestrelpreset")), deckLinkKind);
    // The oldest form: without "manualSources" and "soundboard".
    ShowPreset older = good;
    older.id = QUuid::createUuid();
    older.name = QStringLiteral("Older");
    // Resetting the optional parts leaves them out of the file. That differs from an empty list,
    // which says that no manual sources are wanted.
    older.manualSources.reset();
    older.soundboard.reset();
    writeFile(folder.filePath(older.fileName()), older.encode());

    test::LogLines log;
    manager.reload();
    ASSERT_EQ(manager.presets().size(), 2u);
    EXPECT_EQ(manager.presets()[0].id, good.id);
    // Compares the whole preset, so the parts missing from the file must also be missing after
    // loading, not filled in with empty ones.
    EXPECT_EQ(manager.presets()[1], older);
    EXPECT_TRUE(log.contains(QStringLiteral("broken.kestrelpreset")));
    EXPECT_TRUE(log.contains(QStringLiteral("card.kestrelpreset")));
    // The log names the unknown kind as well as the file, so a user can see why the preset is
    // absent.
    EXPECT_TRUE(log.contains(QStringLiteral("deckLink")));
}

// The preset differs from the state in its session name and its sources, so any part that slipped
// through during the recording would show.
TEST(PresetManagerTest, ApplyingWhileRecordingChangesNothing)
{
    AppStateRig rig;
    AppState& state = *rig.state;
    state.addTestPatternSource(64, 36, 10);
    PresetManager& manager = state.presetManager();
    ShowPreset preset = namedPreset(manager, QStringLiteral("Other"));
    preset.sessionName = QStringLiteral("Changed");
    // An empty list asks for the test pattern to be removed; without a list the source check would
    // prove less.
    preset.manualSources = std::vector<ManualSourceRef>{};
    // Starts with no active preset, so that a refused apply() which still marked the preset as
    // active would be noticed.
    manager.setActive(std::nullopt);

    ASSERT_TRUE(rig.startRecording());
    const QStringList before = kinds(state);
    manager.apply(preset);
    EXPECT_NE(state.settings().sessionName(), QStringLiteral("Changed"));
    EXPECT_EQ(kinds(state), before);
    EXPECT_FALSE(manager.activePresetID());
    // The source part is also called directly, since it has to refuse by itself and not rely on
    // the check in apply().
    state.applySourcePreset({}, {});
    EXPECT_EQ(kinds(state), before);
    rig.stopRecording();
}

TEST(PresetManagerTest, UnknownCodecOrStyleKeepsTheCurrentOne)
{
    AppStateRig rig;
    AppSettings& settings = rig.state->settings();
    // Codec and style are set explicitly, so the later checks compare with known values and do not
    // depend on the defaults.
    settings.setCodec(VideoCodecOption::proRes422LT);
    settings.setTransitionStyle(AppSettings::TransitionStyle::dissolve);
    PresetManager& manager = rig.state->presetManager();
    ShowPreset preset = namedPreset(manager, QStringLiteral("Foreign"));
    // Two names the settings do not know, beside valid values for the other fields. The unknown
    // ones are passed over one by one, and the preset still becomes active.
    preset.codec = QStringLiteral("AV1");
    preset.transitionStyle = QStringLiteral("Wipe");
    preset.sessionName = QStringLiteral("Applied anyway");
    preset.fadeDuration = 1.25;
    preset.storagePath = QStringLiteral("~/Presets-Recordings");

    manager.apply(preset);
    EXPECT_EQ(settings.codec(), VideoCodecOption::proRes422LT);
    EXPECT_EQ(settings.transitionStyle(), AppSettings::TransitionStyle::dissolve);
    EXPECT_EQ(settings.sessionName(), QStringLiteral("Applied anyway"));
    EXPECT_EQ(settings.fadeDuration(), 1.25);
    EXPECT_EQ(manager.activePresetID(), preset.id);
    // The id is stored as text at once, which is what lets a later start find the active preset
    // again.
    EXPECT_EQ(rig.defaults.string(QStringLiteral("activeShowPreset")),
              QString::fromStdString(uuidText(preset.id)));
    ASSERT_FALSE(rig.disk->askedFor.isEmpty());

    // Numbers from a file are held where the settings hold loaded ones.
    preset.fadeDuration = -1;
    preset.sourceTileMinWidth = 1e300;
    manager.apply(preset);
    EXPECT_EQ(settings.fadeDuration(), 1.25);
    EXPECT_EQ(settings.sourceTileMinWidth(), AppSettings::kMaxSourceTileMinWidth);
    // The leading "~" must have been replaced by the home folder before the disk is asked about
    // the path.
    EXPECT_EQ(rig.disk->askedFor.last(), QDir::homePath() + QStringLiteral("/Presets-Recordings"));
}

// A preset's recordings folder passes the checks of the Recording settings, and its
// session name the length the settings load: one that does not keeps the current value
// (a relative folder would put the next recording wherever the program was started); the
// rest of the preset still applies.
TEST(PresetManagerTest, AnUnusableFolderOrSessionNameKeepsTheCurrentOne)
{
    AppStateRig rig;
    AppSettings& settings = rig.state->settings();
    // Read before any preset is applied; each case has to leave exactly these values in place.
    const QString folder = settings.storagePath();
    const QString session = settings.sessionName();
    PresetManager& manager = rig.state->presetManager();
    const struct {
        QString storagePath;
        QString sessionName;
    } cases[] = {
        {QStringLiteral("Recordings"), session},
        {QStringLiteral("~other/Recordings"), session},
        {QString(), session},
        {QStringLiteral("/") + QString(AppSettings::kMaxStoragePathLength, QLatin1Char('a')), session},
        {folder, QString(AppSettings::kMaxSessionNameLength + 1, QLatin1Char('S'))},
    };
    for (const auto& c : cases) {
        // Shortened because the over-long path would otherwise fill the failure message.
        SCOPED_TRACE(c.storagePath.left(40).toStdString());
        ShowPreset preset = namedPreset(manager, QStringLiteral("Shared"));
        preset.storagePath = c.storagePath;
        preset.sessionName = c.sessionName;
        preset.fadeDuration = 0.75;
        // Put back to 0.5 in every round; otherwise the 0.75 left by the round before would
        // satisfy the check even if this apply() did nothing.
        settings.setFadeDuration(0.5);
        manager.apply(preset);
        EXPECT_EQ(settings.storagePath(), folder);
        EXPECT_EQ(settings.sessionName(), session);
        EXPECT_EQ(settings.fadeDuration(), 0.75) << "the rest applies";
        EXPECT_EQ(manager.activePresetID(), preset.id);
    }
}

// Works out what to keep, remove and add. Sources already present and still wanted are kept in
// their places, unwanted ones go, missing ones are added at the end, and stills are left alone
// because these presets do not mention them.
TEST(PresetManagerTest, SourcePartKeepsTheFirstPatternsAndStills)
{
    AppStateRigOptions options;
    options.cameras = {kPresetCamera};
    AppStateRig rig(options);
    AppState& state = *rig.state;
    // These take the pattern numbers 1 to 3, which the later expectations build on.
    for (int i = 0; i < 3; ++i)
        state.addTestPatternSource(64, 36, 10);
    ASSERT_TRUE(test::addImageSource(state, stillImage(rig)));
    state.addCameraSource(kPresetCamera);
    state.addNDISource(QStringLiteral("HOST (Cam)"));
    ASSERT_EQ(state.sources().size(), 6u);

    const ManualSourceRef pattern{Kind::testPattern, QString()};
    // Two patterns are wanted and three exist, so the first two stay and number 3 goes, along with
    // the camera, which is not listed. The NDI source is already there and stays behind the still,
    // although the preset names it between the patterns.
    state.applySourcePreset({}, {pattern, {Kind::ndi, QStringLiteral("HOST (Cam)")}, pattern});
    EXPECT_EQ(kinds(state), (QStringList{QStringLiteral("pattern 1"), QStringLiteral("pattern 2"),
                                         QStringLiteral("still"), QStringLiteral("ndi HOST (Cam)")}));

    state.applySourcePreset({}, {});
    // An empty preset removes everything except the still.
    EXPECT_EQ(kinds(state), QStringList{QStringLiteral("still")});

    // Wanted but missing: added in the preset's order; an unconnected camera is skipped.
    state.applySourcePreset({}, {{Kind::camera, QStringLiteral("usb-cam-gone")},
                                 {Kind::camera, kPresetCamera.uniqueID},
                                 pattern,
                                 {Kind::ndi, QStringLiteral("Remote")},
                                 pattern});
    // The new patterns are 4 and 5: numbers go on from the highest given out, even though 1 to 3
    // have been removed. The camera that is not connected leaves no gap or placeholder.
    EXPECT_EQ(kinds(state), (QStringList{QStringLiteral("still"), QStringLiteral("camera usb-cam-1"),
                                         QStringLiteral("pattern 4"), QStringLiteral("ndi Remote"),
                                         QStringLiteral("pattern 5")}));
    // Index 2 is "pattern 4" in the list above, after the still and the camera.
    const auto* added = dynamic_cast<const TestPatternSource*>(state.sources()[2]->source().get());
    ASSERT_TRUE(added);
    // A preset stores no size or rate for a pattern, so an added one gets 1280x720 at 25 and not
    // the 64x36 at 10 of the patterns removed earlier.
    EXPECT_EQ(added->width(), 1280);
    EXPECT_EQ(added->height(), 720);
    EXPECT_EQ(added->nominalFPS(), 25);
}

// Takes one preset through its life as a file. The steps build on each other: the exported file is
// the one imported, and the count of two after the import is what the rejected file is checked
// against.
TEST(PresetManagerTest, ImportDeleteAndExport)
{
    AppStateRig rig;
    AppState& state = *rig.state;
    PresetManager& manager = state.presetManager();
    ShowPreset stored = namedPreset(manager, QStringLiteral("Evening"));
    ASSERT_TRUE(manager.write(stored));
    manager.reload();
    manager.setActive(stored.id);

    // Export: the current set-up under the active id and name; the stored file stays.
    const QByteArray storedBytes = readFile(QDir(rig.presetsFolder()).filePath(stored.fileName()));
    // Changed after the preset was written, so that the export can be told from a copy of the
    // stored file.
    state.settings().setSessionName(QStringLiteral("Changed since"));
    const QString exported = rig.dir.filePath(QStringLiteral("exported.kestrelpreset"));
    manager.exportActive(exported);
    const auto exportedPreset = ShowPreset::decode(readFile(exported));
    ASSERT_TRUE(exportedPreset);
    EXPECT_EQ(exportedPreset->id, stored.id);
    EXPECT_EQ(exportedPreset->name, QStringLiteral("Evening"));
    EXPECT_EQ(exportedPreset->sessionName, QStringLiteral("Changed since"));
    // Compared byte by byte: exporting must not save the changed session name into the preset's
    // own file.
    EXPECT_EQ(readFile(QDir(rig.presetsFolder()).filePath(stored.fileName())), storedBytes);

    // Import: a second preset of that name under a new id; the active one stays.
    const auto imported = manager.importFile(exported);
    ASSERT_TRUE(imported);
    // The exported file carries the id of the stored preset. Keeping it would make the import
    // collide with the original, so a new id is given and also names the new file.
    EXPECT_NE(*imported, stored.id);
    ASSERT_EQ(manager.presets().size(), 2u);
    EXPECT_EQ(manager.presets()[0].name, manager.presets()[1].name);
    EXPECT_TRUE(QFile::exists(QDir(rig.presetsFolder()).filePath(
        QString::fromStdString(uuidText(*imported)) + QStringLiteral(".kestrelpreset"))));
    EXPECT_EQ(manager.activePresetID(), stored.id);
    test::LogLines log;
    // The id is not a UUID, and files are named by their id. The import has to fail, log the file
    // and leave the folder with its two presets.
    writeFile(rig.dir.filePath(QStringLiteral("hostile.kestrelpreset")), "{\"id\": \"../../escape\"}");
    EXPECT_FALSE(manager.importFile(rig.dir.filePath(QStringLiteral("hostile.kestrelpreset"))));
    EXPECT_TRUE(log.contains(QStringLiteral("hostile.kestrelpreset")));
    EXPECT_EQ(QDir(rig.presetsFolder()).entryList(QDir::Files).size(), 2);

    // The active file removed from outside: the next reload forgets it.
    QFile::remove(QDir(rig.presetsFolder()).filePath(stored.fileName()));
    // Reloading finds no file for the active id, so it clears both the id in memory and the key in
    // the defaults.
    manager.reload();
    EXPECT_FALSE(manager.activePresetID());
    EXPECT_FALSE(rig.defaults.contains(QStringLiteral("activeShowPreset")));

    // The imported preset is the only one left, so deleting it empties the list. An active preset
    // has to be set first, because the reload has just cleared it.
    manager.setActive(*imported);
    manager.deleteActive();
    EXPECT_TRUE(manager.presets().empty());
    EXPECT_FALSE(manager.activePresetID());
}

// Two checks in one rig: the active id is read back by a second state, and a capture made there
// includes the track of a call guest although that track is transient.
TEST(PresetManagerTest, ActiveIdSurvivesARestartAndCaptureTakesTheGuestsTracks)
{
    AppStateRig rig;
    AppState& state = *rig.state;
    const ShowPreset preset = namedPreset(state.presetManager(), QStringLiteral("Kept"));
    ASSERT_TRUE(state.presetManager().write(preset));
    state.presetManager().reload();
    state.presetManager().setActive(preset.id);
    // Builds a new state over the same defaults and folder. The reference taken at the top belongs
    // to the earlier state, so from here on the code goes through rig.state.
    rig.makeState();
    EXPECT_EQ(rig.state->presetManager().activePresetID(), preset.id);

    AudioCaptureEngine& engine = rig.state->audioEngine();
    engine.addCallGuestTrack(QStringLiteral("call:guest:anna"), QStringLiteral("Anna"), 1, false);
    // Makes sure the guest's track really is a transient one; without that, the capture below
    // would show nothing special.
    ASSERT_TRUE(std::any_of(engine.tracks().begin(), engine.tracks().end(),
                            [](const auto& track) { return track->isTransient; }));
    const ShowPreset captured = rig.state->presetManager().capture(QStringLiteral("Call"), QUuid::createUuid());
    // Every track in the engine's order, the guest's last.
    ASSERT_EQ(captured.audioTracks.size(), engine.tracks().size());
    const AudioTrackPreset& guest = captured.audioTracks.back();
    EXPECT_EQ(guest.name, QStringLiteral("Anna"));
    // The input is optional in a preset, so its presence is asserted before it is read.
    ASSERT_TRUE(guest.input.has_value());
    EXPECT_EQ(guest.input->deviceUID, QStringLiteral("call:guest:anna"));
}

} // namespace
} // namespace kb
