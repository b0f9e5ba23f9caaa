/*
 * Checks that raised Unix signals come out of a watcher as Qt signals in the order raised, and
 * that isIgnored() reports a signal's current disposition.
 */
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

// How the shell keeps a SIGHUP that "nohup" set to be ignored: it asks before watching.
TEST(UnixSignalWatcherTest, TellsWhetherASignalIsIgnored)
{
    struct sigaction previous {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // The old disposition is saved here and put back at the end, because it belongs to the whole
    // process and would otherwise leak into later tests.
    ASSERT_EQ(::sigaction(SIGWINCH, &ignore, &previous), 0);
    EXPECT_TRUE(UnixSignalWatcher::isIgnored(SIGWINCH));
    {
        UnixSignalWatcher watcher({SIGWINCH});
        // Watching has replaced SIG_IGN, so the earlier state can no longer be asked for.
        EXPECT_FALSE(UnixSignalWatcher::isIgnored(SIGWINCH));
    }
    ::sigaction(SIGWINCH, &previous, nullptr);
    EXPECT_FALSE(UnixSignalWatcher::isIgnored(SIGTERM));
}

} // namespace
} // namespace kb
