/*
 * Copies the state's call facts into a plain snapshot and gives the panel functions that read or
 * act on the state. callPanelSnapshot() fills it in layers: the studio's message and the cached
 * minutes, then what the abstract client offers, then the figures of a CallClient. Later layers
 * override earlier ones, so their order decides which minutes are shown.
 */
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

// The figures the call client has, its guests included; the included counts only where
// its balance polls gave them.
void addCallFigures(CallPanelSnapshot& s, const CallClient& call)
{
    // A figure the call lacks leaves the cached one in place. Assigning without the test would
    // wipe what callPanelSnapshot() had put there.
    if (call.includedMinutes())
        s.includedMinutes = call.includedMinutes();
    if (call.includedAllowance())
        s.includedAllowance = call.includedAllowance();
    if (call.purchasedMinutes())
        s.purchasedMinutes = call.purchasedMinutes();
    s.usedMinutes = call.usedMinutes();
    s.sessionStartedAt = call.sessionStartedAt();
    s.peakGuests = call.peakGuests();
    // Rows are appended, so the snapshot must arrive without guests, as the fresh one from
    // callPanelSnapshot() does.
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
    // The cached figures go in first as the fallback, and without a client they are the ones
    // returned.
    const CallBalance& cached = state.cachedCallBalance();
    s.balanceMinutes = cached.balanceMinutes;
    s.includedMinutes = cached.includedMinutes;
    s.includedAllowance = cached.includedAllowance;
    s.purchasedMinutes = cached.purchasedMinutes;
    const AbstractCallClient* client = state.callClient();
    if (!client)
        return s;
    s.hasClient = true;
    s.isActive = client->isActive();
    s.roomCode = client->roomCode();
    s.joinURL = client->joinURL();
    s.errorMessage = client->errorMessage();
    // Whatever its state, the call's own balance once it has heard one (the room reply
    // brings it); until then none, not the cache and not 0.
    s.balanceMinutes = client->hasBalance() ? std::optional(client->balanceMinutes()) : std::nullopt;
    // For a client of another kind the cast gives null: the guest list stays empty, used minutes
    // and peak guests stay 0, and the included and purchased minutes remain the cached ones.
    if (const auto* call = qobject_cast<const CallClient*>(client))
        addCallFigures(s, *call);
    return s;
}

CallPanelView::Source callPanelSource(AppState& state)
{
    CallPanelView::Source source;
    // The functions hold the state by reference, so it must outlive the source and its copies.
    // Each call takes a new snapshot, so nothing here goes stale when the client changes.
    source.snapshot = [&state] { return callPanelSnapshot(state); };
    source.stopCall = [&state] { state.stopCall(); };
    source.kickGuest = [&state](const QString& identity) {
        // The client is looked up at the time of the kick. The cast also gives null when there is
        // no client, so a kick that comes after the client has gone does nothing.
        if (auto* call = qobject_cast<CallClient*>(state.callClient()))
            call->kickGuest(identity);
    };
    source.refreshBalance = [&state] { state.refreshCallBalance(); };
    return source;
}

} // namespace kb
