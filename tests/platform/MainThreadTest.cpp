/*
 * Checks that work handed over by another thread runs on the main thread, and that work queued for
 * a receiver is discarded once the receiver is destroyed.
 */
#include "platform/MainThread.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace kb {
namespace {

TEST(MainThreadTest, WorkPostedFromAnotherThreadRunsOnTheMainThread)
{
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
    EXPECT_TRUE(isMainThread());
    std::thread worker([&] {
        EXPECT_FALSE(isMainThread());
        runOnMainThread([&] {
            onMain = isMainThread();
            ran = true;
        });
    });
    // The main thread is blocked here, so this would deadlock if runOnMainThread() waited for its
    // work.
    worker.join();
    EXPECT_TRUE(test::waitUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain);
}

TEST(MainThreadTest, WorkForADestroyedReceiverIsDropped)
{
    bool ran = false;
    auto receiver = std::make_unique<QObject>();
    runOnThreadOf(receiver.get(), [&] { ran = true; });
    // The work must still be queued now, although the caller is already on the receiver's thread;
    // run inline, it would have set ran.
    receiver.reset();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace kb
