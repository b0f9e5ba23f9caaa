/*
 * Tests the update check from its parts up to a full run over HTTP on the loopback interface.
 * Version comparison, address rules and feed parsing are checked as plain functions first. The
 * FeedUpdater tests then combine them through UpdaterRig, which owns the settings store, a clock
 * that tests can move and the list of reported results. Requests are asynchronous, so a test
 * starts a check, runs the event loop until isChecking() is false, and only then reads the
 * outcome.
 */
#include "app/update/FeedUpdater.h"
#include "app/update/UpdateFeed.h"
#include "app/update/UpdateVersion.h"
#include "platform/UserDefaults.h"
#include "support/FakeHttpServer.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace kb {
namespace {

using Outcome = UpdateCheckResult::Outcome;

// Longer than the rig's default request timeout of 20 seconds, so a stuck request ends through the
// updater's own timeout before the test gives up waiting.
constexpr auto kUpdaterDeadlineMs = 30000;

// Parts are compared as numbers, so 1.10.0 is newer than 1.9.9, and missing parts count as zero,
// so 1.2 equals 1.2.0. Anything else yields no order at all instead of a guess: suffixes,
// prefixes, signs, empty parts, five parts, or a number such as 9999999999 that does not fit in 32
// bits. Surrounding spaces are tolerated.
TEST(UpdateVersionTest, ComparesDottedVersionsAndRefusesOthers)
{
    struct Case {
        const char* a;
        const char* b;
        std::optional<int> order;
    };
    const Case cases[] = {
        {"1.2.3", "1.2.3", 0},  {"1.2", "1.2.0", 0},     {"1.10.0", "1.9.9", 1}, {"0.1.0", "0.2", -1},
        {"2", "1.99.99", 1},    {" 1.0 ", "1.0", 0},     {"1.0-beta", "1.0", {}}, {"v1.0", "1.0", {}},
        {"1..0", "1.0", {}},    {"1.2.3.4.5", "1", {}},  {"", "1", {}},          {"-1", "1", {}},
        {"9999999999", "1", {}}, {"1.+2", "1.2", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateVersion::compare(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order)
            << c.a << " vs " << c.b;
    }
}

TEST(UpdateFeedTest, AddressesAreHttpsOrLoopbackHttp)
{
    // Plain http is accepted only when the host is the local machine, by name or by IPv4 or IPv6
    // address. Another scheme is refused even on loopback, and https still needs a host.
    const std::pair<const char*, bool> cases[] = {
        {"https://updates.example.com/feed.json", true}, {"http://127.0.0.1:8080/feed", true},
        {"http://localhost/feed", true},                 {"http://[::1]/feed", true},
        {"http://updates.example.com/feed.json", false}, {"ftp://127.0.0.1/feed", false},
        {"file:///tmp/feed.json", false},                {"https:///nohost", false},
        {"", false},
    };
    for (const auto& [text, allowed] : cases)
        EXPECT_EQ(UpdateFeed::isAllowedFeedURL(QUrl(QString::fromLatin1(text))), allowed) << text;
    // The page offered to the user is held to a stricter rule than the feed: no loopback
    // exception, and no user name or password in the address.
    EXPECT_FALSE(UpdateFeed::isSecurePage(QUrl(QStringLiteral("http://127.0.0.1/page"))));
    EXPECT_FALSE(UpdateFeed::isSecurePage(QUrl(QStringLiteral("https://user:pw@example.com/"))));

    EXPECT_TRUE(UpdateFeed::configuredURL(std::nullopt, QString()).isEmpty());
    EXPECT_EQ(UpdateFeed::configuredURL(std::nullopt, QStringLiteral("https://a.example/f")),
              QUrl(QStringLiteral("https://a.example/f")));
    // The environment wins, also when it is empty (switching a built-in feed off).
    EXPECT_TRUE(UpdateFeed::configuredURL(QString(), QStringLiteral("https://a.example/f")).isEmpty());
    EXPECT_EQ(UpdateFeed::configuredURL(QStringLiteral("http://127.0.0.1:9/f"), QString()),
              QUrl(QStringLiteral("http://127.0.0.1:9/f")));
    // Winning over the built-in address does not exempt the environment's value from the address
    // rule; a refused one yields an empty URL.
    EXPECT_TRUE(UpdateFeed::configuredURL(QStringLiteral("http://evil.example/f"), QString()).isEmpty());
}

TEST(UpdateFeedTest, ParsesTheEntryAndKeepsNotesPlain)
{
    const auto entry = UpdateFeed::parse(
        R"({"version":"1.4.0","url":"https://kb.example/download","notes":"<b>Faster</b>\u001b[31m\nline two"})");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->version, QStringLiteral("1.4.0"));
    EXPECT_EQ(entry->page, QUrl(QStringLiteral("https://kb.example/download")));
    EXPECT_EQ(entry->notes, QStringLiteral("<b>Faster</b> [31m\nline two"));

    // An insecure page is dropped, not an error: the result just offers nothing to open.
    const auto insecure = UpdateFeed::parse(R"({"version":"2.0","url":"http://kb.example/download"})");
    ASSERT_TRUE(insecure);
    EXPECT_TRUE(insecure->page.isEmpty());

    // Covers empty input, an array instead of an object, a version that is a number, one that
    // cannot be compared, a missing version, and an object that is cut short.
    const char* const bad[] = {"", "[]", "{\"version\":2}", "{\"version\":\"2.0 beta\"}", "{\"notes\":\"x\"}",
                               "{\"version\":\"1.0\""};
    for (const char* text : bad) {
        // Declared inside the loop, so each input has to set its own message and cannot pass on
        // the previous one's.
        QString error;
        EXPECT_FALSE(UpdateFeed::parse(QByteArray(text), &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

// A feed updater at version 1.2.0 over a settings store of its own.
struct UpdaterRig {
    explicit UpdaterRig(QUrl feed, std::chrono::milliseconds timeout = std::chrono::seconds(20))
        : defaults(dir.filePath(QStringLiteral("settings.json")))
        , updater(defaults, FeedUpdater::Config{std::move(feed), QStringLiteral("1.2.0"), timeout,
                                                [this] { return clock; }})
    {
        // Collects every result the updater reports, also those of automatic checks, which do not
        // go through check().
        QObject::connect(&updater, &Updater::checkFinished, &updater,
                         [this](const UpdateCheckResult& result) { results.push_back(result); });
    }

    // Runs a check by the operator and waits until it ends.
    UpdateCheckResult check()
    {
        // Clearing first lets the size check below demand exactly one result for this run. Before
        // and after the run canCheckForUpdates() must be true, and in between false, so a second
        // check cannot be started on top of the first.
        results.clear();
        EXPECT_TRUE(updater.canCheckForUpdates());
        updater.checkForUpdates();
        EXPECT_FALSE(updater.canCheckForUpdates());
        EXPECT_TRUE(QTest::qWaitFor([this] { return !updater.isChecking(); }, kUpdaterDeadlineMs));
        EXPECT_TRUE(updater.canCheckForUpdates());
        EXPECT_EQ(results.size(), 1u);
        // EXPECT_EQ does not end the function, so an empty list is handled here instead of calling
        // back() on it.
        return results.empty() ? UpdateCheckResult{} : results.back();
    }

    // The order of these members matters. The store needs the directory's path and the updater
    // needs the store, and members are initialised in declaration order. On destruction the
    // updater goes before the clock and the store it uses.
    QTemporaryDir dir;
    UserDefaults defaults;
    // A fixed start time, read by the updater through the callback in its Config. Tests move time
    // by assigning to this member instead of waiting.
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    FeedUpdater updater;
    std::vector<UpdateCheckResult> results;
};

test::FakeHttpServer::Reply feedReply(const QByteArray& body, int status = 200)
{
    test::FakeHttpServer::Reply reply;
    reply.status = status;
    reply.reason = status == 200 ? "OK" : "Error";
    reply.body = body;
    reply.headers = {{"Content-Type", "application/json"}};
    return reply;
}

// One updater serves all the replies in turn, so each row also shows that a finished check, failed
// or not, leaves it ready for the next.
TEST(FeedUpdaterTest, ReportsWhatTheLoopbackFeedSays)
{
    test::FakeHttpServer server;
    UpdaterRig rig(QUrl(server.baseURL() + QStringLiteral("feed.json")));
    ASSERT_TRUE(rig.updater.hasFeed());

    struct Case {
        const char* name;
        test::FakeHttpServer::Reply reply;
        Outcome outcome;
        const char* errorPart;
    };
    // The notes alone are as long as the limit, so the JSON around them pushes the body over it.
    // The version 9.0 would count as newer, so the failure must come from the size.
    const QByteArray oversized =
        R"({"version":"9.0","notes":")" + QByteArray(int(UpdateFeed::kMaxFeedBytes), 'x') + R"("})";
    const Case cases[] = {
        {"newer", feedReply(R"({"version":"1.3","url":"https://kb.example/1.3","notes":"New"})"),
         Outcome::updateAvailable, ""},
        {"same", feedReply(R"({"version":"1.2.0"})"), Outcome::upToDate, ""},
        {"older", feedReply(R"({"version":"1.1.9","url":"https://kb.example/old"})"), Outcome::upToDate, ""},
        {"malformed", feedReply("<html>not json</html>"), Outcome::failed, "JSON"},
        {"no version", feedReply(R"({"version":"latest"})"), Outcome::failed, "version"},
        {"oversized", feedReply(oversized), Outcome::failed, "64 KiB"},
        {"not found", feedReply("{}", 404), Outcome::failed, "HTTP 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply(c.reply);
        const UpdateCheckResult result = rig.check();
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_TRUE(result.userInitiated);
        EXPECT_EQ(result.currentVersion, QStringLiteral("1.2.0"));
        EXPECT_TRUE(result.error.contains(QString::fromLatin1(c.errorPart))) << result.error.toStdString();
        if (c.outcome == Outcome::updateAvailable) {
            EXPECT_EQ(result.latestVersion, QStringLiteral("1.3"));
            EXPECT_EQ(result.page, QUrl(QStringLiteral("https://kb.example/1.3")));
            EXPECT_EQ(result.notes, QStringLiteral("New"));
        }
    }
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().front().method, QByteArray("GET"));
    EXPECT_EQ(server.requests().front().path, QByteArray("/feed.json"));
}

TEST(FeedUpdaterTest, RefusesRedirectsToInsecureAddresses)
{
    test::FakeHttpServer server;
    UpdaterRig rig(QUrl(server.baseURL() + QStringLiteral("feed.json")));
    test::FakeHttpServer::Reply redirect = feedReply({}, 302);
    // The target's host cannot be resolved, so the check would fail in any case. Looking for "not
    // secure" in the error shows that the redirect was refused for its address and not for a
    // failed connection. This assignment also replaces the JSON content type set by feedReply().
    redirect.headers = {{"Location", "http://updates.invalid/feed.json"}};
    server.setReply(redirect);
    const UpdateCheckResult result = rig.check();
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_TRUE(result.error.contains(QStringLiteral("not secure"))) << result.error.toStdString();
}

TEST(FeedUpdaterTest, GivesUpOnAServerThatNeverAnswers)
{
    // Accepts connections and never says a word.
    QTcpServer silent;
    // Port 0 lets the system pick a free port, which serverPort() then reports. The connection
    // succeeds, so only the 500 ms timeout given to the rig can end the check.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    UpdaterRig rig(QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(silent.serverPort())),
                   std::chrono::milliseconds(500));
    const UpdateCheckResult result = rig.check();
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_TRUE(result.error.contains(QStringLiteral("in time"))) << result.error.toStdString();
}

// An empty address, plain http to a remote host and text that is no usable address all count as
// having no feed. Both the manual and the automatic route must then do nothing.
TEST(FeedUpdaterTest, WithoutAFeedItCanNeverCheck)
{
    for (const char* feed : {"", "http://updates.example.com/feed.json", "not a url"}) {
        UpdaterRig rig{QUrl(QString::fromLatin1(feed))};
        EXPECT_FALSE(rig.updater.hasFeed()) << feed;
        EXPECT_FALSE(rig.updater.canCheckForUpdates()) << feed;
        rig.updater.checkForUpdates();
        rig.updater.setAutomaticallyChecksForUpdates(true);
        rig.updater.checkAutomaticallyIfDue();
        EXPECT_FALSE(rig.updater.isChecking()) << feed;
        // The operator's choice is kept for a feed configured later.
        EXPECT_TRUE(rig.updater.automaticallyChecksForUpdates());
        EXPECT_EQ(rig.defaults.boolean(QStringLiteral("updaterAutomaticChecks")), true);
    }
}

// Moves the clock by hand to test the daily interval. It waits with waitIdle instead of check(),
// because check() expects a result every time, while a quiet check may end without one.
TEST(FeedUpdaterTest, QuietStartUpChecksRunDailyAndReportOnlyAnUpdate)
{
    test::FakeHttpServer server;
    server.setReply(feedReply(R"({"version":"1.2.0"})"));
    UpdaterRig rig(QUrl(server.baseURL()));
    const auto requests = [&] { return server.requests().size(); };
    const auto waitIdle = [&] { return QTest::qWaitFor([&] { return !rig.updater.isChecking(); }, kUpdaterDeadlineMs); };

    // Off by default.
    rig.updater.checkAutomaticallyIfDue();
    EXPECT_FALSE(rig.updater.isChecking());

    rig.updater.setAutomaticallyChecksForUpdates(true);
    rig.updater.checkAutomaticallyIfDue();
    EXPECT_TRUE(rig.updater.isChecking());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(requests(), 1u);
    EXPECT_TRUE(rig.results.empty()); // up to date: nothing to show

    // 23 hours after the first check is still too early. The two hours added next make it 25, and
    // the check becomes due.
    rig.clock = rig.clock.addSecs(23 * 3600);
    rig.updater.checkAutomaticallyIfDue();
    EXPECT_FALSE(rig.updater.isChecking());

    rig.clock = rig.clock.addSecs(2 * 3600);
    server.setReply(feedReply(R"({"version":"1.2.1"})"));
    rig.updater.checkAutomaticallyIfDue();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(requests(), 2u);
    // The list was never cleared, so a single entry covers both runs: the first, up to date, added
    // nothing, and the second reported 1.2.1.
    ASSERT_EQ(rig.results.size(), 1u);
    EXPECT_EQ(rig.results[0].outcome, Outcome::updateAvailable);
    EXPECT_FALSE(rig.results[0].userInitiated);

    // A clock set back does not hold the check off for days.
    rig.clock = rig.clock.addSecs(-72 * 3600);
    // The last check now lies 72 hours in the future. A plain "have 24 hours passed" test would
    // stay false for another 96 hours, so a last check later than the present has to count as due.
    rig.updater.checkAutomaticallyIfDue();
    EXPECT_TRUE(rig.updater.isChecking());
    ASSERT_TRUE(waitIdle());
}

} // namespace
} // namespace kb
