/*
 * Keeps a folder of show presets, each a file holding the session settings, audio tracks, sources
 * and soundboard, and remembers which one is active. capture() builds a preset from the running
 * state and apply() puts one back, while write() and reload() move them to and from disk. The list
 * in memory is a picture of the folder, so importing and deleting change the files first and then
 * reload. The active preset is stored as an id in the settings and cleared when no listed preset
 * has it.
 */
#include "app/presets/PresetManager.h"

#include "app/state/AppState.h"
#include "app/state/StorageFolder.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "capture/audio/SoundboardEngine.h"
#include "capture/video/CameraSource.h"
#include "capture/video/TestPatternSource.h"
#include "capture/video/ndi/NDISource.h"
#include "log/Log.h"
#include "platform/UserDefaults.h"
#include "project/FileText.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace kb {
namespace {

// The file's preset, or none with the reason logged and, in English, in `reason`. Reads
// regular files of at most kMaxFileBytes only, without waiting: a pipe or device chosen
// as a preset (or planted in the presets folder) is refused at once.
std::optional<ShowPreset> readPreset(const QString& path, QString* reason = nullptr)
{
    const QString name = QFileInfo(path).fileName();
    std::string bytes;
    std::string readError;
    if (!FileText::read(QFile::encodeName(path).toStdString(), bytes, PresetManager::kMaxFileBytes, &readError)) {
        qCWarning(Log::app, "Preset kunne ikke læses: %s (%s)", qUtf8Printable(path), readError.c_str());
        if (reason)
            *reason = QStringLiteral("Could not read \u201c%1\u201d: %2").arg(name, QString::fromStdString(readError));
        return std::nullopt;
    }
    std::string why;
    // Decoding failures are reported like read failures, through the log and the optional
    // `reason`. On success `reason` is left untouched.
    auto preset = ShowPreset::decode(QByteArray::fromStdString(bytes), &why);
    if (!preset) {
        qCWarning(Log::app, "Preset sprunget over: %s (%s)", qUtf8Printable(path), why.c_str());
        if (reason)
            *reason = QStringLiteral("\u201c%1\u201d is not a Kestrelbloom preset (%2).")
                          .arg(name, QString::fromStdString(why));
    }
    return preset;
}

bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(). If opening
    // fails or the write falls short, commit() is not reached and an existing file at `path` keeps
    // its content.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    return false;
}

// A number from a preset file, held where the settings hold a loaded one: non-positive
// keeps the current value, larger than `max` gives `max`.
double heldInRange(double value, double current, double max)
{
    // NaN fails the comparison and so keeps the current value too. With a max of 10, 25 gives 10,
    // 0.5 stays 0.5 and -1 gives the current value.
    return value > 0 ? std::min(value, max) : current;
}

// Why a preset's recordings folder cannot be used, as the Recording settings judge it,
// in words for the log.
std::optional<QString> storageProblem(const QString& storagePath)
{
    // The limit is inclusive: a path of exactly the maximum length goes on to the folder check.
    if (storagePath.size() > AppSettings::kMaxStoragePathLength)
        return QStringLiteral("for lang");
    if (StorageFolder::problem(storagePath))
        return QStringLiteral("ikke en absolut mappe");
    return std::nullopt;
}

std::vector<ManualSourceRef> manualSourcesOf(const AppState& state)
{
    // Cameras are recorded by unique id, NDI sources by name and test patterns by kind alone.
    // Sources of other classes are passed over; capture() takes the DeckLink ids from the settings
    // instead.
    std::vector<ManualSourceRef> refs;
    for (const auto& managed : state.sources()) {
        const VideoSource* source = managed->source().get();
        if (const auto* camera = dynamic_cast<const CameraSource*>(source))
            refs.push_back({ManualSourceRef::Kind::camera, camera->deviceInfo().uniqueID});
        else if (const auto* ndi = dynamic_cast<const NDISource*>(source))
            refs.push_back({ManualSourceRef::Kind::ndi, ndi->sourceName()});
        else if (dynamic_cast<const TestPatternSource*>(source))
            refs.push_back({ManualSourceRef::Kind::testPattern, QString()});
    }
    return refs;
}

} // namespace

QString PresetManager::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Kestrelbloom/Presets");
}

