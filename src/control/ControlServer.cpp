#include "control/ControlServer.h"

namespace kb {

ControlServer::ControlServer(QObject* parent)
    : AbstractControlServer(parent)
{
}

void ControlServer::start()
{
    // Nothing listens yet.
}

void ControlServer::stop()
{
    setClientCount(0);
    setIsRunning(false);
}

} // namespace kb
