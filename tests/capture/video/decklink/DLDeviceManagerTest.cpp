// Discovery through the fake driver: arrivals and removals on the driver's thread, the
// delegate told on the main thread, the iterator without the discovery service, card
// identity, the driver version check and the status line.

#include "capture/video/decklink/DLDeviceManager.h"
#include "FakeDeckLink.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kb {
namespace {

// Counts list notices without a lock, as they are due on the main thread, where the tests also
// read the count. Once a notice comes on another thread, onMainThread stays false, so one stray
// call is not hidden by later correct ones.
struct ListDelegate final : DLDeviceManagerDelegate {
    void deviceListDidChange() override
    {
        ++notices;
        onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
    }
    int notices = 0;
    bool onMainThread = true;
};

// Writes the list as name:id pairs in list order, such as "A:1,B:2", so one comparison covers
// names, ids, order and count.
QString namesOf(const DLDeviceManager& manager)
{
    QStringList names;
    for (const auto& device : manager.devices())
        names << QStringLiteral("%1:%2").arg(device->displayName()).arg(device->persistentID());
    return names.join(QLatin1Char(','));
}

// The js delimiter is needed because the first name ends in (1) followed by a quote, and that pair
// would close a plain raw string.
constexpr const char* kTwoCards = R"js({"cards":[{"name":"DeckLink Duo 2 (1)","id":11},
                                                 {"name":"DeckLink Mini Recorder","id":12,"playback":false}]})js";

// Cards arrive one by one, so two cards mean two notices. A second start that registered again
// could list the cards twice or add notices.
TEST(DLDeviceManagerTest, TwoCardsAtStartAreListedInArrivalOrderWithOneNoticeEach)
{
    test::FakeDeckLink fake;
    fake.configure(kTwoCards);
    DLDeviceManager manager(fake.runtime);
    ListDelegate delegate;
    manager.setDelegate(&delegate);
    manager.startDiscovery();
    manager.startDiscovery(); // a second start does nothing

    // Notices run on this same thread, so the wait has to let the event loop turn while it polls.
    ASSERT_TRUE(test::waitUntil([&] { return delegate.notices == 2; }, std::chrono::seconds(30)));
    EXPECT_TRUE(delegate.onMainThread);
    EXPECT_EQ(namesOf(manager), QStringLiteral("DeckLink Duo 2 (1):11,DeckLink Mini Recorder:12"));
    EXPECT_EQ(manager.statusDescription(), QStringLiteral("DeckLink active \u2013 2 device(s) found."));
    EXPECT_TRUE(manager.devices().at(0)->supportsPlayback());
    EXPECT_FALSE(manager.devices().at(1)->supportsPlayback());
    // The delegate is declared after the manager and is destroyed first, so it is taken off before
    // the manager can be left with a pointer to it.
    manager.setDelegate(nullptr);
}

