#pragma once

#include <cstdint>

// How many descriptors the control server's connections may hold. The rest of the studio
// needs descriptors all the time, and more the moment a recording starts (a movie per
// armed source, the program movie, a WAV file per armed track, the record's writes, the
// log), so the server never takes the process to its open-file limit: it leaves what the
// rest holds now and a reserve on top.
namespace kb::ControlDescriptorBudget {

// The reserve is a quarter of the limit, never less than this.
inline constexpr int kMinimumReserve = 64;
// A few local controllers get in even under a limit too low for the reserve.
inline constexpr int kMinimumCap = 4;

// The descriptors the server's connections (and their lingering closes) may hold under
// the soft open-file limit `limit`, when the rest of the process holds `othersInUse`.
int connectionCap(std::uint64_t limit, int othersInUse);

// How many of those connections from other machines that have not authenticated may
// hold: at most `configuredTotal`, and at most half the cap, so the other half stays for
// controllers on this machine and for authenticated ones.
int strangerShare(int cap, int configuredTotal);

} // namespace kb::ControlDescriptorBudget
