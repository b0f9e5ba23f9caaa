// The call check ("--call-qc", with "--call-hold", "--call-record" and "--call-kick"):
// switches the call on, optionally records, opens a call and reports it every 3 seconds,
// 40 times (23 with a recording, which is then stopped and its media files listed).
// Lines "CALL-QC: …" and "CALL-QC-REC: …". It never quits and never closes the call.

#include "app/launch/CallCheckText.h"
#include "app/launch/ContinuationBox.h"
#include "app/launch/LaunchAutomation.h"
#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "capture/video/VideoSource.h"
#include "log/Log.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace kb {
namespace {

const QString kCallCheckArea = QStringLiteral("CALL-QC");
const QString kCallCheckRecordingArea = QStringLiteral("CALL-QC-REC");
const QString kCallTrackPrefix = QStringLiteral("call:");
constexpr double kCallCheckCycleSeconds = 3;
constexpr int kCallCheckLastCycle = 39;
constexpr int kCallCheckRecordingLastCycle = 22;
// Cycles after which the kick and the release from hold may happen.
constexpr int kCallCheckKickAfterCycle = 5;
constexpr int kCallCheckReleaseAfterCycle = 2;

QString orDash(const std::optional<QString>& text)
{
    return text ? LaunchOutput::outsideText(*text) : QStringLiteral("-");
}

} // namespace

LaunchRoutine LaunchAutomation::callCheck()
{
    const bool hold = arguments_.contains(LaunchArguments::kCallHold);
    const bool record = arguments_.contains(LaunchArguments::kCallRecord);
    AppSettings& settings = state_.settings();
    settings.setCallEnabled(true);
    settings.setCallGuestVideoBehindMs(0);
    settings.setCallHoldGuests(hold);

    if (record) {
        if (state_.sources().empty())
            state_.addTestPatternSource(1280, 720, 25);
        for (const auto& source : state_.sources())
            source->setArmedForRecording(true);
        if (!state_.sources().empty())
            state_.cut(state_.sources().front()->id());
        co_await wait(1);
        state_.toggleRecording();
        co_await wait(2);
        output_.line(kCallCheckArea,
                     QStringLiteral("optagelse startet=") + LaunchOutput::flag(state_.recorder().isRecording()));
    }

    state_.startCall();
    // Kept for the whole check. The state deletes a client it stops; from then on the
    // check reports it as a stopped call: idle, no code, no guests. Without a call
    // service or an account the state makes no client and says why.
    const QPointer<AbstractCallClient> client = state_.callClient();
    if (!client) {
        output_.line(kCallCheckArea,
                     QStringLiteral("klienten blev ikke oprettet (auth?) msg=") + orDash(state_.callStatusMessage()));
        co_return;
    }
    // The start is awaited: the first line tells where it ended, live or failed.
    if (client->state() == AbstractCallClient::State::connecting) {
        ContinuationBox settled;
        const auto signal = settled.signaller();
        const QMetaObject::Connection changed =
            connect(client, &AbstractCallClient::stateChanged, this, [client, signal] {
                if (!client || client->state() != AbstractCallClient::State::connecting)
                    signal();
            });
        const QMetaObject::Connection gone = connect(client, &QObject::destroyed, this, signal);
        co_await waitFor(settled);
        disconnect(changed);
        disconnect(gone);
    }
    // A call stopped (and let go of) while it started reads as a stopped call.
    const auto state = client ? client->state() : AbstractCallClient::State::idle;
    const QString code = client ? orDash(client->roomCode()) : QStringLiteral("-");
    const std::int64_t balance = client ? client->balanceMinutes() : 0;
    output_.line(kCallCheckArea, QStringLiteral("state=%1 code=%2 hold=%3 balance=%4")
                                     .arg(CallCheckText::stateWord(state), code,
                                          LaunchOutput::flag(client && client->holdGuestsOnJoin()),
                                          LaunchOutput::integer(balance)));

    CallCheckProgress progress;
    progress.lastBalance = balance;
    for (int cycle = 0;; ++cycle) {
        co_await wait(kCallCheckCycleSeconds);
        if (arguments_.contains(LaunchArguments::kCallKick) && cycle > kCallCheckKickAfterCycle && !progress.kicked)
            kickFirstGuest(client, progress);
        if (hold && cycle > kCallCheckReleaseAfterCycle && !progress.released)
            releaseFirstHeldGuest(client, progress);
        output_.line(kCallCheckArea, callCheckReport(client, progress));

        if (record && cycle == kCallCheckRecordingLastCycle) {
            state_.toggleRecording();
            co_await wait(kCallCheckCycleSeconds);
            listRecordedFiles();
            co_return;
        }
        if (cycle == kCallCheckLastCycle)
            co_return;
    }
}

