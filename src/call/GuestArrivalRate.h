#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace kb {

// The rate a remote guest sends its pictures at, read from when they arrived: steady
// enough to record a session on, where a momentary measurement is not. The network and a
// busy machine hand pictures over late and then several at once, or stall and lose some.
// Over the last kWindowSeconds, pictures closer than kTogetherShare of the mean gap count
// as handed over together and share the time that held them back; the gaps per picture
// are averaged, leaving out those beyond kStallShare times their median (a stall that
// lost pictures). Neither bursts nor stalls nor jitter move the figure; its inverse is
// rounded to the nearest standard rate (SessionLayout), which jitter cannot resolve
// between 24 and 24000/1001 or 30 and 30000/1001, but well between 24, 25, 30, 50 and 60.
//
// add() on the room's video thread, the readings on any thread (a short lock).
class GuestArrivalRate {
public:
    // Arrivals older than this, counted from the newest, are let go.
    static constexpr double kWindowSeconds = 4.0;
    // Less than this between the oldest and the newest arrival kept gives no reading.
    static constexpr double kMinimumSpanSeconds = 2.0;
    static constexpr std::size_t kMaxArrivals = 1024;
    static constexpr double kTogetherShare = 0.5;
    static constexpr double kStallShare = 1.75;

    // A picture arrived at `seconds` (a monotonic clock).
    void add(double seconds);
    void clear();
    // The typical gap per picture, seconds, as above; none while less than
    // kMinimumSpanSeconds of arrivals is known.
    std::optional<double> typicalGapSeconds() const;
    // The standard rate nearest the typical gap's inverse; none as above.
    std::optional<double> standardFPS() const;

private:
    mutable std::mutex mutex_;
    std::deque<double> arrivals_;
};

} // namespace kb
