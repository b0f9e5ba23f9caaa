// The built program over settings files that a crash, a hand edit or a stray command left
// behind: each start finishes its recording check without crashing or hanging, keeps or
// sets aside the file as it should, and records or refuses the recording with a clear
// error.

#include "ProgramRun.h"

#include "project/SessionManifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <sys/stat.h>

namespace kb {
namespace {

namespace fs = std::filesystem;
using test::ProgramRun;

// What becomes of the file at the settings path.
enum class Outcome {
    setAside, // moved to "<path>.corrupt" unchanged; a fresh file takes its place
    keptAsIs, // unreadable: left exactly as it was, nothing written over it
    used,     // read and used
};

struct BadSettings {
    const char* name;
    // Puts the bad settings in place; false (with a reason in `skip`) when this machine
    // cannot make the case.
    std::function<bool(ProgramRun&, std::string& skip)> make;
    Outcome outcome;
    // The codec line the session record shows; empty when the recording must be refused.
    const char* codecLine;
};

// Names the row in test output.
void PrintTo(const BadSettings& row, std::ostream* out)
{
    *out << row.name;
}

QByteArray settingsWith(const ProgramRun& run, const QJsonObject& extra)
{
    QJsonObject settings{{QStringLiteral("storagePath"), run.storagePath()},
                         {QStringLiteral("onboardingShown"), true}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        settings.insert(it.key(), it.value());
    return QJsonDocument(settings).toJson();
}

// The recording quality as the settings store holds it: JSON in a data value.
QJsonObject qualityWithBitrate(const char* mbps)
{
    const QByteArray quality = QByteArray(R"j({"resolution":"Auto (match source)","frameRate":"Auto (match source)",)j"
                                          R"j("bitratePreset":"Custom","manualBitrateMbps":)j") +
                               mbps + '}';
    return {{QStringLiteral("recordingQuality"),
             QJsonObject{{QStringLiteral("$data"), QString::fromLatin1(quality.toBase64())}}}};
}

// Written as text: a JSON writer would refuse these numbers.
bool writeWithBitrate(ProgramRun& run, const char* mbps, const QByteArray& moreNumbers = {})
{
    QByteArray text = settingsWith(run, qualityWithBitrate(mbps));
    text.insert(text.indexOf('{') + 1, moreNumbers);
    run.writeSettings(text);
    return true;
}

const BadSettings kCases[] = {
    {"NestedDeeperThanAnyStack",
     [](ProgramRun& run, std::string&) {
         constexpr int kLevels = 100000;
         run.writeSettings("{\"storagePath\": \"" + run.storagePath().toUtf8() + "\", \"deep\": " +
                           QByteArray(kLevels, '[') + QByteArray(kLevels, ']') + "}");
         return true;
     },
     Outcome::setAside, "H.264"},
    {"WithoutReadPermission",
     [](ProgramRun& run, std::string& skip) {
         run.writeSettings(settingsWith(run, {{QStringLiteral("controlAPIToken"), QStringLiteral("KEEPTHISTOKEN2345678")}}));
         ::chmod(QFile::encodeName(run.settingsPath()).constData(), 0);
         QFile probe(run.settingsPath());
         if (probe.open(QIODevice::ReadOnly)) {
             skip = "this user (root) reads files without read permission";
             return false;
         }
         return true;
     },
     Outcome::keptAsIs, "H.264"},
    {"AFolderInItsPlace",
     [](ProgramRun& run, std::string&) { return QFile::remove(run.settingsPath()) && QDir().mkdir(run.settingsPath()); },
     Outcome::keptAsIs, "H.264"},
    {"APipeInItsPlace",
     [](ProgramRun& run, std::string&) {
         return QFile::remove(run.settingsPath()) &&
                ::mkfifo(QFile::encodeName(run.settingsPath()).constData(), 0600) == 0;
     },
     Outcome::keptAsIs, "H.264"},
    {"NulInTheStorageFolder",
     [](ProgramRun& run, std::string&) {
         run.writeSettings(settingsWith(run, {{QStringLiteral("storagePath"), run.storagePath() + QChar(0) + "x"}}));
         return true;
     },
     Outcome::used, ""},
    {"ControlCharacterInTheStorageFolder",
     [](ProgramRun& run, std::string&) {
         run.writeSettings(settingsWith(run, {{QStringLiteral("storagePath"), run.storagePath() + QChar(0x1b) + "[2J"}}));
         return true;
     },
     Outcome::used, ""},
    {"HugeBitrate", [](ProgramRun& run, std::string&) { return writeWithBitrate(run, "1e15"); }, Outcome::used,
     "H.264, 1000 Mbit/s"},
    {"AstronomicNumbers",
     [](ProgramRun& run, std::string&) {
         return writeWithBitrate(run, "1e300",
                                 R"("fadeDuration": 1e300, "sourceTileMinWidth": 1e300, "someClipPreSeconds": 1e300, )"
                                 R"("callAutoCloseMinutes": 18446744073709551615, "callGuestVideoBehindMs": )"
                                 R"(-9223372036854775808, "deckLinkSourceIDs": [1e300, -1e300], )"
                                 R"("controlAPIPort": 1e300, "transitionStyle": "Fade", )");
     },
     Outcome::used, "H.264, 1000 Mbit/s"},
    {"NegativeBitrate", [](ProgramRun& run, std::string&) { return writeWithBitrate(run, "-5"); }, Outcome::used,
     "H.264, 0 Mbit/s"},
};

class BadSettingsFile : public ::testing::TestWithParam<BadSettings> {};

// What is at `path`, for comparing before and after: type, permissions and content.
QByteArray snapshot(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return "absent";
    QByteArray text = QByteArray::number(info.st_mode, 8);
    if (S_ISREG(info.st_mode)) {
        const int mode = info.st_mode & 07777;
        ::chmod(QFile::encodeName(path).constData(), 0600);
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            text += ':' + file.readAll();
        ::chmod(QFile::encodeName(path).constData(), mode);
    }
    return text;
}

TEST_P(BadSettingsFile, StartsRecordsOrRefusesAndKeepsOrSetsAsideTheFile)
{
    const BadSettings& c = GetParam();
    ProgramRun run;
    // Settings that could not be used fall back to the default storage folder in the home.
    run.useOwnHome();
    std::string skip;
    if (!c.make(run, skip))
        GTEST_SKIP() << skip;
    const QByteArray before = snapshot(run.settingsPath());

    run.start({QStringLiteral("--qc-optag"), QStringLiteral("1")});
    ASSERT_TRUE(run.finish(std::chrono::seconds(60))) << "hangs:\n" << run.log().toStdString();
    ASSERT_EQ(run.process.exitStatus(), QProcess::NormalExit) << run.log().toStdString();
    const QString log = run.log();

    switch (c.outcome) {
    case Outcome::setAside: {
        EXPECT_EQ(snapshot(run.settingsPath() + QStringLiteral(".corrupt")), before);
        QFile fresh(run.settingsPath());
        ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QJsonDocument::fromJson(fresh.readAll()).object().contains(QStringLiteral("controlAPIToken")));
        EXPECT_TRUE(log.contains(QStringLiteral("gemt som .corrupt"))) << log.toStdString();
        break;
    }
    case Outcome::keptAsIs:
        EXPECT_EQ(snapshot(run.settingsPath()), before);
        EXPECT_FALSE(QFileInfo::exists(run.settingsPath() + QStringLiteral(".corrupt")));
        EXPECT_TRUE(log.contains(QStringLiteral("rører ikke filen"))) << log.toStdString();
        break;
    case Outcome::used:
        EXPECT_FALSE(QFileInfo::exists(run.settingsPath() + QStringLiteral(".corrupt")));
        break;
    }

    const QString defaultStorage = run.homePath() + QStringLiteral("/Videos/Kestrelbloom");
    const QString storage = c.outcome == Outcome::used ? run.storagePath() : defaultStorage;
    const QString codecLine = QString::fromUtf8(c.codecLine);
    if (codecLine.isEmpty()) {
        EXPECT_TRUE(log.contains(QStringLiteral("Record-start fejlede: The storage folder"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("(its path contains a control character)"))) << log.toStdString();
        // Nothing was made where a NUL would have cut the path short.
        EXPECT_TRUE(run.sessionFolders(run.storagePath()).isEmpty());
        EXPECT_TRUE(run.sessionFolders(defaultStorage).isEmpty());
        return;
    }
    EXPECT_EQ(run.process.exitCode(), 0) << log.toStdString();
    const QStringList sessions = run.sessionFolders(storage);
    ASSERT_EQ(sessions.size(), 1) << storage.toStdString() << "\n" << log.toStdString();
    const auto manifest = SessionManifest::read(fs::path(storage.toStdString()) / sessions.front().toStdString());
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->durationSeconds) << "the final record";
    EXPECT_EQ(QString::fromStdString(manifest->videoCodec), codecLine);
}

INSTANTIATE_TEST_SUITE_P(KestrelbloomProcessTest, BadSettingsFile, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BadSettings>& row) { return std::string(row.param.name); });

} // namespace
} // namespace kb
