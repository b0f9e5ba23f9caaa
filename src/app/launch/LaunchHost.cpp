#include "app/LaunchHost.h"

namespace kb {

LaunchHost::~LaunchHost() = default;

} // namespace kb
