#include "capture/audio/RealtimeSlot.h"

#include <gtest/gtest.h>

#include <thread>

namespace kb {
namespace {

// Records on which thread it died.
struct Witness {
    explicit Witness(std::thread::id* diedOn)
        : diedOn_(diedOn)
    {
    }
    ~Witness() { *diedOn_ = std::this_thread::get_id(); }
    std::thread::id* diedOn_;
};

// A value the tap still holds when it is replaced dies on the thread that collects, not
// on the tap's thread when the tap lets go.
TEST(RealtimeSlotTest, AReplacedValueDiesWhereItIsCollectedNotWhereItIsLetGo)
{
    RealtimeSlot<Witness> slot;
    std::thread::id firstDied, secondDied;
    slot.publish(std::make_shared<Witness>(&firstDied));

    std::shared_ptr<Witness> held = slot.acquire();
    slot.publish(std::make_shared<Witness>(&secondDied));
    EXPECT_EQ(slot.collect(), 1u); // still held: kept
    std::thread tap([held = std::move(held)]() mutable { held.reset(); });
    tap.join();
    EXPECT_EQ(firstDied, std::thread::id{});
    EXPECT_EQ(slot.collect(), 0u);
    EXPECT_EQ(firstDied, std::this_thread::get_id());

    EXPECT_NE(slot.acquire(), nullptr);
    slot.publish(nullptr);
    EXPECT_EQ(slot.acquire(), nullptr);
    EXPECT_EQ(secondDied, std::thread::id{});
    slot.collect();
    EXPECT_EQ(secondDied, std::this_thread::get_id());
}

} // namespace
} // namespace kb
