// Discovery over the fake runtime: the sorted list, change notices on the main thread,
// departures within one poll, and the status line.

#include "NDITestSupport.h"

#include "capture/video/ndi/NDIFinder.h"
#include "capture/video/ndi/NDIRuntime.h"
#include "platform/HostClock.h"
#include "platform/MainThread.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

struct CountingFinderDelegate final : NDIFinderDelegate {
    void ndiSourceListDidChange() override
    {
        ++changes;
        onMainThread = onMainThread && isMainThread();
    }
    int changes = 0;
    bool onMainThread = true;
};

nlohmann::json finderScript(std::initializer_list<const char*> names)
{
    nlohmann::json sources = nlohmann::json::array();
    for (const char* name : names)
        sources.push_back(test::scriptedSource(name));
    return {{"sources", sources}};
}

TEST(NDIFinderTest, SortsCaseInsensitivelyReportsRealChangesAndDeparturesWithinAPoll)
{
    KB_IN_CHILD_PROCESS({
        test::CapturedLog log;
        test::FakeNDINetwork network;
        network.write(finderScript({"b-Cam", "c-cam", "A-Cam"}));
        NDIRuntime runtime(NDIRuntime::candidatesIn({test::fakeNDIFolder()}));
        NDIFinder finder(runtime);
        CountingFinderDelegate delegate;
        finder.setDelegate(&delegate);
        finder.startDiscovery();
        finder.startDiscovery(); // once only
        ASSERT_TRUE(finder.isPolling());

        const QStringList all{QStringLiteral("A-Cam"), QStringLiteral("b-Cam"), QStringLiteral("c-cam")};
        ASSERT_TRUE(test::waitUntil([&] { return delegate.changes == 1; }, std::chrono::seconds(20)));
        EXPECT_EQ(finder.sourceNames(), all);
        EXPECT_TRUE(delegate.onMainThread);
        EXPECT_EQ(log.count(QStringLiteral("NDI-kildeliste ændret: 3 kilder")), 1);
        EXPECT_EQ(finder.statusDescription(), QStringLiteral("NDI active \u2013 3 source(s) on the network."));

        // The same three in another order: two more polls, no notice.
        network.write(finderScript({"c-cam", "A-Cam", "b-Cam"}));
        test::waitUntil([] { return false; }, std::chrono::milliseconds(4500));
        EXPECT_EQ(delegate.changes, 1);
        EXPECT_EQ(finder.sourceNames(), all);

        // A departure is seen by the next poll: polls are 2 s apart (0.25 s leeway; a
        // loaded machine gets half a second more before this counts as missed).
        network.write(finderScript({"c-cam", "A-Cam"}));
        const double gone = HostClock::now();
        ASSERT_TRUE(test::waitUntil([&] { return delegate.changes == 2; }, std::chrono::seconds(20)));
        EXPECT_LT(HostClock::now() - gone, 2.25 + 0.5);
        EXPECT_EQ(finder.sourceNames(), (QStringList{QStringLiteral("A-Cam"), QStringLiteral("c-cam")}));
        EXPECT_EQ(log.count(QStringLiteral("NDI-kildeliste ændret: 2 kilder")), 1);
        EXPECT_EQ(finder.statusDescription(), QStringLiteral("NDI active \u2013 2 source(s) on the network."));
        finder.setDelegate(nullptr);
    });
}

TEST(NDIFinderTest, NamesFoundWithoutTheNetworkAreSortedTheSameWay)
{
    NDIFinder finder;
    CountingFinderDelegate delegate;
    finder.setDelegate(&delegate);
    finder.sourcesFound({QStringLiteral("c-cam"), QStringLiteral("b-Cam"), QStringLiteral("A-Cam")});
    finder.sourcesFound({QStringLiteral("A-Cam"), QStringLiteral("c-cam"), QStringLiteral("b-Cam")});
    EXPECT_EQ(delegate.changes, 1);
    EXPECT_EQ(finder.sourceNames(), (QStringList{QStringLiteral("A-Cam"), QStringLiteral("b-Cam"), QStringLiteral("c-cam")}));
    // Names that differ only in case keep one order whichever way they came.
    EXPECT_EQ(NDIFinder::sorted({QStringLiteral("cam"), QStringLiteral("Cam")}),
              NDIFinder::sorted({QStringLiteral("Cam"), QStringLiteral("cam")}));
    finder.setDelegate(nullptr);
}

} // namespace
} // namespace kb
