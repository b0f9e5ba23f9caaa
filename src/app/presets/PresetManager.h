#pragma once

#include "app/presets/ShowPreset.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace kb {

class AppState;

// The show presets of this user: one "<UUID>.kestrelpreset" file each in the presets
// folder, the active one remembered under the settings key "activeShowPreset". It
// snapshots the studio into a preset, writes, applies, deletes and exports them; the
// presets menu of the shell composes its commands from these operations.
//
// Preset files come from other machines and other people: every file is decoded
// strictly, a file that does not decode is left out with a log line, and file names are
// made from parsed UUIDs only, never from a file's contents.
//
// Main thread only; file work is synchronous (presets are small). The state must outlive
// the manager (AppState owns it).
class PresetManager final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kActivePresetKey = "activeShowPreset";
    // Larger files are not read: no real preset comes near it.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    // "<generic data folder>/Kestrelbloom/Presets".
    static QString defaultFolder();

    // Takes the active id from the settings (when it is UUID text, without writing it
    // back) and reads the folder (none: defaultFolder()).
    explicit PresetManager(AppState& state, std::optional<QString> folder = std::nullopt, QObject* parent = nullptr);

    const QString& folder() const { return folder_; }
    // The readable presets of the folder, by name (case-insensitive, locale-aware; equal
    // names keep the folder's listing order).
    const std::vector<ShowPreset>& presets() const { return presets_; }
    const std::optional<QUuid>& activePresetID() const { return activePresetID_; }
    // The listed preset with the active id; none when none is active or it is not listed.
    std::optional<ShowPreset> activePreset() const;

    // Reads the folder again (a missing folder is empty) and clears the active id when its
    // preset is no longer listed.
    void reload();
    // Sets the active id and mirrors it in the settings (removes the key for none).
    void setActive(const std::optional<QUuid>& id);
    // Stores the preset as its file, atomically, creating the folder. Nothing in memory
    // changes (reload() after). False with an English reason in `error` on failure.
    bool write(const ShowPreset& preset, QString* error = nullptr);
    // The studio's current set-up under this name and id: every audio track, the call
    // guests' included (a guest who joins again under the same identity finds its strip);
    // of the sources only cameras, NDI sources and test patterns (a guest's picture
    // belongs to its call).
    ShowPreset capture(const QString& name, const QUuid& id) const;
    // Makes the studio match the preset: nothing while recording (the active id included);
    // else the settings, the tracks, the soundboard, the sources, a speed test of the
    // recordings volume, and the preset becomes active. An unknown codec or style keeps
    // the current one; the fade length and tile width are held in the settings' ranges.
    void apply(const ShowPreset& preset);
    // Removes the active preset's file (a failure is ignored), clears the active id and
    // reloads; nothing when no preset is active.
    void deleteActive();
    // Writes a fresh capture under the active preset's name and id to `path`; the stored
    // file and the list stay as they are. False (logged, with an English reason in
    // `error`) when it could not be written or none is active.
    bool exportActive(const QString& path, QString* error = nullptr);
    // Reads a chosen preset file and stores it under a fresh id, then reloads; the active
    // id stays. The new id, or none (logged, with an English reason in `error`) when the
    // file does not decode or cannot be written.
    std::optional<QUuid> importFile(const QString& path, QString* error = nullptr);

signals:
    void presetsChanged();
    void activePresetIDChanged();

private:
    QString pathOf(const ShowPreset& preset) const;

    AppState& state_;
    const QString folder_;
    std::vector<ShowPreset> presets_;
    std::optional<QUuid> activePresetID_;
};

} // namespace kb
