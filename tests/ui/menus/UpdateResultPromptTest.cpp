// What the operator sees of an update check, through scripted prompts and a fake desktop.

#include "FakeDesktop.h"
#include "FakeUiPrompts.h"

#include "app/update/Updater.h"
#include "ui/menus/UpdateResultPrompt.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

// Shows update results through UpdateResultPrompt with fakes in place of the dialogs, the browser
// and the clipboard. A test scripts the button to press, calls show(), and then reads the recorded
// alert and the pages that were opened. The answer has to be scripted before show(), because the
// prompt acts on it during that call.
struct UpdatePromptRig {
    test::FakeUiPrompts prompts;
    test::FakeWorkspace workspace;
    test::FakeClipboard clipboard;
    // Members are initialised in declaration order, so the prompt has to come after the three
    // fakes it is built from.
    UpdateResultPrompt prompt{UiServices{prompts, workspace, clipboard}};

    // Returns the alert recorded last. The reference points into the fake's list, so the tests
    // finish reading it before they show another result.
    const UiPrompts::Alert& show(const UpdateCheckResult& result)
    {
        prompt.show(result);
        EXPECT_FALSE(prompts.questions().empty());
        return prompts.questions().back().alert;
    }
};

// The notes contain markup on purpose, so a test can tell whether they reach the alert unchanged.
UpdateCheckResult available(const char* page)
{
    UpdateCheckResult result;
    result.outcome = UpdateCheckResult::Outcome::updateAvailable;
    result.currentVersion = QStringLiteral("0.1.0");
    result.latestVersion = QStringLiteral("0.2.0");
    result.page = QUrl(QString::fromLatin1(page));
    result.notes = QStringLiteral("<b>Faster</b> recording");
    return result;
}

TEST(UpdateResultPromptTest, DownloadOpensOnlyASecurePage)
{
    UpdatePromptRig rig;
    // Answers are button positions: 0 is "Download" and 1 is "Later", in the order checked below.
    rig.prompts.script(0);
    const UiPrompts::Alert& alert = rig.show(available("https://kb.example/release/0.2.0"));
    EXPECT_EQ(alert.message, QStringLiteral("Version 0.2.0 is available"));
    EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("0.1.0")));
    EXPECT_TRUE(alert.informativeText.endsWith(QStringLiteral("<b>Faster</b> recording")));
    EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Download"), QStringLiteral("Later")}));
    ASSERT_EQ(rig.workspace.opened.size(), 1u);
    EXPECT_EQ(rig.workspace.opened[0], QUrl(QStringLiteral("https://kb.example/release/0.2.0")));

    // "Later" opens nothing; an insecure page or none offers no Download at all.
    rig.prompts.script(1);
    rig.show(available("https://kb.example/release/0.2.0"));
    // Plain http, no address at all and a script address each leave the alert without custom
    // buttons. Answer 0 is scripted all the same, so a page opened in spite of that would raise
    // the count checked after the loop.
    for (const char* page : {"http://kb.example/release", "", "javascript:alert(1)"}) {
        rig.prompts.script(0);
        EXPECT_TRUE(rig.show(available(page)).buttons.isEmpty()) << page;
    }
    // Still the one page from the first download: neither "Later" nor the three rejected addresses
    // added to it.
    EXPECT_EQ(rig.workspace.opened.size(), 1u);
}

TEST(UpdateResultPromptTest, UpToDateAndFailuresSaySo)
{
    UpdatePromptRig rig;
    UpdateCheckResult same;
    same.outcome = UpdateCheckResult::Outcome::upToDate;
    same.currentVersion = QStringLiteral("0.1.0");
    const UiPrompts::Alert& upToDate = rig.show(same);
    EXPECT_EQ(upToDate.message, QStringLiteral("You\u2019re up to date"));
    EXPECT_TRUE(upToDate.informativeText.contains(QStringLiteral("0.1.0")));
    EXPECT_TRUE(upToDate.buttons.isEmpty());

    // Just the error is set, so this also checks that a result with its default outcome is
    // presented as a failure.
    UpdateCheckResult failed;
    failed.error = QStringLiteral("The update server did not answer in time.");
    const UiPrompts::Alert& failure = rig.show(failed);
    EXPECT_EQ(failure.style, UiPrompts::AlertStyle::warning);
    EXPECT_EQ(failure.message, QStringLiteral("Couldn\u2019t check for updates"));
    EXPECT_EQ(failure.informativeText, failed.error);
}

} // namespace
} // namespace kb
