#include "app/launch/LaunchHost.h"

namespace kb {

LaunchHost::~LaunchHost() = default;

} // namespace kb
