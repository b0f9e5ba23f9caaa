// The texts of a support package: the settings filter and order, the hardware and system
// reports, the log's last 24 hours and the removal of secrets.

#include "diagnostics/SupportLogExcerpt.h"
#include "diagnostics/SupportRedaction.h"
#include "diagnostics/SupportReports.h"
#include "diagnostics/SupportSnapshot.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kb {
namespace {

TEST(SupportReportsTest, SettingsAreFilteredSortedByCodePointAndCut)
{
    QTemporaryDir dir;
    UserDefaults store(dir.filePath(QStringLiteral("s.json")));
    // Kept.
    store.setString(QStringLiteral("storagePath"), QStringLiteral("/home/me/Videos"));
    store.setBoolean(QStringLiteral("callEnabled"), true);
    store.setInteger(QStringLiteral("Zeta"), 7);
    store.setString(QStringLiteral("sessionName"), QString(700, QLatin1Char('x')));
    store.setString(QStringLiteral("note"), QStringLiteral("two\nlines"));
    store.setData(QStringLiteral("blob"), QByteArray(10, 'a'));
    // Left out: secrets, and keys holding the system's words ("ns" in transitionStyle
    // and markerDefinitions).
    for (const char* key : {"controlAPIToken", "callServiceSecret", "callServiceKey", "uploadPassword", "CREDENTIALS",
                            "transitionStyle", "markerDefinitions", "NSWindowFrame", "AppleLanguages", "WebKitCache",
                            "akSomething"})
        store.setString(QString::fromLatin1(key), QStringLiteral("hidden"));

    const auto lines = SupportSnapshot::settingsOf(store);
    QStringList keys;
    for (const auto& [key, value] : lines)
        keys << key;
    EXPECT_EQ(keys, (QStringList{QStringLiteral("Zeta"), QStringLiteral("blob"), QStringLiteral("callEnabled"),
                                 QStringLiteral("note"), QStringLiteral("sessionName"), QStringLiteral("storagePath")}));
    SupportSnapshot snapshot;
    snapshot.settings = lines;
    EXPECT_EQ(SupportReports::settingsText(snapshot),
              QStringLiteral("Zeta = 7\nblob = <10 bytes of data>\ncallEnabled = true\nnote = two\\nlines\n"
                             "sessionName = ")
                  + QString(600, QLatin1Char('x')) + QStringLiteral("\nstoragePath = /home/me/Videos\n"));
}

TEST(SupportReportsTest, HardwareListsSourcesStatusDevicesAndTracks)
{
    SupportSnapshot snapshot;
    snapshot.sources = {{QStringLiteral("Cam 1"), QStringLiteral("deckLink"), QStringLiteral("1920×1080 · 50 fps")},
                        {QStringLiteral("Pattern"), QStringLiteral("testPattern"), QString()}};
    snapshot.deckLinkStatus = QStringLiteral("1 device");
    snapshot.ndiStatus = QStringLiteral("NDI runtime not found");
    snapshot.sampleRate = 48000;
    snapshot.inputChannelCount = 4;
    snapshot.devices = {{QStringLiteral("Virtual Input"), QStringLiteral("virtual:in")}};
    snapshot.tracks = {{QStringLiteral("Host"), QStringLiteral("virtual:in"), 2, true},
                       {QStringLiteral("Spare"), std::nullopt, 0, false}};
    EXPECT_EQ(SupportReports::hardwareText(snapshot),
              QStringLiteral("VIDEO SOURCES\n"
                             "  Cam 1 [deckLink] 1920×1080 · 50 fps\n"
                             "  Pattern [testPattern] \n"
                             "\nDECKLINK\n  1 device\n"
                             "\nNDI\n  NDI runtime not found\n"
                             "\nAUDIO DEVICES (engine: 48000.0 Hz, 4 ch)\n"
                             "  Virtual Input [virtual:in]\n"
                             "\nAUDIO TRACKS\n"
                             "  Host: input=virtual:in ch2 armed=true\n"
                             "  Spare: input=- armed=false\n"));
    EXPECT_EQ(SupportReports::decimalText(44100.5), QStringLiteral("44100.5"));
}

TEST(SupportReportsTest, SystemReportNamesTheMachineAndEachScreen)
{
    SupportSnapshot snapshot;
    snapshot.takenAt = QDateTime(QDate(2025, 3, 1), QTime(10, 15, 30), Qt::UTC);
    snapshot.appVersion = QStringLiteral("0.1.0");
    snapshot.appBuild = QStringLiteral("0.1.0");
    SystemFacts facts;
    facts.osText = QStringLiteral("Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64");
    facts.model = QStringLiteral("LENOVO 21CB");
    facts.cpu = QStringLiteral("Test CPU");
    facts.ramBytes = (std::int64_t(31) << 30) + 123;
    facts.uptimeSeconds = 7199;
    const QString head = QStringLiteral("Kestrelbloom support package \u2014 2025-03-01 10:15:30 +0000\n"
                                        "App: 0.1.0 (build 0.1.0)\n"
                                        "OS: Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64\n"
                                        "Model: LENOVO 21CB\nCPU: Test CPU\nRAM: 31 GB\nUptime: 1 h\n");
    EXPECT_EQ(SupportReports::systemText(snapshot, facts), head);
    snapshot.screens = {{1920, 1080, 1}, {1512, 982, 2}};
    EXPECT_EQ(SupportReports::systemText(snapshot, facts),
              head + QStringLiteral("Display: 1920x1080 @1x\nDisplay: 1512x982 @2x\n"));

    // What this machine says of itself: the kernel is always there.
    const SystemFacts here = SystemFacts::read();
    EXPECT_TRUE(here.osText.contains(QStringLiteral("Linux "))) << here.osText.toStdString();
    EXPECT_GT(here.ramBytes, 0);
#if defined(__x86_64__) || defined(__aarch64__)
    EXPECT_FALSE(here.cpu.isEmpty()) << "the processor's model from /proc/cpuinfo";
#endif
}

TEST(SupportLogExcerptTest, KeepsTheLast24HoursWithTheirContinuationLines)
{
    const QDateTime now = QDateTime::currentDateTime();
    const auto line = [](const QDateTime& time, const char* text) {
        return time.toString(Qt::ISODateWithMs).toUtf8() + " [app] info: " + text + "\n";
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kestrelbloom.log"));
    QFile rotated(path + QStringLiteral(".1"));
    ASSERT_TRUE(rotated.open(QIODevice::WriteOnly));
    rotated.write(line(now.addDays(-3), "too old") + "  its continuation\n" + line(now.addSecs(-23 * 3600), "rotated"));
    rotated.close();
    QFile current(path);
    ASSERT_TRUE(current.open(QIODevice::WriteOnly));
    current.write(line(now.addSecs(-60), "recent") + "  a second line\n");
    current.close();

    const QString text = SupportLogExcerpt::excerpt(path, now.addSecs(-24 * 3600));
    EXPECT_FALSE(text.contains(QStringLiteral("too old")));
    EXPECT_FALSE(text.contains(QStringLiteral("its continuation")));
    EXPECT_TRUE(text.indexOf(QStringLiteral("rotated")) < text.indexOf(QStringLiteral("recent")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("recent\n  a second line\n"))) << text.toStdString();

    EXPECT_EQ(SupportLogExcerpt::excerpt(dir.filePath(QStringLiteral("missing.log")), now),
              QString::fromUtf8(SupportLogExcerpt::kEmptyNotice));
}

TEST(SupportLogExcerptTest, ALongLogKeepsItsLastFourMillionCharacters)
{
    const QDateTime now = QDateTime::currentDateTime();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kestrelbloom.log"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray stamp = now.toString(Qt::ISODateWithMs).toUtf8();
    for (int i = 0; i < 60'000; ++i)
        file.write(stamp + " [app] info: line " + QByteArray::number(i).rightJustified(6, '0') + " " + QByteArray(40, 'x') + "\n");
    file.close();
    const QString text = SupportLogExcerpt::excerpt(path, now.addSecs(-10));
    EXPECT_EQ(text.size(), SupportLogExcerpt::kMaxCharacters);
    EXPECT_TRUE(text.endsWith(QStringLiteral("line 059999 ") + QString(40, QLatin1Char('x')) + QLatin1Char('\n')));
}

// A settings file with secrets under keys of every kind, under other keys and in a
// list, one where the 600-character cut of its line falls inside it.
TEST(SupportReportsTest, SecretsAtAnyDepthAreCollectedAndNeverShownInTheSettings)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"passwd": "pw-Alpha-1", "pwd": "pw-Bravo-2", "auth": "au-Charlie-3", "bearer": "be-Delta-4",
                  "streamOutputs": {"youtube": {"name": "YT", "streamKey": "sk-Echo-5-0123456789"},
                                    "mirrors": [{"apiKey": "k9"}]},
                  "longOutput": {"description": ")" + QByteArray(560, 'x') + R"(", "streamKey": "sk-Golf-7-abcdefghij"},
                  "storagePath": "/home/me/Videos"})");
    file.close();
    const UserDefaults store(path);

