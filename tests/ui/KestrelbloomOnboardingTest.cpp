// The built program on fresh settings (no "onboardingShown"): "--qc-onboarding 3" opens
// the first-run assistant on "Project files" and a quit signal still ends the program;
// the unattended recording check never opens it and ends by itself.

#include "ProgramRun.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>

namespace kb {
namespace {

using test::ProgramRun;

constexpr const char* kAssistantOpened = "Opsætningsguiden åbnet på trin";

void useFreshSettings(ProgramRun& run)
{
    QJsonObject settings;
    settings.insert(QStringLiteral("storagePath"), run.storagePath());
    settings.insert(QStringLiteral("controlAPIEnabled"), false);
    run.writeSettings(QJsonDocument(settings).toJson());
}

TEST(KestrelbloomOnboardingTest, OpensOnTheStepTheCommandLineNamesAndQuitsOnSigterm)
{
    ProgramRun run;
    useFreshSettings(run);
    run.start({QStringLiteral("--qc-onboarding"), QStringLiteral("3")});
    ASSERT_TRUE(run.waitForLog(QString::fromUtf8(kAssistantOpened) + QStringLiteral(" 3"))) << run.log().toStdString();
    run.signal(SIGTERM);
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0) << run.log().toStdString();
}

TEST(KestrelbloomOnboardingTest, RecordingCheckOnFreshSettingsNeverShowsIt)
{
    ProgramRun run;
    useFreshSettings(run);
    run.start({QStringLiteral("--qc-optag"), QStringLiteral("2")});
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0) << run.log().toStdString();
    EXPECT_FALSE(run.log().contains(QString::fromUtf8(kAssistantOpened))) << run.log().toStdString();
    EXPECT_EQ(run.sessionFolders().size(), 1);
}

} // namespace
} // namespace kb
