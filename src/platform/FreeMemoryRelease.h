#pragma once

namespace kb {

// Hands the memory that the C heap holds free back to the system: the pages of free
// blocks between blocks still in use, which the allocator otherwise keeps resident. Worth
// its few milliseconds after a large working set has gone (a recording's encoders and
// their frames), not in a steady state. Any thread; does nothing where the allocator
// offers no such call.
void releaseFreeHeapMemory();

} // namespace kb
