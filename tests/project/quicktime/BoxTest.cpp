#include "project/quicktime/Box.h"

#include <gtest/gtest.h>

namespace kb::QuickTime {
namespace {

TEST(BoxTest, Placeholder)
{
    EXPECT_EQ(fourCC("moov"), 0x6D6F6F76u);
}

} // namespace
} // namespace kb::QuickTime
