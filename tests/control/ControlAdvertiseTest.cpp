// The control API on the local network: advertised through Avahi while the local network
// is allowed. The browse test needs a running Avahi daemon and avahi-browse (Debian
// packages avahi-daemon and avahi-utils, which the build does not install), and is
// skipped without them.

#include "ControlTestSupport.h"

#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace kb {
namespace {

using test::ControlRig;
using State = DnsServiceAdvertiser::State;

bool settled(const ControlServer& server)
{
    return server.advertiser().state() != State::registering;
}

// avahi-browse's parsable output writes some characters of a name as "\DDD" (decimal).
QString unescaped(const QByteArray& field)
{
    QByteArray name;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            name.append(char(field.mid(i + 1, 3).toInt()));
            i += 3;
        } else {
            name.append(field[i]);
        }
    }
    return QString::fromUtf8(name);
}

// The resolved "_kestrelbloom._tcp" entries as avahi-browse prints them: "name;port".
QStringList browse()
{
    QProcess process;
    process.start(QStringLiteral("avahi-browse"),
                  {QStringLiteral("-p"), QStringLiteral("-t"), QStringLiteral("-r"), QStringLiteral("-k"),
                   QString::fromLatin1(ControlServer::kServiceType)});
    if (!process.waitForFinished(30000))
        return {};
    QStringList entries;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        // =;interface;protocol;name;type;domain;host;address;port;txt
        const QList<QByteArray> fields = line.split(';');
        if (fields.size() >= 9 && fields[0] == "=")
            entries.push_back(unescaped(fields[3]) + QLatin1Char(';') + QString::fromLatin1(fields[8]));
    }
    entries.removeDuplicates();
    return entries;
}

TEST(ControlAdvertiseTest, NothingIsAdvertisedWithoutTheLocalNetwork)
{
    ControlRig rig;
    EXPECT_EQ(rig.server().advertiser().state(), State::idle);
}

TEST(ControlAdvertiseTest, TheServerRunsWhateverTheAdvertiserMeets)
{
    ControlRig rig({.allowLAN = true});
    EXPECT_TRUE(rig.server().isRunning());
    EXPECT_TRUE(test::waitUntil([&] { return settled(rig.server()); }, std::chrono::seconds(20)));
    EXPECT_TRUE(rig.server().isRunning()) << "whatever the advertiser's state";
    rig.server().stop();
    EXPECT_EQ(rig.server().advertiser().state(), State::idle);
}

TEST(ControlAdvertiseTest, AvahiBrowseSeesTheEntryUntilTheServerStops)
{
    if (QStandardPaths::findExecutable(QStringLiteral("avahi-browse")).isEmpty())
        GTEST_SKIP() << "avahi-browse is not installed";
    ControlRig rig({.allowLAN = true});
    ASSERT_TRUE(test::waitUntil([&] { return settled(rig.server()); }, std::chrono::seconds(20)));
    if (rig.server().advertiser().state() != State::established)
        GTEST_SKIP() << "no Avahi daemon runs here";
    const QString name = rig.server().advertiser().registeredName();
    EXPECT_TRUE(name.startsWith(QLatin1String(ControlServer::kServiceName))) << name.toStdString();
    const QString entry = name + QLatin1Char(';') + QString::number(rig.port());

    // Another studio on the network with the same name gets Avahi's alternative.
    ControlRig other({.allowLAN = true});
    ASSERT_TRUE(test::waitUntil([&] { return other.server().advertiser().state() == State::established; },
                                std::chrono::seconds(20)));
    const QString otherName = other.server().advertiser().registeredName();
    EXPECT_NE(otherName, name);

    // avahi-browse runs in a process of its own; the event loop keeps the server answering.
    QStringList seen;
    test::waitUntil([&] {
        seen = browse();
        return seen.contains(entry);
    }, std::chrono::seconds(30));
    EXPECT_TRUE(seen.contains(entry)) << seen.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(seen.contains(otherName + QLatin1Char(';') + QString::number(other.port())))
        << seen.join(QLatin1Char(' ')).toStdString();

    rig.server().stop();
    test::waitUntil([&] { return !browse().contains(entry); }, std::chrono::seconds(30));
    EXPECT_FALSE(browse().contains(entry)) << "withdrawn at stop";
}

} // namespace
} // namespace kb
