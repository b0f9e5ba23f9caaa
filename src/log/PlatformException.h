#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kb {

// An exception that a guarded piece of work raised: the exception type's name and its
// reason (what()), when it gave one.
struct PlatformException {
    std::string name;
    std::optional<std::string> reason;

    // The reason, or "ukendt" when there is none (the text the logs print).
    std::string reasonOrUnknown() const { return reason.value_or("ukendt"); }
};

// Runs `work` once, at once, on the calling thread, and gives back the exception it
// raised, or nothing when it returned normally. What `work` did before the raise stays
// done. Guards calls into libraries that may throw (device start and stop, writer
// appends) so that a throw is logged and acted on instead of ending the process.
// Keeps no state; safe from any thread.
std::optional<PlatformException> KLCatchPlatformException(const std::function<void()>& work);

} // namespace kb
