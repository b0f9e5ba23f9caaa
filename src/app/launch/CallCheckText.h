#pragma once

#include "app/seams/AbstractCallClient.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kb {

// The texts of the call check's lines ("CALL-QC: …"): the call's state word, and the
// guest, track and sync texts of each cycle's report. Names, ids and codes come from
// outside: their control characters become spaces, so none can end or forge a line.
//
// Plain functions; any thread.
namespace CallCheckText {

// "idle", "connecting", "live", "reconnecting" or "error".
QString stateWord(AbstractCallClient::State state);

// "<name>[v:<bool> a:<bool> held:<bool> camM:<bool> micM:<bool> q:<code>]"
QString guest(const AbstractCallClient::GuestRow& row);

// One mixer track of a guest: "<name>[res:<channel or nil> armed:<bool> muted:<bool>]"
QString track(const QString& name, std::optional<std::int64_t> resolvedInput, bool isArmed, bool isMuted);

// "vJit=<ms>ms aJit=<ms>ms lead=<ms>ms", each figure in whole milliseconds.
QString sync(const AbstractCallClient::GuestSync& figures);

// The fields of one cycle's report, joined into its line (without the area).
struct Report {
    AbstractCallClient::State state = AbstractCallClient::State::idle;
    std::vector<AbstractCallClient::GuestRow> guests;
    std::int64_t sourceCount = 0;
    QStringList trackTexts;
    QStringList syncTexts;
    std::int64_t balanceMinutes = 0;
};
QString report(const Report& report);

} // namespace CallCheckText
} // namespace kb
