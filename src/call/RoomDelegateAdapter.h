#pragma once

#include "call/MediaRoom.h"

#include <QPointer>

#include <functional>

namespace kb {

class CallClient;

// The call client's receiver of room events. Each event is read on the room's thread
// (identity, name, the publication) and becomes one task on the main thread, which does
// nothing once the client is gone. The room holds the adapter weakly; the client owns it.
class RoomDelegateAdapter : public MediaRoomDelegate {
public:
    // Main thread.
    explicit RoomDelegateAdapter(CallClient* client);

    void participantConnected(const QString& identity, const QString& name) override;
    void participantDisconnected(const QString& identity) override;
    void trackSubscribed(const RemoteTrackPublication& publication, const QString& identity,
                         const QString& name) override;
    void connectionQualityChanged(const QString& identity, ConnectionQuality quality) override;
    void trackMuteChanged(const QString& identity, bool isVideo, bool muted) override;
    void reconnecting() override;
    void reconnected() override;

private:
    void post(std::function<void(CallClient&)> work) const;

    // Copied on the room's threads and read only on the main thread.
    const QPointer<CallClient> client_;
};

} // namespace kb
