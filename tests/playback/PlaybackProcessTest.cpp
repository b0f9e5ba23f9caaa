// The built program replaying the newest session ("--afspil-seneste") after its own
// recording check, offscreen with the virtual audio device.

#include "../ui/ProgramRun.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

namespace kb {
namespace {

using namespace std::chrono_literals;

TEST(PlaybackProcessTest, TheNewestSessionPlaysAfterARecordingCheck)
{
    test::ProgramRun recording;
    recording.start({QStringLiteral("--qc-optag"), QStringLiteral("2")});
    ASSERT_TRUE(recording.finish());
    ASSERT_EQ(recording.process.exitCode(), 0) << recording.log().toStdString();
    const QStringList folders = recording.sessionFolders();
    ASSERT_EQ(folders.size(), 1);

    test::ProgramRun playing;
    playing.shareSettingsWith(recording);
    playing.start({QStringLiteral("--afspil-seneste")});
    EXPECT_TRUE(playing.waitForLog(QStringLiteral("Afspilning startet: ") + folders.front())) << playing.log().toStdString();
    // The movie plays: it opens, and its sound has an output.
    test::waitUntil([] { return false; }, 2s);
    playing.signal(SIGINT);
    ASSERT_TRUE(playing.finish());
    EXPECT_EQ(playing.process.exitCode(), 0);
    EXPECT_FALSE(playing.log().contains(QStringLiteral("Afspilning: "))) << playing.log().toStdString();
    EXPECT_FALSE(playing.log().contains(QStringLiteral("Afspilning uden lyd"))) << playing.log().toStdString();
}

} // namespace
} // namespace kb
