/*
 * Covers a settings store kept in one JSON file, where a second store object on the same path
 * plays the part of a restart. Values must come back with their types, and typed reads of anything
 * else must not convert. The later tests plant bad files before constructing a store: damaged ones
 * are moved to a .corrupt name and saving goes on, while unreadable ones stay untouched and the
 * store holds new values in memory only.
 */
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sys/stat.h>

namespace kb {
namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The subfolder does not exist in a fresh temporary folder, so the store has to create it when
    // saving; tests that plant a file first call mkpath() themselves.
    QString path() const { return dir.filePath(QStringLiteral("Kestrelbloom/settings.json")); }
};

TEST_F(UserDefaultsTest, ValuesKeepTheirTypesAcrossARestart)
{
    {
        UserDefaults store(path());
        store.setString(QStringLiteral("sessionName"), QStringLiteral("Morgenshow æøå"));
        store.setBoolean(QStringLiteral("callEnabled"), false);
        store.setInteger(QStringLiteral("controlAPIPort"), 9721);
        // A whole number on purpose: written without a decimal part, it would come back as an
        // integer and fail the check on integerValue() below.
        store.setReal(QStringLiteral("fadeDuration"), 1.0);
        // The 24 bytes are 21 of text, a NUL, an x and the literal's own closing NUL, so storage
        // that stops at the first NUL would lose the end.
        store.setData(QStringLiteral("recordingQuality"), QByteArray("{\"resolution\":\"auto\"}\0x", 24));
        // The second value is the largest signed 64-bit integer, which a double cannot hold
        // exactly; a detour through floating point would change it.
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
    // integer() gives 0 for an absent key and also for text, even text such as "12"; a caller that
    // must tell a stored zero from no value needs contains() or integerValue().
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
    // The file is inspected while the store is still alive, so a setter has to have written it by
    // the time it returns.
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
    // The text breaks off inside a string, as an interrupted write could leave it.
    file.write("{\"sessionName\": \"half");
    file.close();

    UserDefaults store(path());
    EXPECT_FALSE(store.contains(QStringLiteral("sessionName")));
    EXPECT_TRUE(QFile::exists(path() + QStringLiteral(".corrupt")));
    store.setString(QStringLiteral("sessionName"), QStringLiteral("Ny"));
    EXPECT_EQ(UserDefaults(path()).string(QStringLiteral("sessionName")), QStringLiteral("Ny"));
}

// Each damaged file is kept: a second one must not replace the first, which may hold the
// settings the operator wants back. When every numbered place is taken, the last goes.
TEST_F(UserDefaultsTest, EveryDamagedFileIsKeptUnderANumberOfItsOwn)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    const auto damage = [&](const QByteArray& bytes) {
        // The file is closed when the lambda returns, so the bytes are on disk before the store
        // opens the path.
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    const auto contents = [](const QString& name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Runs one round more than there are places. Round 1 goes to .corrupt, round 2 to .corrupt.2
    // and so on; the extra round replaces only the last place, so the one before it still holds
    // its own number.
    for (int i = 1; i <= UserDefaults::kMaxCorruptCopies + 1; ++i) {
        damage("{\"damaged\": " + QByteArray::number(i));
        // Constructing the store is enough to move the damaged file away; nothing is saved in this
        // loop.
        UserDefaults store(path());
        EXPECT_FALSE(store.contains(QStringLiteral("damaged")));
    }
    EXPECT_EQ(contents(path() + QStringLiteral(".corrupt")), QByteArray("{\"damaged\": 1"));
    EXPECT_EQ(contents(path() + QStringLiteral(".corrupt.2")), QByteArray("{\"damaged\": 2"));
    EXPECT_EQ(contents(path() + QStringLiteral(".corrupt.%1").arg(UserDefaults::kMaxCorruptCopies - 1)),
              QByteArray("{\"damaged\": ") + QByteArray::number(UserDefaults::kMaxCorruptCopies - 1));
    EXPECT_EQ(contents(path() + QStringLiteral(".corrupt.%1").arg(UserDefaults::kMaxCorruptCopies)),
              QByteArray("{\"damaged\": ") + QByteArray::number(UserDefaults::kMaxCorruptCopies + 1));
    EXPECT_FALSE(QFileInfo::exists(path() + QStringLiteral(".corrupt.%1").arg(UserDefaults::kMaxCorruptCopies + 1)));
}

// Damaged files go aside and the store saves afresh; files that are there but cannot be
// read stay exactly as they were, and nothing is written over them. None of them takes
// the start down or holds it up.
TEST_F(UserDefaultsTest, BadFilesAreSetAsideOrLeftAlone)
{
    // What the store does with the planted file: moves it to .corrupt and saves afresh, leaves it
    // and stops writing to disk, or reads it as normal settings.
    enum class Fate { setAside, leftAlone, loaded };
    struct Case {
        const char* name;
        std::function<bool(const QString& path)> make; // false: this machine cannot make it
        Fate fate;
    };
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    const int depth = UserDefaults::kMaxNestingDepth;
    // A settings object `levels` deep: {"sessionName":"Deep","a":{"a":…{}…}}.
    const auto withNesting = [](int levels) {
        // The outer object and the innermost {} make two levels and the repeats add the rest, so
        // levels must be at least 2. With 4 there are two repeats:
        // {"sessionName":"Deep","a":{"a":{"a":{}}}}.
        return "{\"sessionName\":\"Deep\",\"a\":" + QByteArray("{\"a\":").repeated(levels - 2) + "{}" +
               QByteArray(levels - 2, '}') + "}";
    };
    const Case cases[] = {
        {"nested 100000 levels deep",
         [&](const QString& p) {
             // The brackets balance, so only the depth is wrong. Code that recursed once per
             // bracket could run out of stack here and take the whole process down.
             return write(p, "{\"sessionName\":\"Deep\",\"a\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}");
         },
         Fate::setAside},
        {"nested one level too deep", [&](const QString& p) { return write(p, withNesting(depth + 1)); }, Fate::setAside},
        {"nested as deep as allowed", [&](const QString& p) { return write(p, withNesting(depth)); }, Fate::loaded},
        {"brackets inside text are no nesting",
         [&](const QString& p) { return write(p, "{\"sessionName\":\"" + QByteArray(5000, '[') + "\\\"{\"}"); }, Fate::loaded},
        {"larger than any settings file",
         [&](const QString& p) {
             // The filler alone is as long as the limit, so the key and quotes around it push the
             // file just over while it remains valid JSON.
             return write(p, "{\"sessionName\":\"" + QByteArray(UserDefaults::kMaxFileBytes, 'x') + "\"}");
         },
         Fate::setAside},
        {"an array, not an object", [&](const QString& p) { return write(p, "[1,2]"); }, Fate::setAside},
        {"no read permission",
         [&](const QString& p) {
             if (!write(p, "{\"sessionName\":\"Mine\"}"))
                 return false;
             ::chmod(QFile::encodeName(p).constData(), 0);
             QFile probe(p);
             return !probe.open(QIODevice::ReadOnly); // root reads it anyway
         },
         Fate::leftAlone},
        {"a folder in its place", [](const QString& p) { return QDir().mkdir(p); }, Fate::leftAlone},
        {"a pipe in its place",
         [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }, Fate::leftAlone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each row keeps one row's .corrupt copy from being seen by the next.
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("settings.json"));
        if (!c.make(file)) {
            std::cout << "Row not run: " << c.name << " cannot be made here (running as root?)\n";
            continue;
        }
        // Taken before the store exists, because its constructor may already move the file. stat()
        // needs no read permission on the file itself, so it also works for the unreadable row.
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);

        // A plain blocking open of a pipe for reading waits until a writer appears, so for that
        // row the constructor must avoid one or the test would hang here.
        UserDefaults store(file);
        EXPECT_EQ(store.writesToDisk(), c.fate != Fate::leftAlone);
        EXPECT_EQ(store.contains(QStringLiteral("sessionName")), c.fate == Fate::loaded);
        EXPECT_EQ(QFileInfo::exists(file + QStringLiteral(".corrupt")), c.fate == Fate::setAside);
        store.setString(QStringLiteral("controlAPIToken"), QStringLiteral("ABCDEFGHJKMNPQRSTUVW"));
        // Holds for every row: when nothing goes to disk, the value still has to be served from
        // memory.
        EXPECT_EQ(store.string(QStringLiteral("controlAPIToken")), QStringLiteral("ABCDEFGHJKMNPQRSTUVW"));

        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &after), 0);
        // The inode reveals a new file renamed over the old one, and the modification time a
        // rewrite in place that happens to keep the size.
        if (c.fate == Fate::leftAlone) {
            EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not a replacement";
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_size, before.st_size);
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        } else {
            // A fresh store finds the value on disk, for a damaged file in the new one written at
            // the old path.
            EXPECT_EQ(UserDefaults(file).string(QStringLiteral("controlAPIToken")),
                      QStringLiteral("ABCDEFGHJKMNPQRSTUVW"));
        }
    }
}

} // namespace
} // namespace kb
