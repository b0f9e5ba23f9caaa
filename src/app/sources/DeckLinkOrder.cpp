/*
 * Ranks the listed inputs by the saved ids, and builds the next list of ids to save so that an
 * absent card is not forgotten.
 */
#include "app/sources/DeckLinkOrder.h"

#include <algorithm>
#include <numeric>

namespace kb::DeckLinkOrder {

std::vector<std::size_t> sortedOrder(const std::vector<std::int64_t>& listedIDs,
                                     const std::vector<std::int64_t>& savedIDs)
{
    // Saved {7, 9} and listed {9, 0, 7, 5} give the keys 1, 3, 0, 5 and so the order {2, 0, 1, 3}.
    std::vector<std::size_t> keys(listedIDs.size());
    for (std::size_t k = 0; k < listedIDs.size(); ++k) {
        const auto saved = std::find(savedIDs.begin(), savedIDs.end(), listedIDs[k]);
        keys[k] = listedIDs[k] != 0 && saved != savedIDs.end() ? std::size_t(saved - savedIDs.begin())
                                                                : savedIDs.size() + k;
    }
    std::vector<std::size_t> order(listedIDs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Inputs that share a saved id have equal keys; the stable sort keeps them in list order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return order;
}

std::vector<std::int64_t> persistedOrder(const std::vector<std::int64_t>& listedIDs,
                                         const std::vector<std::int64_t>& savedIDs)
{
    std::vector<std::int64_t> result;
    for (const std::int64_t id : listedIDs) {
        if (id != 0)
            result.push_back(id);
    }
    // Listed {9, 0, 7} with saved {7, 4, 9} gives {9, 7, 4}.
    const std::vector<std::int64_t> present = result;
    for (const std::int64_t id : savedIDs) {
        if (std::find(present.begin(), present.end(), id) == present.end())
            result.push_back(id);
    }
    return result;
}

} // namespace kb::DeckLinkOrder
