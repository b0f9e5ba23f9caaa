// Reading the recording folder: which entries count as sessions, the newest-first order
// (stable over the name order), the cap of 30, "~", and folders that cannot be read.

#include "SceneParts.h"

#include "ui/browser/SessionList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kb {
namespace {

const QDateTime kListBase = QDateTime::fromSecsSinceEpoch(1741000000);

QStringList namesOf(const std::vector<SessionFolder>& sessions)
{
    QStringList names;
    for (const SessionFolder& session : sessions)
        names << session.name;
    return names;
}

TEST(SessionListTest, OnlyRealFoldersWithARecordNewestFirst)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dir = root.path();
    ASSERT_FALSE(test::SceneParts::writeSessionFolder(dir, QStringLiteral("Old"), kListBase).isEmpty());
    ASSERT_FALSE(test::SceneParts::writeSessionFolder(dir, QStringLiteral(".Hidden"), kListBase.addSecs(60)).isEmpty());
    ASSERT_FALSE(test::SceneParts::writeSessionFolder(dir, QStringLiteral("New"), kListBase.addSecs(120)).isEmpty());
    // Not sessions: a folder without a record, a plain file, a file named like a record's
    // folder, and a link to a session folder.
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("Empty")));
    QFile(dir + QStringLiteral("/plain.txt")).open(QIODevice::WriteOnly);
    QFile(dir + QStringLiteral("/session.json")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/New"), dir + QStringLiteral("/Link")));

    const auto sessions = listSessions(dir);
    EXPECT_EQ(namesOf(sessions), (QStringList{QStringLiteral("New"), QStringLiteral(".Hidden"), QStringLiteral("Old")}));
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0].path, QDir(dir).filePath(QStringLiteral("New")));
    EXPECT_EQ(sessions[0].date, kListBase.addSecs(120));
}

TEST(SessionListTest, The30NewestAndEqualDatesInNameOrder)
{
    QTemporaryDir root;
    const QString dir = root.path();
    // 31 sessions, each a minute newer than the one before; "S00" is the oldest.
    for (int i = 0; i < 31; ++i)
        ASSERT_FALSE(test::SceneParts::writeSessionFolder(dir, QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0')),
                                                          kListBase.addSecs(60 * i))
                         .isEmpty());
    const auto sessions = listSessions(dir);
    ASSERT_EQ(sessions.size(), 30u);
    EXPECT_EQ(sessions.front().name, QStringLiteral("S30"));
    EXPECT_EQ(sessions.back().name, QStringLiteral("S01"));

    QTemporaryDir tied;
    for (const char* name : {"b", "c", "a"})
        ASSERT_FALSE(test::SceneParts::writeSessionFolder(tied.path(), QString::fromLatin1(name), kListBase).isEmpty());
    ASSERT_FALSE(
        test::SceneParts::writeSessionFolder(tied.path(), QStringLiteral("z"), kListBase.addSecs(1)).isEmpty());
    EXPECT_EQ(namesOf(listSessions(tied.path())),
              (QStringList{QStringLiteral("z"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST(SessionListTest, MissingFoldersAndTheHomeFolder)
{
    EXPECT_TRUE(listSessions(QStringLiteral("/nonexistent/kestrelbloom/recordings")).empty());
    EXPECT_EQ(expandedStoragePath(QStringLiteral("~")), QDir::homePath());
    EXPECT_EQ(expandedStoragePath(QStringLiteral("~/Videos/Kestrelbloom")),
              QDir::homePath() + QStringLiteral("/Videos/Kestrelbloom"));
    EXPECT_EQ(expandedStoragePath(QStringLiteral("/srv/~rec")), QStringLiteral("/srv/~rec"));
    EXPECT_EQ(expandedStoragePath(QStringLiteral("~other/x")), QStringLiteral("~other/x"));
}

} // namespace
} // namespace kb