void LaunchAutomation::kickFirstGuest(AbstractCallClient* client, CallCheckProgress& progress)
{
    const auto rows = client ? client->guestRows() : std::vector<AbstractCallClient::GuestRow>{};
    if (rows.empty())
        return;
    const auto& first = rows.front();
    output_.line(kCallCheckArea, QStringLiteral("AUTO-KICK gæst ") + LaunchOutput::outsideText(first.name)
                                     + QStringLiteral(" (") + LaunchOutput::outsideText(first.id) + QLatin1Char(')'));
    client->kickGuest(first.id);
    progress.kicked = true;
}

void LaunchAutomation::releaseFirstHeldGuest(AbstractCallClient* client, CallCheckProgress& progress)
{
    const auto rows = client ? client->guestRows() : std::vector<AbstractCallClient::GuestRow>{};
    const auto held = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.held; });
    if (held == rows.end())
        return;
    const QString uid = kCallTrackPrefix + held->id;
    for (const auto& track : state_.audioEngine().tracks()) {
        if (track->input() && track->input()->deviceUID == uid) {
            output_.line(kCallCheckArea, QStringLiteral("AUTO-UNMUTE (mixer) gæst ") + LaunchOutput::outsideText(held->name));
            // The call client turns the strip's mute into the guest's hold state.
            track->setIsMuted(false);
            progress.released = true;
            return;
        }
    }
}

QString LaunchAutomation::callCheckReport(AbstractCallClient* client, CallCheckProgress& progress) const
{
    CallCheckText::Report report;
    if (client) {
        report.state = client->state();
        report.guests = client->guestRows();
        progress.lastBalance = client->balanceMinutes();
    }
    report.balanceMinutes = progress.lastBalance;
    report.sourceCount = std::int64_t(state_.sources().size());
    for (const auto& track : state_.audioEngine().tracks()) {
        if (track->input() && track->input()->deviceUID.startsWith(kCallTrackPrefix))
            report.trackTexts.push_back(
                CallCheckText::track(track->name(), track->resolvedInput(), track->isArmed(), track->isMuted()));
    }
    // A guest's figures are its own; any client can read them, also after the kept one.
    const AbstractCallClient* reader = client ? client : state_.callClient();
    for (const auto& managed : state_.sources()) {
        if (managed->source()->kind() != VideoSourceKind::call)
            continue;
        const auto figures = reader ? reader->guestSync(*managed->source()) : std::nullopt;
        report.syncTexts.push_back(CallCheckText::sync(figures.value_or(AbstractCallClient::GuestSync{})));
    }
    return CallCheckText::report(report);
}

void LaunchAutomation::listRecordedFiles()
{
    const auto folder = newestSessionFolder(state_.settings().storagePath());
    if (!folder)
        return;
    QDirIterator entries(*folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        if (entry.isDir())
            continue;
        const QString extension = entry.suffix().toLower();
        if (extension != QLatin1String("mov") && extension != QLatin1String("mp4") && extension != QLatin1String("wav"))
            continue;
        // An unreadable size reads as 0.
        const std::int64_t kilobytes = std::max<std::int64_t>(0, entry.size()) / 1024;
        output_.line(kCallCheckRecordingArea, LaunchOutput::outsideText(entry.fileName()) + QStringLiteral(" (")
                                                  + LaunchOutput::integer(kilobytes) + QStringLiteral(" KB)"));
    }
}

} // namespace kb
