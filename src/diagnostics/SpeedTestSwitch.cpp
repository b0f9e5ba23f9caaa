/*
 * Tests are on unless the variable is exactly "off" in lower case; unset counts as on.
 */
#include "diagnostics/SpeedTestSwitch.h"

#include <QString>

namespace kb::SpeedTestSwitch {

bool enabled()
{
    return qEnvironmentVariable(kVariable) != QLatin1String("off");
}

} // namespace kb::SpeedTestSwitch
