#pragma once

#include "app/seams/CallBalance.h"
#include "call/fake/FakeGuestFeed.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace kb {

class CallClient;
class FakeCallService;
class FakeMediaRoom;

// A whole call inside this process, for running the studio without a call service or a
// media server (KESTRELBLOOM_CALL_FAKE=1) and for tests through the application: a real
// CallClient over a FakeCallService on the loopback address (no credential of the
// operator's is needed or read) and a FakeMediaRoom. Shortly after the call goes live a
// scripted guest joins with a picture and a tone (FakeGuestFeed); removing the guest
// from the call panel, or guestLeaves(), makes it leave again.
//
// The FakeCall is a child of its client and goes with it. Main thread.
class FakeCall : public QObject {
    Q_OBJECT

public:
    struct Options {
        // From going live to the guest's arrival; the guest comes once per call.
        std::chrono::milliseconds guestJoinDelay{1000};
        QString guestIdentity = QStringLiteral("guest:test-guest");
        QString guestName = QStringLiteral("Test Guest");
        // The guest joins with its camera turned off: its video track muted, no pictures.
        bool guestCameraOff = false;
        FakeGuestFeed::Options feed;
    };

    // The minutes the fake service reports; also what the fake balance question answers.
    static CallBalance balance();
    // The client and its fake; the client is idle.
    static std::unique_ptr<CallClient> makeClient();
    static std::unique_ptr<CallClient> makeClient(Options options);
    // The fake of a client makeClient() made; null for any other client.
    static FakeCall* of(QObject* client);
    // The balance question of the fake mode: balance() at once, nothing sent.
    static CallBalanceFetcher balanceFetcher();

    ~FakeCall() override;

    FakeMediaRoom& room() { return *room_; }
    FakeCallService& service() { return *service_; }
    bool isGuestPresent() const { return bool(feed_); }
    // The scripted guest joins now (nothing while it is in or the call is not live), or
    // leaves (nothing while it is out).
    void guestJoins();
    void guestLeaves();

private:
    FakeCall(CallClient& client, std::shared_ptr<FakeMediaRoom> room, FakeCallService* service, Options options);
    void followState();

    CallClient& client_;
    const std::shared_ptr<FakeMediaRoom> room_;
    FakeCallService* service_;
    const Options options_;
    std::unique_ptr<FakeGuestFeed> feed_;
    bool guestScheduled_ = false;
};

} // namespace kb
