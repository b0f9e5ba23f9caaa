#include "log/PlatformException.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kb {
namespace {

struct DeviceFault : std::exception {
    const char* what() const noexcept override { return ""; }
};

TEST(PlatformExceptionTest, NormalReturnGivesNothingAndItsEffectsStand)
{
    int effect = 0;
    EXPECT_FALSE(KLCatchPlatformException([&] { effect = 1; }));
    EXPECT_EQ(effect, 1);
}

TEST(PlatformExceptionTest, ARaiseStopsTheWorkAndGivesNameAndReason)
{
    int steps = 0;
    const auto caught = KLCatchPlatformException([&] {
        ++steps;
        throw std::invalid_argument("startRunning kaldt mellem begin og commit");
        ++steps; // never reached
    });
    ASSERT_TRUE(caught);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(caught->name, "std::invalid_argument");
    EXPECT_EQ(caught->reason, "startRunning kaldt mellem begin og commit");
}

TEST(PlatformExceptionTest, ExceptionsWithoutReasonReadAsUnknown)
{
    const auto empty = KLCatchPlatformException([] { throw DeviceFault(); });
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->reason);
    EXPECT_EQ(empty->reasonOrUnknown(), "ukendt");
    EXPECT_NE(empty->name.find("DeviceFault"), std::string::npos);

    const auto foreign = KLCatchPlatformException([] { throw 42; });
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->name, "int");
    EXPECT_EQ(foreign->reasonOrUnknown(), "ukendt");
}

} // namespace
} // namespace kb
