#include "log/Log.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace kb {
namespace {

TEST(LogTest, ChannelsAreCategoriesUnderTheApplicationId)
{
    EXPECT_STREQ(Log::app().categoryName(), "dk.kestrelbloom.Kestrelbloom.app");
    EXPECT_STREQ(Log::video().categoryName(), "dk.kestrelbloom.Kestrelbloom.video");
    EXPECT_STREQ(Log::audio().categoryName(), "dk.kestrelbloom.Kestrelbloom.audio");
    EXPECT_STREQ(Log::recording().categoryName(), "dk.kestrelbloom.Kestrelbloom.recording");
    EXPECT_STREQ(Log::ndi().categoryName(), "dk.kestrelbloom.Kestrelbloom.ndi");
    EXPECT_TRUE(Log::video().isInfoEnabled());
}

TEST(LogTest, FirstUseFromManyThreadsMakesOneChannel)
{
    std::vector<std::thread> threads;
    std::vector<const QLoggingCategory*> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &Log::recording(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::set<const QLoggingCategory*>(seen.begin(), seen.end()).size(), 1u);
}

TEST(LogTest, LineNamesTheChannelAndLevel)
{
    EXPECT_EQ(Log::formatLine(QtInfoMsg, "dk.kestrelbloom.Kestrelbloom.video", QStringLiteral("Kamera startet"),
                              QStringLiteral("T")),
              QStringLiteral("T [video] info: Kamera startet"));
    EXPECT_EQ(Log::formatLine(QtWarningMsg, "qt.network", QStringLiteral("x"), QStringLiteral("T")),
              QStringLiteral("T [qt.network] error: x"));
    EXPECT_EQ(Log::formatLine(QtCriticalMsg, nullptr, QStringLiteral("y"), QStringLiteral("T")),
              QStringLiteral("T [default] fault: y"));
}

TEST(LogTest, HandlerAppendsToTheLogFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Logs/kestrelbloom.log"));
    Log::installMessageHandler(path);
    qCInfo(Log::audio, "Lydmotor startet: %d kanaler", 8);
    qInstallMessageHandler(nullptr);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("[audio] info: Lydmotor startet: 8 kanaler"))) << text.toStdString();
}

} // namespace
} // namespace kb
