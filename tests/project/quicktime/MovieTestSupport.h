#pragma once

#include "ExternalTools.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace kb::test {

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

// The top-level boxes of a movie in memory, found independently of the editor under
// test: type, offset and size; a cut-off last box has `complete` false.
struct RawBox {
    QByteArray type;
    std::int64_t offset = 0;
    std::int64_t size = 0;
    bool complete = true;
};
std::vector<RawBox> topLevelBoxes(const QByteArray& bytes);

// Offset of the first box of `type` found anywhere (a plain byte search for the type
// behind a plausible size), or -1.
std::int64_t findBox(const QByteArray& bytes, const char* type, std::int64_t from = 0);

// True when `after` starts with `before` except inside the first 16 bytes of
// top-level boxes (header patches), i.e. no media byte changed.
bool onlyBoxHeadersChanged(const QByteArray& before, const QByteArray& after);

// The packets of streams below `streamCount`.
std::vector<ProbedPacket> packetsOfStreams(const std::vector<ProbedPacket>& packets, int streamCount);

} // namespace kb::test
