/*
 * Builds the menu from the preset manager's present contents each time it is about to show, and
 * turns each choice into a call on that manager. Saving, importing, exporting and deleting first
 * ask through a prompt and carry on in its callback, so they capture by copy what they need later.
 * Enabling is a separate pass, run at the end of a rebuild and again when recording starts or
 * stops, so that a menu already open follows too.
 */
#include "ui/menus/PresetsMenu.h"

#include "app/presets/PresetManager.h"
#include "app/state/AppSettings.h"
#include "app/state/AppState.h"
#include "recording/RecordingCoordinator.h"
#include "ui/kit/OutsideText.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/UiPrompts.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

namespace kb {
namespace {

constexpr int kCheckSize = 14;
// Enabled while recording: the export only.
constexpr const char* kKeepsEnabledProperty = "presetsKeepEnabled";

// The file name offered for an export: the preset's name with path separators and
// control characters made harmless, and the extension.
QString proposedExportName(const QString& presetName)
{
    QString base;
    // Works on one UTF-16 unit at a time and keeps the length: "News/Late" becomes "News-Late".
    // Surrogate halves are not control characters, so characters beyond the basic plane pass
    // unchanged.
    for (const QChar c : presetName)
        base += (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
                    ? QLatin1Char('-')
                    : c;
    base = base.trimmed();
    // Runs after the trim, so dots behind leading spaces are found too: " ..Show" becomes "Show".
    // A leading dot would make the file hidden on Unix-like systems.
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    // A blank name, or one of dots alone such as "...", has nothing left by now and is offered as
    // "Preset" with the extension.
    if (base.isEmpty())
        base = QStringLiteral("Preset");
    return base + QLatin1Char('.') + QLatin1String(ShowPreset::kFileExtension);
}

} // namespace

QString PresetsMenu::fileFilter()
{
    return tr("Kestrelbloom preset (*.%1)").arg(QLatin1String(ShowPreset::kFileExtension));
}

PresetsMenu::PresetsMenu(AppState& state, UiPrompts& prompts, QMenuBar& bar, QObject* parent)
    : QObject(parent)
    , state_(state)
    , prompts_(prompts)
{
    menu_ = bar.addMenu(tr("&Presets"));
    // The menu holds no items until the first rebuild; a recording change before that finds
    // nothing to enable or disable.
    connect(menu_, &QMenu::aboutToShow, this, &PresetsMenu::rebuild);
    connect(&state_.recorder(), &RecordingCoordinator::isRecordingChanged, this, &PresetsMenu::followRecording);
}

void PresetsMenu::rebuild()
{
    // Deletes the actions of the previous build together with their connections, so no pointer to
    // an item may be kept across a rebuild.
    menu_->clear();
    PresetManager& manager = state_.presetManager();
    const std::optional<QUuid> activeID = manager.activePresetID();
    for (const ShowPreset& preset : manager.presets()) {
        QAction* action = menu_->addAction(OutsideText::menuEntry(preset.name));
        if (activeID && preset.id == *activeID) {
            action->setIcon(SymbolIcon::icon(QStringLiteral("checkmark"), DesignSystem::primaryText(), kCheckSize));
            action->setProperty("symbol", QStringLiteral("checkmark"));
        }
        // The preset is captured by copy: the loop's reference points into the manager's list,
        // which may have changed by the time the item is chosen.
        connect(action, &QAction::triggered, this, [this, preset] { state_.presetManager().apply(preset); });
    }
    // Without presets there is nothing to divide, so the menu does not open with a separator.
    if (!manager.presets().empty())
        menu_->addSeparator();

    menu_->addAction(tr("Save as New Preset\u2026"), this, &PresetsMenu::saveAsNew);
    const std::optional<ShowPreset> active = manager.activePreset();
    if (active)
        menu_->addAction(tr("Update \u201c%1\u201d").arg(OutsideText::menuEntry(active->name)), this, &PresetsMenu::updateActive);
    menu_->addSeparator();
    menu_->addAction(tr("Import Preset\u2026"), this, &PresetsMenu::import);
    if (active) {
        // Copied for the two lambdas below, which run on a later click, when `active` no longer
        // exists.
        const QString name = active->name;
        QAction* exportItem = menu_->addAction(tr("Export \u201c%1\u201d\u2026").arg(OutsideText::menuEntry(name)), this,
                                               [this, name] { exportActive(name); });
        // The mark that followRecording looks for; an item without it is disabled during
        // recording.
        exportItem->setProperty(kKeepsEnabledProperty, true);
        menu_->addAction(tr("Delete \u201c%1\u201d\u2026").arg(OutsideText::menuEntry(name)), this,
                         [this, name] { confirmDelete(name); });
    }
    // Has to come last, when the items exist and the export is marked. New actions start enabled,
    // so without this a menu opened during recording would offer them all.
    followRecording();
}

void PresetsMenu::followRecording()
{
    const bool recording = state_.recorder().isRecording();
    for (QAction* action : menu_->actions()) {
        // An unmarked item yields an invalid property value, which reads as false, so during
        // recording it gets false and the marked export true. With recording off, the first half
        // is true for both.
        if (!action->isSeparator())
            action->setEnabled(!recording || action->property(kKeepsEnabledProperty).toBool());
    }
}

void PresetsMenu::saveAsNew()
{
    UiPrompts::TextRequest request;
    request.title = tr("Save Preset");
    request.message =
        tr("Saves the current setup: session name, recording settings, audio tracks, markers, switching and sources.");
    request.initialText = state_.settings().sessionName();
    request.acceptButton = tr("Save");
    request.placeholder = tr("Preset name (e.g. the show)");
    prompts_.askText(request, this, [this](std::optional<QString> text) {
        // A dismissed prompt gives no value and becomes an empty string, so it ends in the same
        // return as a blank name.
        const QString name = text.value_or(QString()).trimmed();
        if (name.isEmpty())
            return;
        PresetManager& manager = state_.presetManager();
        // The new ID keeps this preset distinct even if its name equals an existing one;
        // updateActive passes the active preset's own ID instead.
        const ShowPreset preset = manager.capture(name, QUuid::createUuid());
        QString error;
        // The new preset becomes active only once it is written; after a failed write the previous
        // choice stands.
        if (manager.write(preset, &error))
            manager.setActive(preset.id);
        else
            tellFailure(tr("Couldn\u2019t save the preset"), error);
        manager.reload();
    });
}

void PresetsMenu::updateActive()
{
    // Asks for the active preset again rather than relying on the one the menu item was labelled
    // with, since it may have changed or gone since then.
    PresetManager& manager = state_.presetManager();
    const auto active = manager.activePreset();
    if (!active)
        return;
    QString error;
    // Captures the current setup under the old name and ID, so only the contents change and the
    // preset keeps its identity.
    if (!manager.write(manager.capture(active->name, active->id), &error))
        tellFailure(tr("Couldn\u2019t update \u201c%1\u201d").arg(active->name), error);
    manager.reload();
}

void PresetsMenu::import()
{
    UiPrompts::FileRequest request;
    request.title = tr("Import Preset");
    request.nameFilters = {fileFilter()};
    prompts_.chooseFileToOpen(request, this, [this](std::optional<QString> path) {
        // No path means that the chooser was dismissed, which is not reported as a failure.
        if (!path)
            return;
        QString error;
        if (!state_.presetManager().importFile(*path, &error))
            tellFailure(tr("Couldn\u2019t import the preset"), error);
    });
}

void PresetsMenu::exportActive(const QString& name)
{
    UiPrompts::FileRequest request;
    request.title = tr("Export Preset");
    // The name serves only this suggestion and the failure text. Which preset is active is left to
    // the manager when the file is written.
    request.suggestedName = proposedExportName(name);
    request.nameFilters = {fileFilter()};
    request.acceptButton = tr("Export");
    prompts_.chooseFileToSave(request, this, [this, name](std::optional<QString> path) {
        if (!path)
            return;
        QString target = *path;
        // A target without a suffix gets the preset extension; one that has a suffix is kept as
        // chosen.
        if (QFileInfo(target).suffix().isEmpty())
            target += QLatin1Char('.') + QLatin1String(ShowPreset::kFileExtension);
        QString error;
        if (!state_.presetManager().exportActive(target, &error))
            tellFailure(tr("Couldn\u2019t export \u201c%1\u201d").arg(name), error);
    });
}

void PresetsMenu::confirmDelete(const QString& name)
{
    UiPrompts::Alert alert;
    alert.style = UiPrompts::AlertStyle::warning;
    alert.message = tr("Delete preset?");
    alert.informativeText =
        QStringLiteral("\u201c") + name + tr("\u201d is removed from the Presets menu. Your current setup is not affected.");
    // The order carries meaning: index 0 is declared the cancel button below and index 1 is what
    // the callback tests before deleting. Reordering the list means changing both.
    alert.buttons = {tr("Cancel"), tr("Delete")};
    alert.cancelButton = 0;
    // Deletes whichever preset is active when the answer arrives; the name passed in is only shown
    // in the text.
    prompts_.showAlert(alert, this, [this](int button) {
        if (button == 1)
            state_.presetManager().deleteActive();
    });
}

void PresetsMenu::tellFailure(const QString& message, const QString& reason)
{
    UiPrompts::Alert alert;
    alert.style = UiPrompts::AlertStyle::warning;
    alert.message = message;
    alert.informativeText = reason;
    prompts_.showAlert(alert, this, [](int) {});
}

} // namespace kb
