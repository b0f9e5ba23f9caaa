#include "ui/call/CallPanelSource.h"

#include "app/state/AppState.h"
#include "call/CallClient.h"

namespace kb {
namespace {

CallPanelSnapshot::Quality panelQuality(ConnectionQuality quality)
{
    switch (quality) {
    case ConnectionQuality::lost:
        return CallPanelSnapshot::Quality::lost;
    case ConnectionQuality::poor:
        return CallPanelSnapshot::Quality::poor;
    case ConnectionQuality::good:
        return CallPanelSnapshot::Quality::good;
    case ConnectionQuality::excellent:
        return CallPanelSnapshot::Quality::excellent;
    case ConnectionQuality::unrated:
        break;
    }
    return CallPanelSnapshot::Quality::unknown;
}

void addCallFigures(CallPanelSnapshot& s, const CallClient& call)
{
    s.balanceMinutes = call.balanceMinutes();
    s.includedMinutes = call.includedMinutes();
    s.includedAllowance = call.includedAllowance();
    s.purchasedMinutes = call.purchasedMinutes();
    s.usedMinutes = call.usedMinutes();
    s.sessionStartedAt = call.sessionStartedAt();
    s.peakGuests = call.peakGuests();
    for (const CallGuestStatus& guest : call.guests()) {
        CallPanelSnapshot::Guest row;
        row.id = guest.id;
        row.name = guest.name;
        row.quality = panelQuality(guest.quality);
        row.hasVideo = guest.hasVideo;
        row.hasAudio = guest.hasAudio;
        row.micMuted = guest.micMuted;
        row.camMuted = guest.camMuted;
        row.held = guest.held;
        s.guests.push_back(std::move(row));
    }
}

} // namespace

CallPanelSnapshot callPanelSnapshot(const AppState& state)
{
    CallPanelSnapshot s;
    s.statusMessage = state.callStatusMessage();
    const AbstractCallClient* client = state.callClient();
    if (client) {
        s.hasClient = true;
        s.isActive = client->isActive();
        s.roomCode = client->roomCode();
        s.joinURL = client->joinURL();
        s.errorMessage = client->errorMessage();
    }
    const CallBalance& cached = state.cachedCallBalance();
    s.balanceMinutes = cached.balanceMinutes;
    if (!s.isActive) {
        s.includedMinutes = cached.includedMinutes;
        s.includedAllowance = cached.includedAllowance;
        s.purchasedMinutes = cached.purchasedMinutes;
        return s;
    }
    // A call's figures count once it is in its room; while it connects the balance is the
    // last one known.
    const auto* call = qobject_cast<const CallClient*>(client);
    if (call && (call->state() == AbstractCallClient::State::live ||
                 call->state() == AbstractCallClient::State::reconnecting))
        addCallFigures(s, *call);
    return s;
}

CallPanelView::Source callPanelSource(AppState& state)
{
    CallPanelView::Source source;
    source.snapshot = [&state] { return callPanelSnapshot(state); };
    source.stopCall = [&state] { state.stopCall(); };
    source.kickGuest = [&state](const QString& identity) {
        if (auto* call = qobject_cast<CallClient*>(state.callClient()))
            call->kickGuest(identity);
    };
    source.refreshBalance = [&state] { state.refreshCallBalance(); };
    return source;
}

} // namespace kb
