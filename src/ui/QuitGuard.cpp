#include "ui/QuitGuard.h"

#include "app/state/AppState.h"
#include "log/Log.h"
#include "ui/QuitConfirmation.h"

#include <QMetaObject>

namespace kb {

QuitConfirmation::~QuitConfirmation() = default;

QuitGuard::QuitGuard(QuitConfirmation& confirmation, std::function<void()> terminate, QObject* parent)
    : QObject(parent)
    , confirmation_(confirmation)
    , terminate_(std::move(terminate))
{
}

QuitGuard::~QuitGuard() = default;

void QuitGuard::setAppState(AppState* state)
{
    state_ = state;
}

AppState* QuitGuard::appState() const
{
    return state_.data();
}

QuitGuard::Reply QuitGuard::requestQuit(Trigger trigger)
{
    switch (phase_) {
    case Phase::ended:
        return Reply::terminateNow;
    case Phase::waitingForFiles:
        qCInfo(Log::app, "Afslutning venter stadig på, at optagelsens filer lukkes");
        return Reply::terminateLater;
    case Phase::closingCall:
        qCInfo(Log::app, "Afslutning venter stadig på, at opkaldets rum lukkes");
        return Reply::terminateLater;
    case Phase::asking:
        // Only a signal can arrive while the alert is open (it is modal): an unattended
        // stop must not wait for an answer that nobody gives.
        if (trigger != Trigger::signal)
            return Reply::cancel;
        if (AppState* state = state_.data()) {
            stopRecordingAndQuit(*state);
            confirmation_.dismiss();
            return Reply::terminateLater;
        }
        break;
    case Phase::running:
        break;
    }

    AppState* state = state_.data();
    if (!state) {
        // Nothing has been started yet, so there is nothing to shut down.
        emit quitStarted();
        end();
        return Reply::terminateNow;
    }

    RecordingCoordinator& recorder = state->recorder();
    if (recorder.isRecording()) {
        if (trigger != Trigger::signal) {
            phase_ = Phase::asking;
            const bool confirmed = confirmation_.confirmStopRecordingAndQuit();
            if (phase_ != Phase::asking) // a signal took over while the alert was open
                return phase_ == Phase::ended ? Reply::terminateNow : Reply::terminateLater;
            phase_ = Phase::running;
            if (!confirmed) {
                qCInfo(Log::app, "Afslutning annulleret – optagelsen fortsætter");
                return Reply::cancel;
            }
        }
        stopRecordingAndQuit(*state);
        return Reply::terminateLater;
    }
    if (recorder.isClosingFiles()) {
        stopRecordingAndQuit(*state);
        return Reply::terminateLater;
    }

    emit quitStarted();
    finish();
    return phase_ == Phase::ended ? Reply::terminateNow : Reply::terminateLater;
}

void QuitGuard::stopRecordingAndQuit(AppState& state)
{
    phase_ = Phase::waitingForFiles;
    emit quitStarted();
    RecordingCoordinator& recorder = state.recorder();
    if (recorder.isRecording())
        qCInfo(Log::app, "Stopper optagelsen før afslutning – venter på at alle filer lukkes");
    recorder.stop();
    // One turn after the recorder's completion, never inside it.
    recorder.whenFilesClosed([guard = QPointer<QuitGuard>(this)] {
        if (!guard)
            return;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard] {
                if (QuitGuard* self = guard.data())
                    self->finish();
            },
            Qt::QueuedConnection);
    });
}

void QuitGuard::finish()
{
    AppState* state = state_.data();
    if (!state) {
        end();
        return;
    }
    // The call's room is closed at the service first (a few seconds at most), so that it
    // does not stay open, and counting minutes, after the studio is gone.
    phase_ = Phase::closingCall;
    state->endCallForQuit([guard = QPointer<QuitGuard>(this)] {
        QuitGuard* self = guard.data();
        if (!self)
            return;
        if (AppState* ending = self->state_.data())
            ending->shutdown();
        self->end();
    });
}

void QuitGuard::end()
{
    phase_ = Phase::ended;
    if (terminate_)
        terminate_();
}

} // namespace kb
