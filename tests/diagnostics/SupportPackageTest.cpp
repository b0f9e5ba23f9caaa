// The support package over a real application state: what the archive holds (and never
// holds), the upload to a local service with every way a reply can fail, and the save.

#include "AppStateTestSupport.h"

#include "app/AppState.h"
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

    // Six reports (the oldest is left out), two core dumps and a link.
    void makeCrashReports()
    {
        for (int i = 1; i <= 6; ++i) {
            const QString report = QDir(crashFolder()).filePath(QStringLiteral("Kestrelbloom-%1.crash").arg(i));
            write(report, "crash " + QByteArray::number(i));
            setModified(report, 1000 - i * 100);
        }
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

    test::AppStateRig rig;
    QTemporaryDir work;
    QString token;
    std::optional<QString> saveTo;
    QStringList proposedNames;
};

TEST_F(SupportPackageTest, TheSavedArchiveHoldsTheReportsAndRecordsButNoSecretAndNoMedia)
{
    saveTo = work.filePath(QStringLiteral("saved/package.zip"));
    QDir().mkpath(work.filePath(QStringLiteral("saved")));
    write(*saveTo, "an older file");
    SupportPackage package(options({}), nullptr);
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

    // The archive stays, private, in its own folder; the staging folder is gone.
    const QFileInfo archive(package.archivePath());
    ASSERT_TRUE(archive.isFile());
    EXPECT_EQ(modeOf(archive.filePath()), 0600);
    EXPECT_EQ(modeOf(archive.path()), 0700);
    EXPECT_EQ(QDir(archive.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{archive.fileName()});
    EXPECT_EQ(modeOf(*saveTo), 0600);
}

TEST_F(SupportPackageTest, SavingCancelledEndsIdleAndKeepsTheArchive)
{
    SupportPackage package(options({}), nullptr);
    package.collectAndSave(*rig.state);
    waitForTheFlow(package);
    EXPECT_EQ(package.state(), AbstractSupportPackage::State{});
    EXPECT_TRUE(QFileInfo(package.archivePath()).isFile());

    saveTo = work.filePath(QStringLiteral("no such folder/package.zip"));
    package.collectAndSave(*rig.state);
    waitForTheFlow(package);
    EXPECT_EQ(package.state().kind, Kind::failed);
    EXPECT_EQ(package.state().detail,
              QStringLiteral("Cannot save the support package to %1 (No such file or directory)").arg(*saveTo));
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
        EXPECT_TRUE(QFileInfo(package.archivePath()).isFile());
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
    const QString moved = server.baseURL() + QStringLiteral("elsewhere");

    struct Case {
        const char* name;
        test::FakeHttpServer::Reply reply;
        QString url;
        AbstractSupportPackage::State expected;
    };
    const auto failed = [](int status) { return AbstractSupportPackage::State{Kind::failed, SupportUpload::rejected(status).message}; };
    const Case cases[] = {
        {"accepted", {200, "OK", R"({"id":"K-1"})", {}}, server.baseURL(), {Kind::uploaded, QStringLiteral("K-1")}},
        {"created", {201, "Created", R"({"id":"x"})", {}}, server.baseURL(), failed(201)},
        {"a number among the texts", {200, "OK", R"({"id":"x","n":1})", {}}, server.baseURL(), failed(200)},
        {"an id with a line break", {200, "OK", R"({"id":"x\nQC-SUPPORT-ID: y"})", {}}, server.baseURL(), failed(200)},
        {"not JSON", {200, "OK", "K-1", {}}, server.baseURL(), failed(200)},
        {"redirected", {302, "Found", {}, {{"Location", moved.toUtf8()}}}, server.baseURL(), failed(302)},
        {"refused", {}, refusedURL, failed(0)},
    };
    for (const Case& c : cases) {
        server.setReply(c.reply);
        const auto before = server.requests().size();
        SupportPackage each(options(c.url), nullptr);
        each.collectAndUpload(*rig.state);
        waitForTheFlow(each);
        EXPECT_EQ(each.state(), c.expected) << c.name << ": " << each.state().detail.toStdString();
        // One request at most: a redirect is never followed.
        const auto requests = server.requests();
        EXPECT_LE(requests.size(), before + 1) << c.name;
        if (c.expected.kind == Kind::uploaded) {
            QFile archive(each.archivePath());
            ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
            EXPECT_EQ(requests.back().body, archive.readAll());
        }
    }
    EXPECT_EQ(failed(0).detail,
              QStringLiteral("Upload failed (HTTP 0). Use \"Save as file\" and attach it to your email instead."));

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
