/*
 * Turns the result of an update check into one alert and opens the release page only if that alert
 * offered it and the first button was chosen. The button list links the two steps: it is filled
 * only for an available update whose page passes the check.
 */
#include "ui/menus/UpdateResultPrompt.h"

#include "app/update/UpdateFeed.h"
#include "app/update/Updater.h"
#include "ui/kit/UiPrompts.h"
#include "ui/settings/ContactLinks.h"

namespace kb {

UpdateResultPrompt::UpdateResultPrompt(UiServices services, QObject* parent)
    : QObject(parent)
    , services_(services)
{
}

void UpdateResultPrompt::show(const UpdateCheckResult& result)
{
    UiPrompts::Alert alert;
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::upToDate:
        alert.message = tr("You\u2019re up to date");
        alert.informativeText = tr("Kestrelbloom %1 is the newest version available.").arg(result.currentVersion);
        break;
    case UpdateCheckResult::Outcome::failed:
        alert.style = UiPrompts::AlertStyle::warning;
        alert.message = tr("Couldn\u2019t check for updates");
        alert.informativeText = result.error;
        break;
    case UpdateCheckResult::Outcome::updateAvailable:
        alert.message = tr("Version %1 is available").arg(result.latestVersion);
        alert.informativeText = tr("You have version %1. Install the new version with your package manager.")
                                    .arg(result.currentVersion);
        if (!result.notes.isEmpty())
            alert.informativeText += QStringLiteral("\n\n") + result.notes;
        // If the page does not pass, the new version is still announced, but without a download
        // choice. "Download" must stay first, as the callback tests for index 0.
        if (UpdateFeed::isSecurePage(result.page))
            alert.buttons = {tr("Download"), tr("Later")};
        break;
    }
    // Without buttons set here the page is left empty, so an answer of 0 then opens nothing. The
    // copy also lets the callback run after `result` is gone.
    const QUrl page = alert.buttons.isEmpty() ? QUrl() : result.page;
    services_.prompts.showAlert(alert, this, [this, page](int button) {
        if (button == 0 && !page.isEmpty())
            ContactLinks::open(services_, page, this);
    });
}

} // namespace kb
