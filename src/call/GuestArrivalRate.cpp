#include "call/GuestArrivalRate.h"

#include "recording/SessionLayout.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace kb {

void GuestArrivalRate::add(double seconds)
{
    std::lock_guard lock(mutex_);
    arrivals_.push_back(seconds);
    while (arrivals_.size() > kMaxArrivals || seconds - arrivals_.front() > kWindowSeconds)
        arrivals_.pop_front();
}

void GuestArrivalRate::clear()
{
    std::lock_guard lock(mutex_);
    arrivals_.clear();
}

std::optional<double> GuestArrivalRate::typicalGapSeconds() const
{
    std::vector<double> arrivals;
    {
        std::lock_guard lock(mutex_);
        arrivals.assign(arrivals_.begin(), arrivals_.end());
    }
    // A clock that stepped back must not give negative gaps.
    std::sort(arrivals.begin(), arrivals.end());
    const std::size_t count = arrivals.size();
    if (count < 3 || arrivals.back() - arrivals.front() < kMinimumSpanSeconds)
        return std::nullopt;
    const double together = (arrivals.back() - arrivals.front()) / double(count - 1) * kTogetherShare;

    // The gap per picture, once per picture. A group handed over together shares the time
    // from the picture before it to its last one. From the first gap that is not inside a
    // group (the time before that group is not known).
    std::vector<double> gaps;
    std::size_t i = 1;
    while (i < count && arrivals[i] - arrivals[i - 1] < together)
        ++i;
    while (i < count) {
        std::size_t end = i + 1;
        while (end < count && arrivals[end] - arrivals[end - 1] < together)
            ++end;
        const std::size_t pictures = end - i;
        gaps.insert(gaps.end(), pictures, (arrivals[end - 1] - arrivals[i - 1]) / double(pictures));
        i = end;
    }
    if (gaps.empty())
        return std::nullopt;
    // The mean, without the gaps of stalls that lost pictures: those well beyond the median.
    std::vector<double> sorted = gaps;
    const auto middle = sorted.begin() + std::ptrdiff_t(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    const double limit = *middle * kStallShare;
    double sum = 0;
    std::size_t kept = 0;
    for (const double gap : gaps) {
        if (gap <= limit) {
            sum += gap;
            ++kept;
        }
    }
    return kept ? std::optional(sum / double(kept)) : std::nullopt;
}

std::optional<double> GuestArrivalRate::standardFPS() const
{
    const auto gap = typicalGapSeconds();
    if (!gap || !(*gap > 0))
        return std::nullopt;
    return SessionLayout::nearestStandardFPS(1.0 / *gap);
}

} // namespace kb
