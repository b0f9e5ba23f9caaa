/*
 * Wires a real CallClient to an in-process service and room, then plays one guest's visit against
 * it. makeClient() scripts the service's replies, builds the client on the service's address, and
 * attaches a FakeCall as the client's child. From then on the client's state drives everything:
 * the first time it goes live a timer is set for guestJoins(), and a call that is no longer active
 * drops the guest's feed. Whether feed_ is set is the one record of the guest being in the call,
 * so joining and leaving both test it first.
 */
#include "call/fake/FakeCall.h"

#include "call/CallClient.h"
#include "call/fake/FakeCallService.h"
#include "call/fake/FakeMediaRoom.h"
#include "log/Log.h"

#include <QTimer>

namespace kb {
namespace {

constexpr const char* kFakeAccountKey = "fake-account";
constexpr const char* kFakeDeviceID = "fake-device";
constexpr const char* kFakeRoomCode = "TEST-01";

void scriptReplies(FakeCallService& service)
{
    const CallBalance minutes = FakeCall::balance();
    // The three dereferences have no check, so balance() must keep giving those members a value.
    const QByteArray balance = QStringLiteral(R"({"balanceMinutes":%1,"includedMinutes":%2,"includedAllowance":%3,"purchasedMinutes":%4})")
                                   .arg(minutes.balanceMinutes)
                                   .arg(*minutes.includedMinutes)
                                   .arg(*minutes.includedAllowance)
                                   .arg(*minutes.purchasedMinutes)
                                   .toUtf8();
    // The two-string arg() fills %1 and %2 in one pass, both places of %1 included, and the next
    // arg() takes the remaining %3. The join address thus ends in /join/TEST-01, the same code as
    // in "code".
    const QByteArray room = QStringLiteral(R"({"room":"fake-room","code":"%1","joinUrl":"%2/join/%1","balanceMinutes":%3})")
                                .arg(QLatin1String(kFakeRoomCode), service.baseURL())
                                .arg(minutes.balanceMinutes)
                                .toUtf8();
    service.script(QStringLiteral("/call/rooms"), {200, room});
    service.script(QStringLiteral("/call/token/studio"), {200, R"({"url":"wss://fake-room.invalid","token":"fake-token"})"});
    service.script(QStringLiteral("/call/rooms/close"), {200, R"({"ok":true})"});
    service.script(QStringLiteral("/call/balance"), {200, balance});
    service.script(QStringLiteral("/call/rooms/kick"), {200, R"({"ok":true})"});
}

} // namespace

CallBalance FakeCall::balance()
{
    return CallBalance{120, 60, 100, 60};
}

std::unique_ptr<CallClient> FakeCall::makeClient()
{
    return makeClient(Options{});
}

std::unique_ptr<CallClient> FakeCall::makeClient(Options options)
{
    // The service has no parent yet; the FakeCall constructor takes it over. It listens from its
    // own constructor on, so baseURL() below already has the port.
    auto* service = new FakeCallService();
    scriptReplies(*service);
    auto room = std::make_shared<FakeMediaRoom>();
    CallClient::Options clientOptions;
    clientOptions.credential = CallCredential{QUrl(service->baseURL()), QString::fromLatin1(kFakeAccountKey),
                                              QString::fromLatin1(kFakeDeviceID)};
    auto client = std::make_unique<CallClient>(room, clientOptions);
    // Not lost: the constructor passes the client to QObject as parent, and of() finds the
    // FakeCall again through that link.
    new FakeCall(*client, std::move(room), service, std::move(options));
    return client;
}

FakeCall* FakeCall::of(QObject* client)
{
    return client ? client->findChild<FakeCall*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

CallBalanceFetcher FakeCall::balanceFetcher()
{
    return [](std::function<void(std::optional<CallBalance>)> done) {
        // Answered later, as a real request would be.
        QTimer::singleShot(0, [done = std::move(done)] { done(balance()); });
    };
}

FakeCall::FakeCall(CallClient& client, std::shared_ptr<FakeMediaRoom> room, FakeCallService* service, Options options)
    : QObject(&client)
    , client_(client)
    , room_(std::move(room))
    , service_(service)
    , options_(std::move(options))
{
    service_->setParent(this);
    // Removing the guest at the service takes it out of the room, as the real service does.
    service_->onRequest = [this](const FakeCallService::Request& request) {
        // onRequest runs before the request is recorded and answered. The zero timer lets the
        // service finish that first, and the guest leaves from the event loop afterwards.
        if (request.path == QLatin1String("/call/rooms/kick") &&
            request.body.value(QLatin1String("identity")).toString() == options_.guestIdentity)
            QTimer::singleShot(0, this, &FakeCall::guestLeaves);
    };
    followState();
    qCInfo(Log::app, "Call: falsk opkald uden tjeneste og medieserver (KESTRELBLOOM_CALL_FAKE)");
}

FakeCall::~FakeCall()
{
    // The feed's thread ends before the room and its tracks can go.
    feed_.reset();
}

void FakeCall::followState()
{
    connect(&client_, &AbstractCallClient::stateChanged, this, [this] {
        const auto state = client_.state();
        // The flag is set once and not cleared, so a call that returns to live does not schedule a
        // second arrival.
        if (state == AbstractCallClient::State::live && !guestScheduled_) {
            guestScheduled_ = true;
            QTimer::singleShot(options_.guestJoinDelay, this, &FakeCall::guestJoins);
        }
        // A stopped call hears nothing more from its guest.
        if (!client_.isActive())
            feed_.reset();
    });
}

void FakeCall::guestJoins()
{
    // The call may have ended while the join timer ran, so the state is tested again here. A set
    // feed_ means the guest is already in.
    if (feed_ || client_.state() != AbstractCallClient::State::live)
        return;
    const QString& identity = options_.guestIdentity;
    room_->participantConnected(identity, options_.guestName);
    room_->trackSubscribed(MediaTrackKind::video, identity, options_.guestName, options_.guestCameraOff);
    room_->trackSubscribed(MediaTrackKind::audio, identity, options_.guestName);
    room_->connectionQualityChanged(identity, ConnectionQuality::excellent);
    // trackSubscribed() stores the tracks before it returns, so both lookups succeed even if the
    // worker has not delivered the events yet. With the camera off the feed gets no video track
    // and sends sound alone.
    feed_ = std::make_unique<FakeGuestFeed>(options_.guestCameraOff ? nullptr : room_->remoteVideoTrack(identity),
                                            room_->remoteAudioTrack(identity), options_.feed);
}

void FakeCall::guestLeaves()
{
    if (!feed_)
        return;
    // Destroying the feed joins its thread, so no picture or sound follows the guest's departure.
    feed_.reset();
    room_->participantDisconnected(options_.guestIdentity);
}

} // namespace kb
