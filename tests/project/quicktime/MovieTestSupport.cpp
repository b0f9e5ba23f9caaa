/*
 * Loads test movies into memory and finds their boxes straight from the bytes. The top-level walk
 * follows each declared size to the next box and stops at the first one that does not fit; the
 * comparison uses that walk to decide which changed bytes count as header patches. The type search
 * works without the walk, so it also reaches nested boxes.
 */
#include "MovieTestSupport.h"

#include <QFile>

namespace kb::test {
namespace {

// Does no range check: the caller makes sure that `at + width` lies within the bytes.
std::uint64_t bigEndian(const QByteArray& bytes, std::int64_t at, int width)
{
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | std::uint8_t(bytes[int(at + i)]);
    return v;
}

} // namespace

// A file that cannot be opened reads the same as an empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

std::vector<RawBox> topLevelBoxes(const QByteArray& bytes)
{
    std::vector<RawBox> boxes;
    std::int64_t at = 0;
    const std::int64_t end = bytes.size();
    while (at < end) {
        RawBox box;
        box.offset = at;
        if (end - at < 8) {
            box.size = end - at;
            box.complete = false;
            boxes.push_back(box);
            break;
        }
        box.type = bytes.mid(int(at + 4), 4);
        std::uint64_t size = bigEndian(bytes, at, 4);
        // Size 1 puts the real size in the 8 bytes after the type; size 0 lets the box run to the
        // end of the file.
        if (size == 1) {
            if (end - at < 16) {
                box.size = end - at;
                box.complete = false;
                boxes.push_back(box);
                break;
            }
            size = bigEndian(bytes, at + 8, 8);
        } else if (size == 0) {
            size = std::uint64_t(end - at);
        }
        // The minimum of 8 keeps the walk moving forward. A box that declares 500 bytes with 300
        // left is recorded with size 300 and ends the walk.
        if (size < 8 || size > std::uint64_t(end - at)) {
            box.size = end - at;
            box.complete = false;
            boxes.push_back(box);
            break;
        }
        box.size = std::int64_t(size);
        boxes.push_back(box);
        at += box.size;
    }
    return boxes;
}

std::int64_t findBox(const QByteArray& bytes, const char* type, std::int64_t from)
{
    std::int64_t at = from;
    while ((at = bytes.indexOf(type, int(at))) >= 4) {
        const std::uint64_t size = bigEndian(bytes, at - 4, 4);
        if (size >= 8 && size <= std::uint64_t(bytes.size() - (at - 4)))
            return at - 4;
        ++at;
    }
    return -1;
}

bool onlyBoxHeadersChanged(const QByteArray& before, const QByteArray& after)
{
    // Growth is allowed: appended bytes lie past the range compared below.
    if (after.size() < before.size())
        return false;
    const auto boxes = topLevelBoxes(before);
    for (int i = 0; i < before.size(); ++i) {
        if (before[i] == after[i])
            continue;
        bool inHeader = false;
        for (const auto& box : boxes)
            inHeader = inHeader || (i >= box.offset && i < box.offset + 16 && (i < box.offset + box.size || !box.complete));
        if (!inHeader)
            return false;
    }
    return true;
}

// Streams count from zero, so 2 keeps streams 0 and 1, in their original packet order.
std::vector<ProbedPacket> packetsOfStreams(const std::vector<ProbedPacket>& packets, int streamCount)
{
    std::vector<ProbedPacket> kept;
    for (const auto& p : packets)
        if (p.stream < streamCount)
            kept.push_back(p);
    return kept;
}

} // namespace kb::test
