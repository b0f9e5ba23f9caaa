#pragma once

#include "app/AbstractControlServer.h"

namespace kb {

// The WebSocket control API server.
//
// The server is not part of this build: start() and stop() keep it idle (not running, no
// clients, no error), so nothing listens on the control port. The transport, the
// commands and the pushed status replace the bodies here; the application state's calls
// and the settings it reads (port, local-network flag, token) stay as they are.
class ControlServer final : public AbstractControlServer {
    Q_OBJECT
public:
    explicit ControlServer(QObject* parent = nullptr);

    void start() override;
    void stop() override;
};

} // namespace kb
