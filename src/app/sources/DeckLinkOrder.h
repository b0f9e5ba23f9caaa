#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The remembered order of the chosen DeckLink inputs: the persistent ids saved in the
// settings, including cards that are absent now. Id 0 (a card that reports none) is
// never saved. Pure functions; any thread.
namespace kb::DeckLinkOrder {

// The order the DeckLink sources of the list take, given their persistent ids in list
// order: each source is ranked by the first position of its id among the saved ids;
// sources with id 0 or an unsaved id come after all of them, in their present order.
// Returns the indices into `listedIDs` in their new order.
std::vector<std::size_t> sortedOrder(const std::vector<std::int64_t>& listedIDs,
                                     const std::vector<std::int64_t>& savedIDs);

// The ids to save after the operator reordered the sources: the listed ids in list
// order (0 left out), then the saved ids of cards that are not listed, in saved order.
std::vector<std::int64_t> persistedOrder(const std::vector<std::int64_t>& listedIDs,
                                         const std::vector<std::int64_t>& savedIDs);

} // namespace kb::DeckLinkOrder
