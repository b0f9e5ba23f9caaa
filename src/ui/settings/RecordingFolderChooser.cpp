/*
 * Asks for a folder, starting at the expanded stored path, and stores the answer before having its
 * volume measured.
 */
#include "ui/settings/RecordingFolderChooser.h"

#include "app/state/AppState.h"
#include "app/state/StorageFolder.h"
#include "ui/kit/UiPrompts.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace kb::RecordingFolderChooser {

void choose(AppState& state, UiPrompts& prompts, QObject* context)
{
    UiPrompts::FileRequest request;
    request.title = QCoreApplication::translate("RecordingSettingsTab", "Choose Recording Folder");
    request.folder = StorageFolder::expand(state.settings().storagePath());
    // The answer can come after choose() has returned, so the captured state must still exist
    // then; `request` is not needed any more.
    prompts.chooseFolder(request, context, [&state](std::optional<QString> path) {
        if (!path || path->isEmpty())
            return;
        const QString folder = QFileInfo(*path).absoluteFilePath();
        state.settings().setStoragePath(folder);
        state.diskSpeedTester().measureIfNeeded(folder);
    });
}

} // namespace kb::RecordingFolderChooser
