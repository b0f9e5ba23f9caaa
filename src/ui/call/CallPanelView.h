#pragma once

#include "ui/call/CallPanelContent.h"
#include "ui/kit/UiServices.h"

#include <QDialog>
#include <QTimer>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kb {

class AppState;

// The call manager panel, opened from the switcher's call button: a window-modal
// 460 × 560 dialog, "Call Manager" with "Done", over a scrolling body that shows
//
//   no active call:  "BALANCE": the guest minutes left (the failed call's when one is
//                    held, "—" while it has heard none), the included line (all three
//                    figures known and an allowance above 0), how to start a call, and
//                    "Buy more minutes" (the account page); the balance is refreshed
//                    each time this section appears and when a failed call is ended;
//   during a call:   "THIS CALL" (minutes left, used, the duration ticking each second;
//                    guests now, peak, minutes left at this rate; the usage line, orange
//                    from 9 minutes down; "Running low…" at 9 or less), "GUEST ACCESS"
//                    (room code, "Copy link", the link, "End call") and "GUESTS" (one row
//                    per guest with its state, its camera-off and mic-off badges,
//                    "On hold", and a remove button);
//
// and at the foot, in orange, the studio's word about the call or else the client's
// error, followed, for a call that failed to start, by "End call" (which closes the room
// the service made for it and lets a new call start). Figures not yet known read "—" and
// raise no warning. Every text that comes from outside (names, code, link, errors) is
// plain text. It starts no call; "End call" and remove go through the source's actions.
//
// Main thread only. The state and the services must outlive the panel.
class CallPanelView final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 460;
    static constexpr int kHeight = 560;

    // Where the panel reads the call and what it does to it. Empty members: what the
    // state's call client shows (its state, room code, link and error) and the state's
    // own stopCall(); no figures, guests, removal or balance refresh.
    struct Source {
        std::function<CallPanelSnapshot()> snapshot;
        std::function<void()> stopCall;
        std::function<void(const QString& identity)> kickGuest;
        std::function<void()> refreshBalance;
        std::function<QDateTime()> now;
    };

    CallPanelView(AppState& state, UiServices services, Source source = {}, QWidget* parent = nullptr);
    ~CallPanelView() override;

    // What the body shows now.
    const CallPanelSnapshot& snapshot() const { return snapshot_; }
    bool isBalanceShown() const { return !snapshot_.isActive; }
    // The text of the duration figure; empty without a call.
    QString durationText() const;
    // Re-reads the call now (it also does so on every change and each second).
    void refresh();

private:
    CallPanelSnapshot readState() const;
    void followState();
    void rebuild();
    void addBalance(QVBoxLayout* body);
    void addStatistics(QVBoxLayout* body);
    void addAccess(QVBoxLayout* body);
    void addGuests(QVBoxLayout* body);
    void addEndCall(QVBoxLayout* body);
    QDateTime now() const;

    AppState& state_;
    UiServices services_;
    Source source_;
    CallPanelSnapshot snapshot_;
    QWidget* body_ = nullptr;
    QLabel* duration_ = nullptr;
    QLabel* lastLine_ = nullptr;
    QTimer clock_;
    QMetaObject::Connection clientConnections_[5];
    bool balanceWasShown_ = false;
    bool hadClient_ = false;
};

} // namespace kb