PresetManager::PresetManager(AppState& state, std::optional<QString> folder, QObject* parent)
    : QObject(parent)
    , state_(state)
    , folder_(folder.value_or(defaultFolder()))
{
    // Stored text that is not a canonical UUID leaves no preset active. An id that parses but
    // matches no preset in the folder is dropped by reload(), which also removes it from the
    // settings.
    if (const auto stored = state_.defaults().string(QString::fromLatin1(kActivePresetKey))) {
        if (isCanonicalUuidText(stored->toStdString()))
            activePresetID_ = QUuid::fromString(*stored);
    }
    reload();
}

std::optional<ShowPreset> PresetManager::activePreset() const
{
    if (!activePresetID_)
        return std::nullopt;
    // The result is a copy, so it stays usable after a reload() has replaced the list, as
    // deleteActive() and exportActive() can rely on.
    const auto found = std::find_if(presets_.begin(), presets_.end(),
                                    [&](const ShowPreset& preset) { return preset.id == *activePresetID_; });
    return found == presets_.end() ? std::nullopt : std::optional<ShowPreset>(*found);
}

QString PresetManager::pathOf(const ShowPreset& preset) const
{
    return QDir(folder_).filePath(preset.fileName());
}

void PresetManager::reload()
{
    // QDir's own suffix filter ignores letter case; the extension must match exactly.
    const QString suffix = QLatin1Char('.') + QLatin1String(ShowPreset::kFileExtension);
    std::vector<ShowPreset> list;
    const QDir dir(folder_);
    // Hidden files are listed too, so a preset whose file name begins with a dot is found. Sorting
    // is left to the step below, which orders by preset name and not by file name.
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted)) {
        if (!entry.endsWith(suffix, Qt::CaseSensitive))
            continue;
        // A file that cannot be read or decoded is logged by readPreset() and skipped; the others
        // still load.
        if (auto preset = readPreset(dir.filePath(entry)))
            list.push_back(std::move(*preset));
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The order follows the locale and ignores case, so "alpha" comes before "Beta". Names that
    // compare equal keep the order in which the folder listed them.
    std::stable_sort(list.begin(), list.end(), [&](const ShowPreset& a, const ShowPreset& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    // The new list is built aside and replaces the old one in a single step before the signal.
    // During presetsChanged() the active id may still name a preset that has gone; activePreset()
    // then gives none, and the id is cleared just after.
    presets_ = std::move(list);
    emit presetsChanged();

    if (activePresetID_ && !activePreset())
        setActive(std::nullopt);
}

void PresetManager::setActive(const std::optional<QUuid>& id)
{
    // The setting is written or removed even when the id is the same; only the signal depends on a
    // change.
    const bool changed = id != activePresetID_;
    activePresetID_ = id;
    const QString key = QString::fromLatin1(kActivePresetKey);
    if (id)
        state_.defaults().setString(key, QString::fromStdString(uuidText(*id)));
    else
        state_.defaults().remove(key);
    if (changed)
        emit activePresetIDChanged();
}

bool PresetManager::write(const ShowPreset& preset, QString* error)
{
    // mkpath() also succeeds when the folder already exists, so this serves the first write and
    // later ones alike.
    if (!QDir().mkpath(folder_)) {
        if (error)
            *error = QStringLiteral("Could not create the presets folder %1.").arg(folder_);
        return false;
    }
    return writeAtomically(pathOf(preset), preset.encode(), error);
}

ShowPreset PresetManager::capture(const QString& name, const QUuid& id) const
{
    const AppSettings& settings = state_.settings();
    ShowPreset preset;
    preset.id = id;
    preset.name = name;
    preset.sessionName = settings.sessionName();
    // Codec and transition style are stored as text, which lets apply() meet a value it does not
    // know and keep the current one.
    preset.codec = rawValue(settings.codec());
    preset.quality = settings.quality();
    preset.storagePath = settings.storagePath();
    preset.transitionStyle = AppSettings::rawValue(settings.transitionStyle());
    preset.fadeDuration = settings.fadeDuration();
    preset.sourceTileMinWidth = settings.sourceTileMinWidth();
    preset.markerDefinitions = settings.markerDefinitions();
    preset.deckLinkSourceIDs = settings.deckLinkSourceIDs();
    // Every track, the soundboard's and the call guests' included.
    for (const auto& track : state_.audioEngine().tracks())
        preset.audioTracks.push_back(track->preset());
    // Set even when there are no such sources. apply() treats an absent list as an empty one.
    preset.manualSources = manualSourcesOf(state_);
    preset.soundboard = SoundboardPreset{state_.soundboard().sounds()};
    return preset;
}

void PresetManager::apply(const ShowPreset& preset)
{
    // During a recording nothing is applied and the active preset stays as it was, so codec,
    // folder and sources do not change under the recorder.
    if (state_.recorder().isRecording())
        return;
    AppSettings& settings = state_.settings();
    // Each value is judged by itself: an overlong name or an unusable folder is logged and the
    // current one kept, while the rest of the preset still takes effect.
    if (preset.sessionName.size() <= AppSettings::kMaxSessionNameLength)
        settings.setSessionName(preset.sessionName);
    else
        qCWarning(Log::app, "Preset %s: sessionsnavnet er for langt og bruges ikke", qUtf8Printable(preset.name));
    // A codec text that matches no known option keeps the current codec.
    settings.setCodec(videoCodecOptionFromRawValue(preset.codec).value_or(settings.codec()));
    settings.setQuality(preset.quality);
    // The checks of the Recording settings: a folder that is not absolute would put the
    // recordings wherever the program happened to be started.
    if (const auto problem = storageProblem(preset.storagePath))
        qCWarning(Log::app, "Preset %s: optagemappen '%s' bruges ikke (%s)", qUtf8Printable(preset.name),
                  qUtf8Printable(preset.storagePath.left(AppSettings::kMaxStoragePathLength)), qUtf8Printable(*problem));
    else
        settings.setStoragePath(preset.storagePath);
    settings.setTransitionStyle(
        AppSettings::transitionStyleFromRawValue(preset.transitionStyle).value_or(settings.transitionStyle()));
    // A preset with a fade of 0 or less leaves the present fade duration alone, and one above the
    // maximum is cut down to it.
    settings.setFadeDuration(heldInRange(preset.fadeDuration, settings.fadeDuration(), AppSettings::kMaxFadeDurationSeconds));
    settings.setSourceTileMinWidth(
        heldInRange(preset.sourceTileMinWidth, settings.sourceTileMinWidth(), AppSettings::kMaxSourceTileMinWidth));
    settings.setMarkerDefinitions(preset.markerDefinitions);

    state_.audioEngine().applyTrackPresets(preset.audioTracks);
    state_.soundboard().applyPreset(preset.soundboard);
    state_.applySourcePreset(preset.deckLinkSourceIDs, preset.manualSources.value_or(std::vector<ManualSourceRef>{}));
    // Reads the folder back from the settings instead of the preset. If the preset's folder was
    // refused, the speed test then covers the one that recordings will really use.
    state_.diskSpeedTester().measureIfNeeded(StorageFolder::expand(settings.storagePath()));
    // Marked active only after everything has been applied, so listeners to
    // activePresetIDChanged() find the new settings in place.
    setActive(preset.id);
    qCInfo(Log::app, "Preset anvendt: %s", qUtf8Printable(preset.name));
}

void PresetManager::deleteActive()
{
    const auto active = activePreset();
    if (!active)
        return;
    // The path is worked out from the copied preset while it is still known. Clearing the id
    // before reload() means the reload has no active preset to look for.
    QFile::remove(pathOf(*active));
    setActive(std::nullopt);
    reload();
}

bool PresetManager::exportActive(const QString& path, QString* error)
{
    const auto active = activePreset();
    if (!active) {
        if (error)
            *error = QStringLiteral("No preset is active.");
        return false;
    }
    // A local text receives the reason, so the log has it even when the caller passes no `error`.
    QString reason;
    // Exports the running state under the active preset's name and id, not the file in the presets
    // folder. Changes made since the preset was applied are therefore included, and the stored
    // preset is not altered.
    if (!writeAtomically(path, capture(active->name, active->id).encode(), &reason)) {
        qCWarning(Log::app, "Preset-eksport fejlede: %s", qUtf8Printable(reason));
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

std::optional<QUuid> PresetManager::importFile(const QString& path, QString* error)
{
    auto preset = readPreset(path, error);
    if (!preset)
        return std::nullopt;
    // A fresh id keeps the lookup by id unambiguous: importing one file twice, or a preset
    // exported from this same folder, gives separate entries.
    preset->id = QUuid::createUuid();
    QString reason;
    if (!write(*preset, &reason)) {
        qCWarning(Log::app, "Preset-import fejlede: %s", qUtf8Printable(reason));
        if (error)
            *error = reason;
        return std::nullopt;
    }
    // The list is reloaded before the id is returned, so the caller can look the preset up at
    // once. Importing neither applies the preset nor makes it active.
    reload();
    return preset->id;
}

} // namespace kb