// The counts go up by one for each change, and each wait is for an exact count, so the list is
// read only after the change before it has been reported.
TEST(DLDeviceManagerTest, PlugAndUnplugChangeTheListAndAnUnknownRemovalStillNotifies)
{
    test::FakeDeckLink fake;
    fake.configure(R"({"cards":[{"name":"A","id":1}]})");
    DLDeviceManager manager(fake.runtime);
    ListDelegate delegate;
    manager.setDelegate(&delegate);
    manager.startDiscovery();
    ASSERT_TRUE(test::waitUntil([&] { return delegate.notices == 1; }, std::chrono::seconds(30)));

    ASSERT_EQ(fake.plug(R"({"name":"B","id":2})"), 0);
    ASSERT_TRUE(test::waitUntil([&] { return delegate.notices == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(namesOf(manager), QStringLiteral("A:1,B:2"));

    // Keeps a reference to the first card across its removal, to be read once the list has dropped
    // it.
    const auto removed = manager.devices().front();
    ASSERT_EQ(fake.unplug(1), 0);
    ASSERT_TRUE(test::waitUntil([&] { return delegate.notices == 3; }, std::chrono::seconds(30)));
    EXPECT_EQ(namesOf(manager), QStringLiteral("B:2"));
    EXPECT_EQ(removed->displayName(), QStringLiteral("A")); // the object outlives its removal

    // A null card matches no entry. The list stays as it is, yet the delegate is still told, so a
    // notice does not prove that the list differs.
    manager.deviceRemoved(static_cast<dl::IDeckLink*>(nullptr)); // a card never listed
    ASSERT_TRUE(test::waitUntil([&] { return delegate.notices == 4; }, std::chrono::seconds(30)));
    EXPECT_EQ(namesOf(manager), QStringLiteral("B:2"));
    manager.setDelegate(nullptr);
}

// The iterator is read once, inside startDiscovery, so the list is complete when that call
// returns. The notices still come later through the event loop, one for each card found.
TEST(DLDeviceManagerTest, WithoutTheDiscoveryServiceTheIteratorListsTheCardsOnce)
{
    test::FakeDeckLink fake;
    fake.configure(R"({"discovery":false,"cards":[{"name":"A","id":1},{"name":"B","id":2}]})");
    DLDeviceManager manager(fake.runtime);
    ListDelegate delegate;
    manager.setDelegate(&delegate);
    manager.startDiscovery();
    EXPECT_EQ(namesOf(manager), QStringLiteral("A:1,B:2"));
    // The driver accepts the new card, but without the discovery service the manager does not hear
    // of it.
    ASSERT_EQ(fake.plug(R"({"name":"C","id":3})"), 0);
    fake.drain();
    ASSERT_TRUE(test::waitUntil([&] { return delegate.notices == 2; }, std::chrono::seconds(30)));
    // Gives a wrong third notice time to arrive; the wait above ends as soon as there are two.
    QTest::qWait(100);
    EXPECT_EQ(delegate.notices, 2);
    EXPECT_EQ(namesOf(manager), QStringLiteral("A:1,B:2"));
    manager.setDelegate(nullptr);
}

// The cards present at the start come on the driver's thread, late here: until they have,
// the list is not the first list.
TEST(DLDeviceManagerTest, TheFirstListIsReportedOnceTheCardsPresentAtTheStartHaveArrived)
{
    test::FakeDeckLink fake;
    struct Case {
        const char* script;
        bool reportedAtOnce;
    };
    // With two late cards the first list is still awaited right after the start. With no cards
    // there is nothing to wait for, and without the discovery service the iterator has already
    // filled the list, so both count as reported at once.
    for (const Case& c : {Case{R"({"noticeDelayMillis":200,"cards":[{"name":"A","id":1},{"name":"B","id":2}]})", false},
                          Case{R"({"noticeDelayMillis":200,"cards":[]})", true},
                          Case{R"({"discovery":false,"cards":[{"name":"A","id":1}]})", true}}) {
        fake.configure(c.script);
        DLDeviceManager manager(fake.runtime);
        ListDelegate delegate;
        manager.setDelegate(&delegate);
        EXPECT_TRUE(manager.hasReportedFirstList()) << c.script; // nothing awaited before the start
        manager.startDiscovery();
        EXPECT_EQ(manager.hasReportedFirstList(), c.reportedAtOnce) << c.script;
        fake.drain();
        EXPECT_TRUE(manager.hasReportedFirstList()) << c.script;
        manager.setDelegate(nullptr);
    }
}

// A notice posted to the main thread that runs after its manager is gone does nothing.
TEST(DLDeviceManagerTest, ANoticeThatOutlivesItsManagerDoesNothing)
{
    // Declared before the manager so that it outlives it: a notice that did run would be counted
    // here instead of touching a dead object.
    ListDelegate delegate;
    auto manager = std::make_unique<DLDeviceManager>();
    manager->setDelegate(&delegate);
    // Called directly, with no driver and no discovery, so that the notice is queued but not yet
    // run when the manager goes.
    manager->deviceArrived(std::make_shared<DLDevice>(QStringLiteral("A"), 1));
    manager.reset();
    // The second pass leaves room for anything the first one queues.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.notices, 0);
}

// A missing name becomes "DeckLink", while a name that is present but empty stays empty, which
// gives the bare ":0". A missing id becomes 0, so two cards share id 0 here, and both must stay in
// the list: the id is no unique key.
TEST(DLDeviceManagerTest, CardsWithoutNameOrIdAreListedAsDeckLinkWithIdZeroAndEqualIdsDoNotClash)
{
    test::FakeDeckLink fake;
    fake.configure(R"({"discovery":false,"cards":[{"id":5},{"name":"No id"},{"name":""}]})");
    DLDeviceManager manager(fake.runtime);
    manager.startDiscovery();
    EXPECT_EQ(namesOf(manager), QStringLiteral("DeckLink:5,No id:0,:0"));
}

TEST(DLDeviceManagerTest, DriverVersionDecidesWhetherCaptureIsOutdated)
{
    struct Row {
        const char* versionJson;
        bool outdated;
    };
    // The top byte holds the major version and the next one the minor: 0x0F050000 is 15.5, and
    // 268566528 is 0x10020000, or 16.2. Zero and an unreadable version are not held against the
    // driver, though 0 is below the limit; 1 is a reported version below 16.0 and so is outdated.
    const Row rows[] = {
        {"268435456", false}, // 0x10000000: 16.0
        {"268566528", false}, // 16.2
        {"0", false},         // no version reported
        {"null", false},      // the version cannot be read
        {"251985920", true},  // 0x0F050000: 15.5
        {"1", true},
    };
    test::FakeDeckLink fake;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.versionJson);
        fake.configure(std::string(R"({"driverVersionText":"15.5","driverVersion":)") + row.versionJson + "}");
        EXPECT_EQ(fake.runtime->driverIsOutdated(), row.outdated);
    }

    // The fake still has the last row's setup, with version 1. That number makes the driver
    // outdated, while the "15.5" in the message comes from the separate version text.
    DLDeviceManager manager(fake.runtime);
    EXPECT_EQ(manager.statusDescription(), QStringLiteral("Desktop Video 15.5 is too old for capture \u2013 update to "
                                                          "at least 16.0 via Blackmagic Desktop Video Setup."));
    fake.configure(R"({"driverVersionText":null})");
    EXPECT_EQ(fake.runtime->driverVersionString(), QStringLiteral("ukendt"));
    // Without the version interface neither the number nor the text can be read, so the driver
    // counts as current and the text falls back.
    fake.configure(R"({"apiInformation":false})");
    EXPECT_FALSE(fake.runtime->driverIsOutdated());
    EXPECT_EQ(fake.runtime->driverVersionString(), QStringLiteral("ukendt"));
}

TEST(DLDeviceManagerTest, WithoutAnIteratorOrALibraryTheDriverIsNotResponding)
{
    test::FakeDeckLink fake;
    // Both ways to find cards are closed, so the card in the script must stay unlisted.
    fake.configure(R"({"iterator":false,"discovery":false,"cards":[{"name":"A","id":1}]})");
    DLDeviceManager withoutIterator(fake.runtime);
    withoutIterator.startDiscovery();
    EXPECT_FALSE(withoutIterator.apiAvailable());
    EXPECT_TRUE(withoutIterator.devices().empty());
    EXPECT_EQ(withoutIterator.statusDescription(), QString::fromUtf8(DLDeviceManager::kNotRespondingStatus));

    // Loading from a path that does not exist must still give something a manager can be built on
    // and started with; the failure shows in the status, not as a crash.
    DLDeviceManager missing(DeckLinkRuntime::load("/nonexistent/libDeckLinkAPI.so"));
    missing.startDiscovery();
    EXPECT_TRUE(missing.devices().empty());
    EXPECT_EQ(missing.statusDescription(), QString::fromUtf8(DLDeviceManager::kNotRespondingStatus));
}

} // namespace
} // namespace kb
