#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace kb {

// A text built in a fixed buffer, for signal handlers: it allocates nothing, takes no
// lock and calls no library function, so it is async-signal-safe. What does not fit is
// cut off; the text is always terminated.
class SignalSafeText {
public:
    static constexpr std::size_t kCapacity = 4800;

    SignalSafeText() { clear(); }

    void clear();
    void add(const char* text);
    // In decimal, with leading zeros up to `minDigits`: addDecimal(7, 2) adds "07".
    void addDecimal(long long value, int minDigits = 1);
    // "0x" and every hexadecimal digit of the value: "0x00007f3a12c0".
    void addHex(std::uintptr_t value);
    // UTC seconds as "2025-03-01T10:15:30Z", without the colons ("2025-03-01T101530Z")
    // when `colons` is false; by arithmetic alone, since gmtime_r may take a lock.
    void addUTCTime(std::time_t seconds, bool colons);

    const char* data() const { return buffer_; }
    std::size_t size() const { return size_; }

private:
    char buffer_[kCapacity + 1];
    std::size_t size_ = 0;
};

} // namespace kb
