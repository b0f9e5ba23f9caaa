#include "app/sources/DeckLinkOrder.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

using Ids = std::vector<std::int64_t>;

Ids reorder(const Ids& listed, const Ids& saved)
{
    Ids result;
    for (const std::size_t i : DeckLinkOrder::sortedOrder(listed, saved))
        result.push_back(listed[i]);
    return result;
}

TEST(DeckLinkOrderTest, SavedIdsRankFirstOthersKeepTheirOrder)
{
    struct Case {
        Ids listed;
        Ids saved;
        Ids expected;
    };
    const Case cases[] = {
        {{1, 2, 3}, {3, 1}, {3, 1, 2}},       // A, B, C with [C, A] → C, A, B
        {{0, 5, 0, 7}, {7, 5}, {7, 5, 0, 0}}, // id 0 is never ranked by the saved list
        {{9, 8}, {}, {9, 8}},                 // nothing saved: unchanged
        {{4, 4}, {4}, {4, 4}},                // equal keys keep their order
    };
    for (const auto& c : cases)
        EXPECT_EQ(reorder(c.listed, c.saved), c.expected);
}

TEST(DeckLinkOrderTest, PersistedOrderKeepsAbsentCards)
{
    EXPECT_EQ(DeckLinkOrder::persistedOrder({3, 1, 2}, {3, 1, 99}), (Ids{3, 1, 2, 99}));
    EXPECT_EQ(DeckLinkOrder::persistedOrder({0, 2}, {}), (Ids{2}));
    EXPECT_EQ(DeckLinkOrder::persistedOrder({}, {5, 6}), (Ids{5, 6}));
}

} // namespace
} // namespace kb
