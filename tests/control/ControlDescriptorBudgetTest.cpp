// What the open-file limit leaves the control server's connections.

#include "control/ControlDescriptorBudget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kb {
namespace {

TEST(ControlDescriptorBudgetTest, TheCapLeavesTheRestAndAReserve)
{
    constexpr auto kUnlimited = std::numeric_limits<std::uint64_t>::max();
    const struct {
        std::uint64_t limit;
        int others;
        int cap;
    } cases[] = {
        {150, 30, 150 - 30 - 64},               // a low limit: the reserve's floor
        {1024, 100, 1024 - 100 - 256},           // a quarter of the limit
        {1024, 900, ControlDescriptorBudget::kMinimumCap}, // nothing left: a few all the same
        {kUnlimited, 100, std::numeric_limits<int>::max()},
        {200, -5, 200 - 64},                     // a count that went wrong counts nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlDescriptorBudget::connectionCap(c.limit, c.others), c.cap) << c.limit << " " << c.others;
}

TEST(ControlDescriptorBudgetTest, StrangersGetHalfTheCapAtMost)
{
    EXPECT_EQ(ControlDescriptorBudget::strangerShare(56, 128), 28);
    EXPECT_EQ(ControlDescriptorBudget::strangerShare(100000, 128), 128);
    EXPECT_EQ(ControlDescriptorBudget::strangerShare(ControlDescriptorBudget::kMinimumCap, 128), 2);
}

} // namespace
} // namespace kb
