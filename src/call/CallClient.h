#pragma once

#include "app/seams/AbstractCallClient.h"
#include "call/CallCredential.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "call/CallGuestStatus.h"
#include "call/MediaRoom.h"
#include "platform/PixelBuffer.h"

#include <QDateTime>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace kb {

class CallGuest;
class CallProgramPublisher;
class CallService;
class RoomDelegateAdapter;

// One call with remote guests. start() asks the call service for a room and the studio's
// token, joins the room, keeps the roster of guests (only "guest:" identities), polls
// the account's minute balance every 20 s, tells its owner when the room has stood empty
// too long (onAutoClose), and sends the program picture and the guests' mix-minus back
// into the room as tracks named "program". stop() undoes it and closes the room at the
// service. A client serves one call; the owner makes a new one for the next.
//
// Main thread. Requests and the room are asynchronous: every wait is a continuation on
// the main thread, never a nested event loop, so room events and timer ticks run
// between the steps. A stop() during a start() wins: the start notices at its next step,
// leaves the room it may have joined, closes a room nobody else knows (the stop ends only
// after that close), and publishes nothing. stopped() ends every stop().
class CallClient : public AbstractCallClient {
    Q_OBJECT

public:
    struct Options {
        // The account; without one the start fails with a clear message.
        std::optional<CallCredential> credential;
        std::chrono::milliseconds balanceInterval{20'000};
        // Seconds of a monotonic clock for the idle check; empty: the host clock.
        std::function<double()> clock;
    };

    CallClient(std::shared_ptr<MediaRoom> room, Options options, QObject* parent = nullptr);
    ~CallClient() override;

    // Starts with the credential of the options (nothing unless idle).
    void start() override;
    void start(std::optional<CallCredential> credential);
    void stop() override;
    // Asks the service to remove the guest; the roster changes when the room reports the
    // departure. Nothing without a room.
    void kickGuest(const QString& identity) override;
    // One balance tick: refreshes the balance, then runs the idle check. The timer does
    // this every interval while the call is live.
    void pollBalance(std::function<void()> done = {});

    // ---- Observable figures ---------------------------------------------------------
    const std::vector<CallGuestStatus>& guests() const { return guests_; }
    std::vector<GuestRow> guestRows() const override;
    // Any CallGuest's figures.
    std::optional<GuestSync> guestSync(const VideoSource& source) const override;
    std::int64_t balanceMinutes() const override { return balanceMinutes_; }
    bool hasBalance() const override { return hasBalance_; }
    const std::optional<std::int64_t>& includedMinutes() const { return includedMinutes_; }
    const std::optional<std::int64_t>& includedAllowance() const { return includedAllowance_; }
    const std::optional<std::int64_t>& purchasedMinutes() const { return purchasedMinutes_; }
    // Minutes used in this call, never below 0.
    std::int64_t usedMinutes() const;
    const std::optional<QDateTime>& sessionStartedAt() const { return sessionStartedAt_; }
    std::int64_t peakGuests() const { return peakGuests_; }

    // ---- Hooks the owner sets before start() ----------------------------------------
    std::function<void(const std::shared_ptr<CallGuest>&)> onGuestAppeared;
    std::function<void(const std::shared_ptr<CallGuest>&)> onGuestDisappeared;
    // (onAutoClose, the program return and the audio engine: AbstractCallClient.)

signals:
    void balanceChanged();
    void sessionStartedAtChanged();
    void peakGuestsChanged();

private:
    friend class RoomDelegateAdapter;

    // Start, one step per wait (CallClientStart.cpp).
    bool abandoned(std::uint64_t generation) const { return generation != generation_; }
    void requestToken(std::uint64_t generation);
    void joinRoom(std::uint64_t generation, const QString& url, const QString& token);
    void goLive(std::uint64_t generation);
    void startProgramAudio(std::uint64_t generation);
    void failStart(std::uint64_t generation, const QString& message);
    void stopAfterPublisher();
    void stopAfterDisconnect();
    // The room request of an abandoned start has been answered, and its room closed.
    void roomRequestClosed();
    // Asks the service to close `room` (logged as it goes out); `done` whatever the reply.
    void closeRoom(const QString& room, std::function<void()> done);
    void finishStop();

    // Room events and the roster (CallClientRoster.cpp).
    void guestJoined(const QString& identity, const QString& name);
    void guestLeft(const QString& identity);
    // Tells both hooks that the guest went, then detaches it.
    void releaseGuest(const std::shared_ptr<CallGuest>& guest);
    void attachTrack(const RemoteTrackPublication& publication, const QString& identity, const QString& name);
    void setQuality(ConnectionQuality quality, const QString& identity);
    void setMute(const QString& identity, bool isVideo, bool muted);
    void setReconnecting(bool reconnecting);
    void guestMuteChanged(const QString& uid, bool muted);
    void sendAdmit(const QString& identity, bool live);
    CallGuestStatus* row(const QString& identity);

    // Balance and idle close (CallClientBalance.cpp).
    void startBalancePolling();
    void refreshBalance(std::function<void()> done);
    void checkIdleAutoClose();

    void setBalance(std::int64_t minutes);
    void setPeakGuests(std::int64_t peak);
    double now() const;

    const std::shared_ptr<MediaRoom> room_;
    const Options options_;
    CallService* service_;
    std::shared_ptr<RoomDelegateAdapter> delegateAdapter_;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
    // The room request is unanswered, or the room it gave an abandoned start is closing.
    bool roomRequestOpen_ = false;
    bool stopAwaitsRoomRequest_ = false;

    std::vector<CallGuestStatus> guests_;
    std::map<QString, std::shared_ptr<CallGuest>> guestSources_;
    std::int64_t balanceMinutes_ = 0;
    bool hasBalance_ = false;
    std::optional<std::int64_t> includedMinutes_;
    std::optional<std::int64_t> includedAllowance_;
    std::optional<std::int64_t> purchasedMinutes_;
    std::int64_t startBalance_ = 0;
    std::optional<QDateTime> sessionStartedAt_;
    std::int64_t peakGuests_ = 0;
    std::optional<double> guestsEmptySince_; // options_.clock seconds

    std::optional<CallCredential> auth_;
    std::optional<QString> roomName_;
    QTimer* balanceTimer_ = nullptr;
    std::unique_ptr<CallProgramPublisher> programPublisher_;
    std::shared_ptr<LocalAudioTrack> returnAudioTrack_;
    std::shared_ptr<LocalTrackPublication> returnAudioPublication_;
};

} // namespace kb
