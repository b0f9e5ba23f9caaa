#pragma once

#include "capture/audio/AudioCaptureEngine.h"
#include "platform/PixelBuffer.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kb {

class VideoSource;

// What the application state and the views see of one call with remote guests: its state,
// the room's code and join link once the call service has answered, the error of a failed
// start, and the two options a running call follows. The client itself (the call
// service's HTTP API and the media room) lives above the application core; the
// application is composed with a maker of clients through AppServices, and the state
// makes one client per call (AppState::startCall()).
//
// Main thread only. The observable fields notify only when their value changes.
class AbstractCallClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive NOTIFY stateChanged)
    Q_PROPERTY(QString joinURL READ joinURLText NOTIFY joinURLChanged)
    Q_PROPERTY(QString roomCode READ roomCodeText NOTIFY roomCodeChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)

public:
    enum class State { idle, connecting, live, reconnecting, error };

    explicit AbstractCallClient(QObject* parent = nullptr);
    ~AbstractCallClient() override;

    // Asks the call service for a room and joins it: connecting at once, later live (with
    // the room code and the link) or error (with the error message). Nothing unless idle.
    virtual void start() = 0;
    // Ends the call: the guests go (onGuestSourceDisappeared), the room is left and
    // closed at the service; idle, with the code and the link cleared. Asynchronous:
    // every implementation emits stopped() once the stop is over, also for a client that
    // was idle or failed; a stop() while one is under way adds nothing to it. The owner
    // keeps the client until then, since the later steps run on the client.
    virtual void stop() = 0;

    State state() const { return state_; }
    // Connecting, live or reconnecting.
    bool isActive() const;
    // The link guests open in their browser, and the room's code; none until the room
    // reply has arrived, and again after stop().
    const std::optional<QString>& joinURL() const { return joinURL_; }
    const std::optional<QString>& roomCode() const { return roomCode_; }
    // Why the last start failed (the service's text, "Server error <status>", or the
    // system's description); none otherwise.
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    QString joinURLText() const { return joinURL_.value_or(QString()); }
    QString roomCodeText() const { return roomCode_.value_or(QString()); }
    QString errorMessageText() const { return errorMessage_.value_or(QString()); }

    // New guests start held (muted in the mixer) while this is true; a running call
    // follows a change from the next guest on.
    bool holdGuestsOnJoin() const { return holdGuestsOnJoin_; }
    void setHoldGuestsOnJoin(bool hold);
    // Minutes of an empty room after which the call closes itself; none: never.
    const std::optional<std::int64_t>& autoCloseIdleMinutes() const { return autoCloseIdleMinutes_; }
    void setAutoCloseIdleMinutes(std::optional<std::int64_t> minutes);

    // Minutes left on the account as the call last heard; 0 before it heard anything.
    virtual std::int64_t balanceMinutes() const { return 0; }
    // Whether the call has heard the balance (from the room reply or a balance poll).
    virtual bool hasBalance() const { return false; }

    // ---- The roster as checks and reports read it ------------------------------------
    // One guest in the room. `id` and `name` come from outside.
    struct GuestRow {
        QString id;   // the participant identity
        QString name; // the display name
        bool hasVideo = false;
        bool hasAudio = false;
        bool held = false; // the guest's mixer strip is muted
        bool camMuted = false;
        bool micMuted = false;
        // The room's rating: 0 unrated, 1 lost, 2 poor, 3 good, 4 excellent.
        int qualityCode = 0;
        bool operator==(const GuestRow&) const = default;
    };
    // The guests in join order; none by default. guestsChanged() follows every change of
    // a row or of the roster's membership.
    virtual std::vector<GuestRow> guestRows() const { return {}; }
    // Asks the call service to remove the guest; the roster changes when the room reports
    // the departure. A failed request is not reported. Nothing by default.
    virtual void kickGuest(const QString& identity) { (void)identity; }

    // How a guest's pictures line up with its sound, in seconds: the jitter of its video
    // and audio as last measured (0 before the first statistics) and the lead its
    // pictures are stamped with. Read whole from any thread.
    struct GuestSync {
        double videoJitterSeconds = 0;
        double audioJitterSeconds = 0;
        double recordingVideoLeadSeconds = 0;
    };
    // The figures of `source` when it is a remote guest (of this call or an earlier
    // one); none for any other source.
    virtual std::optional<GuestSync> guestSync(const VideoSource& source) const
    {
        (void)source;
        return std::nullopt;
    }

    // ---- Wiring the owner sets before start() ---------------------------------------
    // A guest joined: its picture source (kind call) to show and record, whose
    // nominalFPS() is the guest's measured rate. Main thread.
    std::function<void(const std::shared_ptr<VideoSource>&)> onGuestSourceAppeared;
    // A guest left or the call stopped; the source no longer delivers. Main thread.
    std::function<void(const std::shared_ptr<VideoSource>&)> onGuestSourceDisappeared;
    // The room stood empty too long; the owner stops the call. Main thread.
    std::function<void()> onAutoClose;
    // The newest program picture (null while there is none), read on the main thread.
    std::function<PixelBufferRef()> programFrameProvider;
    // Pictures per second of the program return.
    double programFPS() const { return programFPS_; }
    void setProgramFPS(double fps) { programFPS_ = fps; }
    // The engine that takes the guests' sound and gives the mix-minus; none: no sound.
    AudioCaptureEngine* audioEngine() const { return audioEngine_; }
    void setAudioEngine(AudioCaptureEngine* engine);
    // The operator's fixed offset of every guest's pictures against its sound, seconds
    // (positive: pictures stamped earlier); given to each guest as it joins.
    double guestVideoTrimSeconds() const { return guestVideoTrimSeconds_; }
    void setGuestVideoTrimSeconds(double seconds) { guestVideoTrimSeconds_ = seconds; }

signals:
    void stateChanged();
    void joinURLChanged();
    void roomCodeChanged();
    void errorMessageChanged();
    void holdGuestsOnJoinChanged();
    void autoCloseIdleMinutesChanged();
    void guestsChanged();
    // The stop is over: the client is idle and can be released.
    void stopped();

protected:
    void setState(State state);
    void setJoinURL(std::optional<QString> url);
    void setRoomCode(std::optional<QString> code);
    void setErrorMessage(std::optional<QString> message);

private:
    State state_ = State::idle;
    std::optional<QString> joinURL_;
    std::optional<QString> roomCode_;
    std::optional<QString> errorMessage_;
    bool holdGuestsOnJoin_ = false;
    std::optional<std::int64_t> autoCloseIdleMinutes_;
    double programFPS_ = 25;
    QPointer<AudioCaptureEngine> audioEngine_;
    double guestVideoTrimSeconds_ = 0;
};

} // namespace kb
