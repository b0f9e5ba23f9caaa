#pragma once

namespace kb::SpeedTestSwitch {

// The environment variable that turns the disk and encoder speed tests off for a run
// ("off"): scripted runs of the whole program (the test suite's) then leave the disk
// and the processor to what they check, and the measurements stay "not measured".
inline constexpr const char* kVariable = "KESTRELBLOOM_SPEED_TESTS";

// False when kVariable is "off"; read at each call. Any thread.
bool enabled();

} // namespace kb::SpeedTestSwitch
