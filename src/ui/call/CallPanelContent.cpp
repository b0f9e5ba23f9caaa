/*
 * Works out the call panel's texts from a snapshot, with functions that keep no state and ask no
 * client. Those that may have nothing to say return an empty optional, while the others fall back
 * to a fixed text such as a dash.
 */
#include "ui/call/CallPanelContent.h"

#include <QCoreApplication>

namespace kb {
namespace {

constexpr std::int64_t kLowMinutes = 9;

QString tr(const char* text)
{
    // Free functions have no class context for translation, so the one to look texts up under is
    // named here.
    return QCoreApplication::translate("CallPanelView", text);
}

std::int64_t guestCount(const CallPanelSnapshot& s)
{
    // Signed on purpose: dividing a negative balance by the unsigned size() could turn it into a
    // huge positive number.
    return std::int64_t(s.guests.size());
}

} // namespace

namespace CallPanelText {

QString duration(const std::optional<QDateTime>& started, const QDateTime& now)
{
    // An invalid start counts as none. secsTo() is negative for a start after `now`, and the clamp
    // keeps minus signs out of both parts.
    const std::int64_t seconds = started && started->isValid() ? std::max<std::int64_t>(0, started->secsTo(now)) : 0;
    return QString::asprintf("%lld:%02lld", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
}

std::optional<QString> includedLine(const CallPanelSnapshot& s)
{
    if (!s.includedMinutes || !s.includedAllowance || !s.purchasedMinutes || *s.includedAllowance <= 0)
        return std::nullopt;
    return tr("%1 of %2 included this month + %3 purchased. Included minutes refresh monthly.")
        .arg(*s.includedMinutes)
        .arg(*s.includedAllowance)
        .arg(*s.purchasedMinutes);
}

QString leftAtThisRate(const CallPanelSnapshot& s)
{
    // The guest test also protects the division below from a zero count. The result is rounded
    // down: 50 minutes for 3 guests reads "~16 min".
    if (s.guests.empty() || !s.balanceMinutes)
        return QStringLiteral("\u2014");
    return tr("~%1 min").arg(*s.balanceMinutes / guestCount(s));
}

std::optional<QString> usageLine(const CallPanelSnapshot& s)
{
    if (s.guests.empty())
        return std::nullopt;
    return s.guests.size() == 1 ? tr("Using 1 minute per minute.") : tr("Using %1 minutes per minute.").arg(guestCount(s));
}

bool isUsageLow(const CallPanelSnapshot& s)
{
    // With 3 guests a balance of 29 gives 9 and is low, while 30 gives 10 and is not.
    // runningLowLine() is silent at 29, since it tests the undivided balance.
    return !s.guests.empty() && s.balanceMinutes && *s.balanceMinutes / guestCount(s) <= kLowMinutes;
}

std::optional<QString> runningLowLine(const CallPanelSnapshot& s)
{
    if (!s.balanceMinutes || *s.balanceMinutes > kLowMinutes)
        return std::nullopt;
    return tr("Running low. The call is never cut off mid-recording, but top up soon.");
}

QString guestStatus(const CallPanelSnapshot::Guest& g)
{
    // The order sets precedence: held hides the mutes, and a mute hides the tracks, so a guest
    // with a muted microphone and live video reads "Mic off".
    if (g.held)
        return tr("Muted in the mixer \u2014 unmute to bring them in");
    if (g.camMuted)
        return g.micMuted ? tr("Camera and mic off") : tr("Camera off");
    if (g.micMuted)
        return tr("Mic off");
    if (g.hasVideo)
        return g.hasAudio ? tr("Camera and mic live") : tr("Camera only");
    return g.hasAudio ? tr("Mic only") : tr("Connecting\u2026");
}

QString qualityText(CallPanelSnapshot::Quality quality)
{
    switch (quality) {
    case CallPanelSnapshot::Quality::poor:
        return tr("Poor connection");
    case CallPanelSnapshot::Quality::good:
        return tr("Good");
    case CallPanelSnapshot::Quality::excellent:
        return tr("Excellent");
    case CallPanelSnapshot::Quality::unknown:
    case CallPanelSnapshot::Quality::lost:
        break;
    }
    return QStringLiteral("\u2014");
}

std::optional<QString> lastLine(const CallPanelSnapshot& s)
{
    if (s.statusMessage)
        return s.statusMessage;
    if (s.hasClient && s.errorMessage)
        return s.errorMessage;
    return std::nullopt;
}

} // namespace CallPanelText
} // namespace kb
