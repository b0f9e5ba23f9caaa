/*
 * All events take the same path: the handler captures its arguments by value, because the
 * references end with the call, and post() queues the closure for the main thread. The client is
 * not touched on the room's thread.
 */
#include "call/RoomDelegateAdapter.h"

#include "call/CallClient.h"
#include "platform/MainThread.h"

namespace kb {

RoomDelegateAdapter::RoomDelegateAdapter(CallClient* client)
    : client_(client)
{
}

void RoomDelegateAdapter::post(std::function<void(CallClient&)> work) const
{
    // The QPointer is tested inside the task, not before queuing, since the client may be
    // destroyed while the task waits. Test and use share one thread, so a client destroyed on the
    // main thread cannot vanish between them.
    runOnMainThread([client = client_, work = std::move(work)] {
        if (client)
            work(*client);
    });
}

void RoomDelegateAdapter::participantConnected(const QString& identity, const QString& name)
{
    post([identity, name](CallClient& client) { client.guestJoined(identity, name); });
}

void RoomDelegateAdapter::participantDisconnected(const QString& identity)
{
    post([identity](CallClient& client) { client.guestLeft(identity); });
}

void RoomDelegateAdapter::trackSubscribed(const RemoteTrackPublication& publication, const QString& identity,
                                          const QString& name)
{
    // The copied publication shares ownership of the track and so keeps it alive until the task
    // has run.
    post([publication, identity, name](CallClient& client) { client.attachTrack(publication, identity, name); });
}

void RoomDelegateAdapter::connectionQualityChanged(const QString& identity, ConnectionQuality quality)
{
    post([identity, quality](CallClient& client) { client.setQuality(quality, identity); });
}

void RoomDelegateAdapter::trackMuteChanged(const QString& identity, bool isVideo, bool muted)
{
    post([identity, isVideo, muted](CallClient& client) { client.setMute(identity, isVideo, muted); });
}

void RoomDelegateAdapter::reconnecting()
{
    post([](CallClient& client) { client.setReconnecting(true); });
}

void RoomDelegateAdapter::reconnected()
{
    post([](CallClient& client) { client.setReconnecting(false); });
}

} // namespace kb
