#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kb {

// What the call manager panel shows, taken at one moment: the call's state and access
// details, its minute figures, its guests, and the studio's own word about the call.
// Plain values, so that the panel's texts can be worked out and tested without a call.
struct CallPanelSnapshot {
    enum class Quality { unknown, poor, good, excellent, lost };
    struct Guest {
        QString id; // the participant identity
        QString name;
        Quality quality = Quality::unknown;
        bool hasVideo = false;
        bool hasAudio = false;
        bool micMuted = false;
        bool camMuted = false;
        bool held = false;
        bool operator==(const Guest&) const = default;
    };

    bool hasClient = false;
    bool isActive = false; // connecting, live or reconnecting
    std::optional<QString> roomCode;
    std::optional<QString> joinURL;
    std::optional<QString> errorMessage;  // the client's
    std::optional<QString> statusMessage; // the studio's ("Call closed automatically …")
    // Minutes: the call's when there is one (none while it has heard no balance), or the
    // figures cached from the last balance question.
    std::optional<std::int64_t> balanceMinutes;
    std::optional<std::int64_t> includedMinutes;
    std::optional<std::int64_t> includedAllowance;
    std::optional<std::int64_t> purchasedMinutes;
    std::int64_t usedMinutes = 0;
    std::optional<QDateTime> sessionStartedAt;
    std::int64_t peakGuests = 0;
    std::vector<Guest> guests;

    bool operator==(const CallPanelSnapshot&) const = default;
};

namespace CallPanelText {
// "%d:%02d" of the whole seconds from `started` to `now`, minutes not wrapped at 60
// (4503 s → "75:03"); "0:00" without a start or for a start in the future.
QString duration(const std::optional<QDateTime>& started, const QDateTime& now);
// "40 of 100 included this month + 80 purchased. Included minutes refresh monthly.";
// none unless all three are known and the allowance is above 0.
std::optional<QString> includedLine(const CallPanelSnapshot& snapshot);
// "—" without guests or balance, else "~" and the balance per guest and " min".
QString leftAtThisRate(const CallPanelSnapshot& snapshot);
// "Using 3 minutes per minute."; none without guests.
std::optional<QString> usageLine(const CallPanelSnapshot& snapshot);
// The usage line is orange once the minutes left at this rate are 9 or fewer (never
// while the balance is unknown).
bool isUsageLow(const CallPanelSnapshot& snapshot);
// "Running low. …" at a balance of 9 minutes or less; none while it is unknown.
std::optional<QString> runningLowLine(const CallPanelSnapshot& snapshot);
// The guest row's track status ("Camera and mic live", "Mic off", …) and quality text.
QString guestStatus(const CallPanelSnapshot::Guest& guest);
QString qualityText(CallPanelSnapshot::Quality quality);
// The orange last line: the studio's message, else the client's error, else none.
std::optional<QString> lastLine(const CallPanelSnapshot& snapshot);
} // namespace CallPanelText

} // namespace kb
