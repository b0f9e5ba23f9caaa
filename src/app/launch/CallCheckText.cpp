/*
 * Builds each text by filling a fixed template, with numbers and flags formatted by LaunchOutput.
 * report() runs guest() on its rows itself but takes the track and sync texts ready made, so
 * track() and sync() come before it. Nothing is kept between calls.
 */
#include "app/launch/CallCheckText.h"

#include "app/launch/LaunchOutput.h"

#include <QStringList>

#include <cmath>

namespace kb::CallCheckText {
namespace {

// Milliseconds of `seconds`, rounded like printf's "%.0f".
QString milliseconds(double seconds)
{
    // Scaled before rounding: 0.0314 seconds becomes 31.4 and then 31.
    return LaunchOutput::fixed(seconds * 1000.0, 0);
}

} // namespace

QString stateWord(AbstractCallClient::State state)
{
    switch (state) {
    case AbstractCallClient::State::idle:
        return QStringLiteral("idle");
    case AbstractCallClient::State::connecting:
        return QStringLiteral("connecting");
    case AbstractCallClient::State::live:
        return QStringLiteral("live");
    case AbstractCallClient::State::reconnecting:
        return QStringLiteral("reconnecting");
    // Leaves the switch for the last return, which also covers a value outside the enumeration.
    case AbstractCallClient::State::error:
        break;
    }
    return QStringLiteral("error");
}

QString guest(const AbstractCallClient::GuestRow& row)
{
    // The name is joined on outside the template, so a "%1" in it is never taken for a
    // placeholder.
    return LaunchOutput::outsideText(row.name)
           + QStringLiteral("[v:%1 a:%2 held:%3 camM:%4 micM:%5 q:%6]")
                 .arg(LaunchOutput::flag(row.hasVideo), LaunchOutput::flag(row.hasAudio), LaunchOutput::flag(row.held),
                      LaunchOutput::flag(row.camMuted), LaunchOutput::flag(row.micMuted),
                      LaunchOutput::integer(row.qualityCode));
}

QString track(const QString& name, std::optional<std::int64_t> resolvedInput, bool isArmed, bool isMuted)
{
    return LaunchOutput::outsideText(name)
           + QStringLiteral("[res:%1 armed:%2 muted:%3]")
                 .arg(LaunchOutput::integerOrNil(resolvedInput), LaunchOutput::flag(isArmed),
                      LaunchOutput::flag(isMuted));
}

QString sync(const AbstractCallClient::GuestSync& figures)
{
    return QStringLiteral("vJit=%1ms aJit=%2ms lead=%3ms")
        .arg(milliseconds(figures.videoJitterSeconds), milliseconds(figures.audioJitterSeconds),
             milliseconds(figures.recordingVideoLeadSeconds));
}

QString report(const Report& report)
{
    QStringList guests;
    for (const auto& row : report.guests)
        guests.push_back(guest(row));
    // One arg() call fills all seven places in a single pass; chained calls would also search the
    // text already inserted, such as a guest name holding "%4". An empty list leaves just its
    // brackets.
    return QStringLiteral("state=%1 guests=%2 [%3] sources=%4 callTracks=[%5] sync=[%6] balance=%7")
        .arg(stateWord(report.state), LaunchOutput::integer(std::int64_t(report.guests.size())),
             guests.join(QStringLiteral(", ")), LaunchOutput::integer(report.sourceCount),
             report.trackTexts.join(QStringLiteral(", ")), report.syncTexts.join(QStringLiteral(", ")),
             LaunchOutput::integer(report.balanceMinutes));
}

} // namespace kb::CallCheckText
