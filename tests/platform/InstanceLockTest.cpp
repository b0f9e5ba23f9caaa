/*
 * Exercises the lock file that lets one holder at a time claim a path, and the two functions that
 * derive such a path from a settings file. The first test follows a lock from acquire() through a
 * rival's refusal to its release by destruction, then tries a leftover file and paths that cannot
 * be used. The second reaches the same settings through a symbolic link and through dotted paths,
 * and expects one lock path for them.
 */
#include "platform/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace kb {
namespace {

TEST(InstanceLockTest, OneHolderAtATimeUntilItGoes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kestrelbloom-test.lock"));
    {
        InstanceLock first(path);
        ASSERT_EQ(first.acquire(), InstanceLock::State::held);
        EXPECT_EQ(first.acquire(), InstanceLock::State::held) << "asking again changes nothing";

        // Another open of the same file: what a second process sees.
        InstanceLock second(path);
        EXPECT_EQ(second.acquire(), InstanceLock::State::heldByOther);
        // Both locks live in this process, so the holder's ID reported by the refused one is our
        // own.
        EXPECT_EQ(second.holderProcessID(), static_cast<long>(::getpid()));
    }
    EXPECT_FALSE(QFile::exists(path)) << "the holder tidies up";

    // A file left behind, as after a crash, blocks nobody.
    {
        QFile leftOver(path);
        ASSERT_TRUE(leftOver.open(QIODevice::WriteOnly));
        // The file exists and holds a number, but nobody has it locked, so neither its presence
        // nor its content may count as ownership.
        leftOver.write("12345\n");
    }
    InstanceLock later(path);
    EXPECT_EQ(later.acquire(), InstanceLock::State::held);
    EXPECT_EQ(later.holderProcessID(), static_cast<long>(::getpid()));

    // The parent folders do not exist and acquire() does not make them; the result is unavailable
    // with an error text, which callers can tell from heldByOther.
    InstanceLock nowhere(dir.filePath(QStringLiteral("missing/folder/x.lock")));
    EXPECT_EQ(nowhere.acquire(), InstanceLock::State::unavailable);
    EXPECT_FALSE(nowhere.errorString().isEmpty());
    EXPECT_EQ(InstanceLock(QString()).acquire(), InstanceLock::State::unavailable);
}

// One lock per settings file, whatever its spelling; other settings files, other locks.
TEST(InstanceLockTest, TheLockFollowsTheSettingsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("config/Kestrelbloom")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("config")), dir.filePath(QStringLiteral("linked"))));
    const QString settings = dir.filePath(QStringLiteral("config/Kestrelbloom/settings.json"));

    const QString lock = InstanceLock::pathForSettings(settings);
    ASSERT_FALSE(lock.isEmpty());
    EXPECT_TRUE(lock.endsWith(QStringLiteral(".lock")));
    EXPECT_EQ(InstanceLock::pathForSettings(dir.filePath(QStringLiteral("linked/Kestrelbloom/settings.json"))), lock);
    // There is no config/x, so asking the file system to resolve this path would fail; the ".."
    // has to be folded in the text first.
    EXPECT_EQ(InstanceLock::pathForSettings(dir.filePath(QStringLiteral("config/x/../Kestrelbloom/settings.json"))), lock);
    // Also before the settings folder exists.
    EXPECT_EQ(InstanceLock::pathForSettings(dir.filePath(QStringLiteral("linked/New/settings.json"))),
              InstanceLock::pathForSettings(dir.filePath(QStringLiteral("config/New/settings.json"))));
    EXPECT_NE(InstanceLock::pathForSettings(dir.filePath(QStringLiteral("config/Other/settings.json"))), lock);

    // The lock beside the settings file: one file for every spelling, in a folder made
    // when missing.
    const QString beside = InstanceLock::pathBesideSettings(settings);
    EXPECT_EQ(beside, QFileInfo(dir.filePath(QStringLiteral("config/Kestrelbloom"))).canonicalFilePath()
                          + QStringLiteral("/settings.json.lock"));
    EXPECT_EQ(InstanceLock::pathBesideSettings(dir.filePath(QStringLiteral("linked/Kestrelbloom/settings.json"))), beside);
    const QString fresh = InstanceLock::pathBesideSettings(dir.filePath(QStringLiteral("linked/New/settings.json")));
    // canonicalFilePath() returns an empty string for a path that does not exist, so this matches
    // only because pathBesideSettings() has already made config/New.
    EXPECT_EQ(fresh, QFileInfo(dir.filePath(QStringLiteral("config/New"))).canonicalFilePath() + QStringLiteral("/settings.json.lock"));
    InstanceLock first(fresh);
    EXPECT_EQ(first.acquire(), InstanceLock::State::held);
    EXPECT_EQ(InstanceLock(fresh).acquire(), InstanceLock::State::heldByOther);
}

} // namespace
} // namespace kb