    const QStringList secrets = SupportSnapshot::secretsOf(store);
    for (const char* secret : {"pw-Alpha-1", "pw-Bravo-2", "au-Charlie-3", "be-Delta-4", "sk-Echo-5-0123456789",
                               "k9", "sk-Golf-7-abcdefghij"})
        EXPECT_TRUE(secrets.contains(QString::fromLatin1(secret))) << secret;
    EXPECT_FALSE(secrets.contains(QStringLiteral("YT")));
    EXPECT_FALSE(secrets.contains(QStringLiteral("/home/me/Videos")));

    SupportSnapshot snapshot;
    snapshot.settings = SupportSnapshot::settingsOf(store);
    const QString text = SupportReports::settingsText(snapshot);
    EXPECT_TRUE(text.startsWith(QStringLiteral("longOutput = {\"description\":\"xxx"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("sk-Golf"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\nstoragePath = /home/me/Videos\n"
                                             "streamOutputs = {\"mirrors\":[{\"apiKey\":\"[redacted]\"}],"
                                             "\"youtube\":{\"name\":\"YT\",\"streamKey\":\"[redacted]\"}}\n")))
        << text.toStdString();
}

// A secret also reaches a package in other forms than its setting's: the password of an
// address as a word of its own, and any secret written into a session's name as the
// recorder spells it in the folder's name (and so the log and the record) and in the
// project files' names.
TEST(SupportReportsTest, EachSecretIsFoundInTheFormsTheRecorderWritesItIn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"callCredentialServerURL": "https://calluser:UrlPassw0rd@calls.example.com/api",
                  "callCredentialAccountKey": "acct.CALLKEY.7Z",
                  "streamKey": "sk_live_STREAMKEY9Q",
                  "relay": {"url": "rtmp://anna:p%40ss%2Fw0rd@relay.example.com/live"},
                  "deviceSecret": "dev.ID/42:x",
                  "sessionName": "Show sk_live_STREAMKEY9Q UrlPassw0rd acct.CALLKEY.7Z"})");
    file.close();
    const SupportRedaction redaction(SupportSnapshot::secretsOf(UserDefaults(path)));

    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"sessionName = Show sk_live_STREAMKEY9Q UrlPassw0rd acct.CALLKEY.7Z",
         "sessionName = Show [redacted] [redacted] [redacted]"},
        {"Optagelse startet: /home/me/Videos/Show-sk_live_STREAMKEY9Q-UrlPassw0rd-acct-CALLKEY-7Z_2026-12-18T0712",
         "Optagelse startet: /home/me/Videos/Show-[redacted]-[redacted]-[redacted]_2026-12-18T0712"},
        // The password of an address under a key of any name, as written and decoded.
        {"relay = {\"url\":\"rtmp://anna:p%40ss%2Fw0rd@relay.example.com/live\"}",
         "relay = {\"url\":\"rtmp://[redacted]@relay.example.com/live\"}"},
        {"Show p@ss/w0rd and Show-p-ss-w0rd_2026", "Show [redacted] and Show-[redacted]_2026"},
        // The folder's form and the project files' form of one secret.
        {"Folder: Show-dev-ID-42-x_2026", "Folder: Show-[redacted]_2026"},
        {"import \"Show dev.ID-42-x (Premiere).xml\"", "import \"Show [redacted] (Premiere).xml\""},
        // The user name of an address is no secret of its own.
        {"calluser", "calluser"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redaction.apply(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
}

// Every form in which a secret reached a package: a known value anywhere (also inside
// a name), and wherever they stand, a URL's user and password, a URL parameter and a
// JSON member named like a secret.
TEST(SupportRedactionTest, EveryFormOfASecretIsReplaced)
{
    const SupportRedaction redaction({QStringLiteral("Xy7-session-secret")});
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Show_Xy7-session-secret_2025", "Show_[redacted]_2025"},
        {"Forbinder til rtmp://anna:hunter2@ingest.example.com/live/x", "Forbinder til rtmp://[redacted]@ingest.example.com/live/x"},
        {"srt://anna:p@ss:word@10.0.0.2:9000?mode=caller", "srt://[redacted]@10.0.0.2:9000?mode=caller"},
        {"https://ghp_tokenonly@git.example.com/repo", "https://[redacted]@git.example.com/repo"},
        {"POST https://hooks.example.com/notify?channel=7&token=whk_93af2 svar 200",
         "POST https://hooks.example.com/notify?channel=7&token=[redacted] svar 200"},
        {"https://cdn.example.com/a.mp4?X-Amz-Credential=AKIA5&Expires=9#access_token=ya29.x",
         "https://cdn.example.com/a.mp4?X-Amz-Credential=[redacted]&Expires=9#access_token=[redacted]"},
        {R"({"outputs": {"yt": {"name": "YT", "streamKey" : "ab\"cd"}}, "pwd": "x"})",
         R"({"outputs": {"yt": {"name": "YT", "streamKey" : "[redacted]"}}, "pwd": "[redacted]"})"},
        // Left alone: an address without user information, parameters and members of
        // other names, a mail address.
        {"https://example.com:8080/a?b=c&keep=1 skriv til anna@example.com",
         "https://example.com:8080/a?b=c&keep=1 skriv til anna@example.com"},
        {R"({"name": "Show", "layout": "nordic"})", R"({"name": "Show", "layout": "nordic"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(redaction.apply(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
        EXPECT_EQ(redaction.apply(QByteArray(c.text)), QByteArray(c.expected)) << c.text;
    }
    // Bytes that are no UTF-8 pass unchanged around what is replaced.
    EXPECT_EQ(redaction.apply(QByteArray("\xff\xa0 rtmp://u:p\xa0q@h/ \xc3")), QByteArray("\xff\xa0 rtmp://[redacted]@h/ \xc3"));
}

TEST(SupportRedactionTest, EverySecretIsReplacedAndShortValuesAreLeftAlone)
{
    const SupportRedaction redaction({QStringLiteral("ABCDEFGH23456789JKLM"), QStringLiteral("ABCDEFGH"),
                                      QStringLiteral("abc"), QString()});
    EXPECT_EQ(redaction.apply(QStringLiteral("token=ABCDEFGH23456789JKLM and ABCDEFGH, abc")),
              QStringLiteral("token=[redacted] and [redacted], abc"));
    EXPECT_EQ(redaction.apply(QByteArray("x ABCDEFGH23456789JKLM y")), QByteArray("x [redacted] y"));
}

} // namespace
} // namespace kb
