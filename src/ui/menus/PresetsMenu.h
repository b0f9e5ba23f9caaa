#pragma once

#include <QObject>
#include <QString>

class QMenu;
class QMenuBar;

namespace kb {

class AppState;
class PresetManager;
class UiPrompts;

// The "Presets" menu: the show presets by name (the active one with a checkmark; choosing
// one applies it), "Save as New Preset…", "Update “name”" for the active preset, "Import
// Preset…", "Export “name”…" and "Delete “name”…". Built afresh each time it opens, from
// the state's preset manager (made then, at the first opening). While recording every item
// but the export is disabled; the export writes the current set-up, not the stored file.
//
// A failed save, update, import or export is told in an alert with the reason; an empty
// name saves nothing, silently.
//
// Main thread only. The state and the prompts must outlive the menu.
class PresetsMenu final : public QObject {
    Q_OBJECT
public:
    // "Kestrelbloom preset (*.kestrelpreset)".
    static QString fileFilter();

    PresetsMenu(AppState& state, UiPrompts& prompts, QMenuBar& bar, QObject* parent = nullptr);

    QMenu& menu() const { return *menu_; }
    // What opening the menu does; public for the tests and the UI fixture.
    void rebuild();

private:
    void saveAsNew();
    void updateActive();
    void import();
    void exportActive(const QString& name);
    void confirmDelete(const QString& name);
    void followRecording();
    void tellFailure(const QString& message, const QString& reason);

    AppState& state_;
    UiPrompts& prompts_;
    QMenu* menu_ = nullptr;
};

} // namespace kb
