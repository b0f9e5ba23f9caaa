#pragma once

#include <QString>

namespace kb::bench {

// The machine's load average over the last one, five and fifteen minutes, as
// /proc/loadavg gives them ("0.52 0.61 0.70"); "?" when it cannot be read. Printed beside
// figures that other work on the machine moves.
QString loadAverage();

} // namespace kb::bench
