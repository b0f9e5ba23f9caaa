// The support package over a real application state: what the archive holds (and never
// holds), the upload to a local service with every way a reply can fail, and the save.

#include "AppStateTestSupport.h"

#include "app/state/AppState.h"
#include "diagnostics/SupportPackage.h"
#include "diagnostics/SupportUpload.h"
#include "platform/ApplicationInfo.h"
#include "support/FakeHttpServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace kb {
namespace {

using Kind = AbstractSupportPackage::State::Kind;

const QString kCallSecret = QStringLiteral("call-service-Secret-9431");

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

void setModified(const QString& path, qint64 secondsAgo)
{
    const qint64 time = QDateTime::currentSecsSinceEpoch() - secondsAgo;
    struct utimbuf times {};
    times.actime = time;
    times.modtime = time;
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0) << path.toStdString();
}

unsigned modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

QByteArray unzip(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("unzip"), arguments);
    if (!process.waitForFinished(60'000))
        return {};
    return process.readAllStandardOutput();
}

class SupportPackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
            GTEST_SKIP() << "unzip missing";
        rig.defaults.setString(QStringLiteral("callServiceKey"), kCallSecret);
        token = rig.state->settings().controlAPIToken();
        ASSERT_FALSE(token.isEmpty());
        makeStorage();
        makeCrashReports();
        const QByteArray now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
        write(logFile(), QDateTime::currentDateTime().addDays(-2).toString(Qt::ISODateWithMs).toUtf8()
                             + " [app] info: gammel linje\n" + now + " [app] info: Kontroltoken " + token.toUtf8()
                             + " og nøgle " + kCallSecret.toUtf8() + "\n");
    }

    QString logFile() const { return work.filePath(QStringLiteral("data/Logs/kestrelbloom.log")); }
    QString crashFolder() const { return work.filePath(QStringLiteral("data/Crashes")); }

    // Five folders in the storage folder, the newest not a recording, one recording with a
    // movie, and a link to a folder elsewhere that is newer than all of them.
    void makeStorage()
    {
        const QString storage = rig.storagePath();
        const char* sessions[] = {"Show_2025-01-01T1000", "Show_2025-01-02T1000", "Show_2025-01-03T1000",
                                  "Show_2025-01-04T1000"};
        for (int i = 0; i < 4; ++i) {
            const QString folder = QDir(storage).filePath(QString::fromLatin1(sessions[i]));
            write(folder + QStringLiteral("/session.json"), "{\"name\": \"Show\"}");
            write(folder + QStringLiteral("/SESSION-INFO.txt"), "Kontrol: " + token.toUtf8());
            write(folder + QStringLiteral("/Video ISO/Cam1.mov"), QByteArray(1000, 'm'));
            setModified(folder, 4000 - i * 1000);
        }
        const QString other = QDir(storage).filePath(QStringLiteral("Not a session"));
        QDir().mkpath(other);
        setModified(other, 10);
        write(work.filePath(QStringLiteral("elsewhere/session.json")), "{\"private\": true}");
        ASSERT_TRUE(QFile::link(work.filePath(QStringLiteral("elsewhere")), QDir(storage).filePath(QStringLiteral("Linked"))));
    }

    // Six reports (the oldest is left out), another program's newer report, two core
    // dumps and a link.
    void makeCrashReports()
    {
        for (int i = 1; i <= 6; ++i) {
            const QString report = QDir(crashFolder()).filePath(QStringLiteral("Kestrelbloom-%1.crash").arg(i));
            write(report, "crash " + QByteArray::number(i));
            setModified(report, 1000 - i * 100);
        }
        write(QDir(crashFolder()).filePath(QStringLiteral("other-app.crash")), "not ours");
        write(QDir(crashFolder()).filePath(QStringLiteral("core")), "dump");
        write(QDir(crashFolder()).filePath(QStringLiteral("core.4242")), "dump");
        ASSERT_TRUE(QFile::link(QStringLiteral("/etc/hostname"), QDir(crashFolder()).filePath(QStringLiteral("Kestrelbloom-7.crash"))));
    }

    SupportPackage::Options options(const QString& serverURL)
    {
        SupportPackage::Options made;
        made.collector.temporaryFolder = work.filePath(QStringLiteral("tmp"));
        made.collector.logFilePath = logFile();
        made.collector.crashFolder = crashFolder();
        made.serverURL = serverURL;
        made.chooseSaveLocation = [this](const QString& proposed) -> std::optional<QString> {
            proposedNames << proposed;
            // The archive as it waits for the user, in its private folder.
            const QFileInfo archive(archiveWaiting ? archiveWaiting->archivePath() : QString());
            archiveModes = {modeOf(archive.filePath()), modeOf(archive.path())};
            return saveTo;
        };
        QDir().mkpath(made.collector.temporaryFolder);
        return made;
    }

    // Waits for the flow to leave collecting and uploading.
    void waitForTheFlow(SupportPackage& package)
    {
        ASSERT_TRUE(test::waitUntil(
            [&] { return package.state().kind != Kind::collecting && package.state().kind != Kind::uploading; },
            std::chrono::seconds(90)));
    }

    // What a flow left in the temporary folder.
    QStringList leftBehind() const
    {
        return QDir(work.filePath(QStringLiteral("tmp"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    test::AppStateRig rig;
    QTemporaryDir work;
    QString token;
    std::optional<QString> saveTo;
    QStringList proposedNames;
    const SupportPackage* archiveWaiting = nullptr;
    std::pair<unsigned, unsigned> archiveModes; // the archive's and its folder's, when saving
};

TEST_F(SupportPackageTest, TheSavedArchiveHoldsTheReportsAndRecordsButNoSecretAndNoMedia)
{
    saveTo = work.filePath(QStringLiteral("saved/package.zip"));
    QDir().mkpath(work.filePath(QStringLiteral("saved")));
    write(*saveTo, "an older file");
    SupportPackage package(options({}), nullptr);
    archiveWaiting = &package;
    package.collectAndSave(*rig.state);
    EXPECT_EQ(package.state().kind, Kind::collecting);
    waitForTheFlow(package);
    ASSERT_EQ(package.state(), (AbstractSupportPackage::State{Kind::saved, *saveTo})) << package.state().detail.toStdString();

    ASSERT_EQ(proposedNames.size(), 1);
    EXPECT_TRUE(proposedNames.front().startsWith(QStringLiteral("Kestrelbloom-Support-")));
    EXPECT_TRUE(proposedNames.front().endsWith(QStringLiteral("Z.zip")));
    const QStringList names = QString::fromUtf8(unzip({QStringLiteral("-Z1"), *saveTo})).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(names, (QStringList{
                         QStringLiteral("app-log-24h.txt"),
                         QStringLiteral("crashes/"),
                         QStringLiteral("crashes/Kestrelbloom-2.crash"),
                         QStringLiteral("crashes/Kestrelbloom-3.crash"),
                         QStringLiteral("crashes/Kestrelbloom-4.crash"),
                         QStringLiteral("crashes/Kestrelbloom-5.crash"),
                         QStringLiteral("crashes/Kestrelbloom-6.crash"),
                         QStringLiteral("hardware.txt"),
                         QStringLiteral("sessions/"),
                         QStringLiteral("sessions/Not a session/"),
                         QStringLiteral("sessions/Show_2025-01-03T1000/"),
                         QStringLiteral("sessions/Show_2025-01-03T1000/SESSION-INFO.txt"),
                         QStringLiteral("sessions/Show_2025-01-03T1000/session.json"),
                         QStringLiteral("sessions/Show_2025-01-04T1000/"),
                         QStringLiteral("sessions/Show_2025-01-04T1000/SESSION-INFO.txt"),
                         QStringLiteral("sessions/Show_2025-01-04T1000/session.json"),
                         QStringLiteral("settings.txt"),
                         QStringLiteral("system.txt"),
                     }));

    // Folders 0700, files 0600; no entry holds the control token or the call secret.
    for (const QByteArray& line : unzip({QStringLiteral("-Z"), *saveTo}).split('\n')) {
        if (line.startsWith('d') || line.startsWith('-')) {
            EXPECT_TRUE(line.startsWith("drwx------") || line.startsWith("-rw-------")) << line.toStdString();
        }
    }
    for (const QString& name : names) {
        const QByteArray content = unzip({QStringLiteral("-p"), *saveTo, name});
        EXPECT_FALSE(content.contains(token.toUtf8())) << name.toStdString();
        EXPECT_FALSE(content.contains(kCallSecret.toUtf8())) << name.toStdString();
    }
    const QString log = QString::fromUtf8(unzip({QStringLiteral("-p"), *saveTo, QStringLiteral("app-log-24h.txt")}));
    EXPECT_TRUE(log.contains(QStringLiteral("Kontroltoken [redacted] og nøgle [redacted]"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("gammel linje")));
    const QString settings = QString::fromUtf8(unzip({QStringLiteral("-p"), *saveTo, QStringLiteral("settings.txt")}));
    EXPECT_TRUE(settings.contains(QStringLiteral("storagePath = ") + rig.storagePath())) << settings.toStdString();
    EXPECT_FALSE(settings.contains(QStringLiteral("controlAPIToken")));

    // The archive waited, private, in its own folder; once saved, only the user's copy
    // is left.
    EXPECT_EQ(archiveModes, (std::pair<unsigned, unsigned>{0600, 0700}));
    EXPECT_FALSE(QFileInfo::exists(package.archivePath()));
    EXPECT_EQ(leftBehind(), QStringList());
    EXPECT_EQ(modeOf(*saveTo), 0600);
}

// Secrets in every form that once reached a package: settings keys of other names, a
// key under another key, a webhook's token, a password in a logged address that is in no
// setting, and a secret in a session folder's name, which becomes an entry's name.
TEST_F(SupportPackageTest, NoFormOfASecretReachesTheArchiveOrItsNames)
{
    const std::pair<const char*, const char*> keyed[] = {
        {"passwd", "pw-Alpha-1"}, {"pwd", "pw-Bravo-2"}, {"auth", "au-Charlie-3"}, {"bearer", "be-Delta-4"}};
    for (const auto& [key, value] : keyed)
        rig.defaults.setString(QString::fromLatin1(key), QString::fromLatin1(value));
    rig.defaults.setStringDictionary(QStringLiteral("streamOutput"),
                                     {{QStringLiteral("url"), QStringLiteral("rtmp://ingest.example.com/live")},
                                      {QStringLiteral("streamKey"), QStringLiteral("sk-Echo-5")}});
    rig.defaults.setString(QStringLiteral("webhookURL"), QStringLiteral("https://hooks.example.com/notify?token=wh-Foxtrot-6"));
    write(QDir(rig.storagePath()).filePath(QStringLiteral("Show sk-Echo-5/session.json")),
          R"({"name": "Show sk-Echo-5", "ingest": "rtmp://anna:pw-Golf-7@ingest.example.com/live"})");
    QFile log(logFile());
    ASSERT_TRUE(log.open(QIODevice::Append));
    log.write(QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8()
              + " [app] info: Forbinder til rtmp://anna:pw-Golf-7@ingest.example.com/live og "
                "https://hooks.example.com/notify?token=wh-Foxtrot-6 med be-Delta-4\n");
    log.close();

    saveTo = work.filePath(QStringLiteral("package.zip"));
    SupportPackage package(options({}), nullptr);
    package.collectAndSave(*rig.state);
    waitForTheFlow(package);
    ASSERT_EQ(package.state().kind, Kind::saved) << package.state().detail.toStdString();

    const QByteArray names = unzip({QStringLiteral("-Z1"), *saveTo});
    EXPECT_TRUE(names.contains("sessions/Show [redacted]/session.json\n")) << names.toStdString();
    const char* secrets[] = {"pw-Alpha-1", "pw-Bravo-2", "au-Charlie-3", "be-Delta-4", "sk-Echo-5", "wh-Foxtrot-6", "pw-Golf-7"};
    const QByteArray everything = names + unzip({QStringLiteral("-p"), *saveTo});
    for (const char* secret : secrets)
        EXPECT_FALSE(everything.contains(secret)) << secret;

    const QString settings = QString::fromUtf8(unzip({QStringLiteral("-p"), *saveTo, QStringLiteral("settings.txt")}));
    EXPECT_TRUE(settings.contains(QStringLiteral("webhookURL = https://hooks.example.com/notify?token=[redacted]\n")))
        << settings.toStdString();
    EXPECT_TRUE(settings.contains(
        QStringLiteral("streamOutput = {\"streamKey\":\"[redacted]\",\"url\":\"rtmp://ingest.example.com/live\"}\n")))
        << settings.toStdString();
    const QString log24 = QString::fromUtf8(unzip({QStringLiteral("-p"), *saveTo, QStringLiteral("app-log-24h.txt")}));
    EXPECT_TRUE(log24.contains(QStringLiteral("Forbinder til rtmp://[redacted]@ingest.example.com/live og "
                                              "https://hooks.example.com/notify?token=[redacted] med [redacted]\n")))
        << log24.toStdString();
}

TEST_F(SupportPackageTest, SavingCancelledEndsIdleAndRemovesTheArchive)
{
    SupportPackage package(options({}), nullptr);
    package.collectAndSave(*rig.state);
    waitForTheFlow(package);
    EXPECT_EQ(package.state(), AbstractSupportPackage::State{});
    EXPECT_FALSE(package.archivePath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(package.archivePath()));
    EXPECT_EQ(leftBehind(), QStringList());

    saveTo = work.filePath(QStringLiteral("no such folder/package.zip"));
    package.collectAndSave(*rig.state);
    waitForTheFlow(package);
    EXPECT_EQ(package.state().kind, Kind::failed);
    EXPECT_EQ(package.state().detail,
              QStringLiteral("Cannot save the support package to %1 (No such file or directory)").arg(*saveTo));
    EXPECT_EQ(leftBehind(), QStringList());
}

// Without a usable service address the package is still collected and packed, then the
// flow fails with the configuration's text.
TEST_F(SupportPackageTest, UploadWithoutAServiceFailsAfterCollecting)
{
    for (const QString& url : {QString(), QStringLiteral("http://support.example.com/")}) {
        SupportPackage package(options(url), nullptr);
        package.collectAndUpload(*rig.state);
        waitForTheFlow(package);
        EXPECT_EQ(package.state(), (AbstractSupportPackage::State{Kind::failed, QStringLiteral("No support server configured.")}))
            << url.toStdString();
        EXPECT_FALSE(package.archivePath().isEmpty()) << "packed";
        EXPECT_EQ(leftBehind(), QStringList());
    }
}

TEST_F(SupportPackageTest, OnlyOneFlowRunsAtATime)
{
    SupportPackage package(options({}), nullptr);
    package.collectAndUpload(*rig.state);
    package.collectAndSave(*rig.state); // dropped: the upload flow is collecting
    waitForTheFlow(package);
    EXPECT_EQ(package.state().kind, Kind::failed);
    EXPECT_TRUE(proposedNames.isEmpty());

    // From a result a new flow starts at once.
    package.collectAndSave(*rig.state);
    EXPECT_EQ(package.state(), (AbstractSupportPackage::State{Kind::collecting, {}}));
    waitForTheFlow(package);
}

TEST_F(SupportPackageTest, TheServiceMustAnswer200WithAnObjectOfTextsHoldingAnID)
{
    test::FakeHttpServer server;
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString refusedURL = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    closed.close();
    // Takes the connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QString silentURL = QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort());
    const QString moved = server.baseURL() + QStringLiteral("elsewhere");

    struct Case {
        const char* name;
        test::FakeHttpServer::Reply reply;
        QString url;
        AbstractSupportPackage::State expected;
    };
    const auto failed = [](int status) { return AbstractSupportPackage::State{Kind::failed, SupportUpload::rejected(status).message}; };
    const auto unsent = [](const char* reason) {
        return AbstractSupportPackage::State{
            Kind::failed, QStringLiteral("Upload failed (%1). Use \"Save as file\" and attach it to your email instead.")
                              .arg(QLatin1String(reason))};
    };
    const Case cases[] = {
        {"accepted", {200, "OK", R"({"id":"K-1"})", {}}, server.baseURL(), {Kind::uploaded, QStringLiteral("K-1")}},
        {"created", {201, "Created", R"({"id":"x"})", {}}, server.baseURL(), failed(201)},
        {"a number among the texts", {200, "OK", R"({"id":"x","n":1})", {}}, server.baseURL(), failed(200)},
        {"an id with a line break", {200, "OK", R"({"id":"x\nQC-SUPPORT-ID: y"})", {}}, server.baseURL(), failed(200)},
        {"not JSON", {200, "OK", "K-1", {}}, server.baseURL(), failed(200)},
        {"redirected", {302, "Found", {}, {{"Location", moved.toUtf8()}}}, server.baseURL(), failed(302)},
        // No reply at all: the user reads what went wrong with the connection.
        {"refused", {}, refusedURL, unsent("Connection refused")},
        {"no answer", {}, silentURL, unsent("the support server did not answer within 1.5 seconds")},
    };
    for (const Case& c : cases) {
        server.setReply(c.reply);
        const auto before = server.requests().size();
        SupportPackage::Options made = options(c.url);
        if (c.url == silentURL)
            made.uploadTimeoutMilliseconds = 1500;
        SupportPackage each(std::move(made), nullptr);
        each.collectAndUpload(*rig.state);
        waitForTheFlow(each);
        EXPECT_EQ(each.state(), c.expected) << c.name << ": " << each.state().detail.toStdString();
        // One request at most: a redirect is never followed.
        const auto requests = server.requests();
        EXPECT_LE(requests.size(), before + 1) << c.name;
        if (c.expected.kind == Kind::uploaded) {
            const QString received = work.filePath(QStringLiteral("received.zip"));
            write(received, requests.back().body);
            EXPECT_TRUE(unzip({QStringLiteral("-Z1"), received}).contains("system.txt\n")) << "the archive sent";
        }
        // Sent or not, the package does not stay behind.
        EXPECT_FALSE(QFileInfo::exists(each.archivePath())) << c.name;
        EXPECT_EQ(leftBehind(), QStringList()) << c.name;
    }

    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    const auto& first = requests.front();
    EXPECT_EQ(first.method, QByteArray("POST"));
    EXPECT_EQ(first.path, QByteArray("/api/v1/support"));
    EXPECT_EQ(first.headers.value("content-type"), QByteArray("application/zip"));
    EXPECT_EQ(first.headers.value("x-app-version"),
              QStringLiteral("%1 (%2)").arg(ApplicationInfo::shortVersion(), ApplicationInfo::buildVersion()).toUtf8());
    EXPECT_TRUE(first.headers.value("x-macos-version").contains("Linux ")) << first.headers.value("x-macos-version").toStdString();
}

} // namespace
} // namespace kb
