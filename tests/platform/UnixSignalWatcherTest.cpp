#include "platform/UnixSignalWatcher.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace kb {
namespace {

TEST(UnixSignalWatcherTest, SignalsArriveAsQtSignalsOnTheWatchersThread)
{
    UnixSignalWatcher watcher({SIGUSR1, SIGUSR2});
    std::vector<int> received;
    QObject::connect(&watcher, &UnixSignalWatcher::received, [&](int number) { received.push_back(number); });
    std::raise(SIGUSR1);
    std::raise(SIGUSR2);
    ASSERT_TRUE(test::waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<int>{SIGUSR1, SIGUSR2}));
}

} // namespace
} // namespace kb
