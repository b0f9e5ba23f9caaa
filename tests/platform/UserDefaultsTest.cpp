#include "platform/UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kb {
namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("Kestrelbloom/settings.json")); }
};

TEST_F(UserDefaultsTest, ValuesKeepTheirTypesAcrossARestart)
{
    {
        UserDefaults store(path());
        store.setString(QStringLiteral("sessionName"), QStringLiteral("Morgenshow æøå"));
        store.setBoolean(QStringLiteral("callEnabled"), false);
        store.setInteger(QStringLiteral("controlAPIPort"), 9721);
        store.setReal(QStringLiteral("fadeDuration"), 1.0);
        store.setData(QStringLiteral("recordingQuality"), QByteArray("{\"resolution\":\"auto\"}\0x", 24));
        store.setIntegerList(QStringLiteral("deckLinkSourceIDs"), {-5, 9223372036854775807LL});
    }
    UserDefaults store(path());
    EXPECT_EQ(store.string(QStringLiteral("sessionName")), QStringLiteral("Morgenshow æøå"));
    EXPECT_EQ(store.boolean(QStringLiteral("callEnabled")), false);
    EXPECT_EQ(store.integerValue(QStringLiteral("controlAPIPort")), 9721);
    EXPECT_DOUBLE_EQ(store.real(QStringLiteral("fadeDuration")), 1.0);
    EXPECT_FALSE(store.integerValue(QStringLiteral("fadeDuration"))); // a real stays a real
    EXPECT_EQ(store.data(QStringLiteral("recordingQuality")), QByteArray("{\"resolution\":\"auto\"}\0x", 24));
    const auto ids = store.array(QStringLiteral("deckLinkSourceIDs"));
    ASSERT_TRUE(ids);
    EXPECT_EQ((*ids)[1].get<std::int64_t>(), 9223372036854775807LL);
}

TEST_F(UserDefaultsTest, TypedReadsOfAbsentOrForeignValues)
{
    UserDefaults store(path());
    store.setBoolean(QStringLiteral("flag"), true);
    store.setString(QStringLiteral("text"), QStringLiteral("12"));
    EXPECT_FALSE(store.string(QStringLiteral("flag")));
    EXPECT_FALSE(store.boolean(QStringLiteral("text")));
    EXPECT_FALSE(store.data(QStringLiteral("text")));
    EXPECT_EQ(store.integer(QStringLiteral("absent")), 0);
    EXPECT_EQ(store.real(QStringLiteral("absent")), 0.0);
    EXPECT_EQ(store.integer(QStringLiteral("text")), 0);
    store.remove(QStringLiteral("flag"));
    EXPECT_FALSE(store.contains(QStringLiteral("flag")));
}

TEST_F(UserDefaultsTest, FileIsPrivateToTheUser)
{
    UserDefaults store(path());
    store.setString(QStringLiteral("controlAPIToken"), QStringLiteral("ABCDEFGHJKMNPQRSTUVW"));
    const QFileInfo info(path());
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                    | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

TEST_F(UserDefaultsTest, ACorruptFileIsSetAsideAndNewValuesStillSave)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"sessionName\": \"half");
    file.close();

    UserDefaults store(path());
    EXPECT_FALSE(store.contains(QStringLiteral("sessionName")));
    EXPECT_TRUE(QFile::exists(path() + QStringLiteral(".corrupt")));
    store.setString(QStringLiteral("sessionName"), QStringLiteral("Ny"));
    EXPECT_EQ(UserDefaults(path()).string(QStringLiteral("sessionName")), QStringLiteral("Ny"));
}

} // namespace
} // namespace kb
