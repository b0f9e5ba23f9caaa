/*
 * Stores the clean-up still owed after a header switch as a marked 'free' box, and replays it when
 * the switch was interrupted. toBox and parse are two sides of one byte layout, so a change to
 * either needs the same change in the other. resumeInterruptedSwitch picks candidates from the
 * scanned layout, reads and parses them, checks the patches and then writes them stage by stage.
 */
#include "project/quicktime/SwitchRecord.h"

#include "project/quicktime/ByteReader.h"
#include "project/quicktime/ByteWriter.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kb::QuickTime {
namespace {

constexpr std::array<std::uint8_t, 16> kMarker = {'K', 'e', 's', 't', 'r', 'e', 'l', 'b',
                                                  'l', 'o', 'o', 'm', ' ', 's', 'w', '1'};
// Must not drop below SwitchRecord::kMarkerSize, because a patch may cover the whole marker. One
// longer patch makes parse refuse the entire record, so toBox must not be given any.
constexpr std::uint32_t kMaxPatchBytes = 16;
constexpr std::uint64_t kMaxRecordBytes = 64ull << 20;

} // namespace

std::vector<std::uint8_t> SwitchRecord::toBox() const
{
    ByteWriter w;
    w.beginBox(fourCC("free"));
    w.bytes(kMarker);
    w.u64(spanOffset);
    w.u64(spanSize);
    w.u32(std::uint32_t(cleanup.size()));
    for (const auto& stage : cleanup) {
        w.u32(std::uint32_t(stage.size()));
        for (const auto& patch : stage) {
            w.u64(patch.offset);
            w.u32(std::uint32_t(patch.bytes.size()));
            w.bytes(patch.bytes);
        }
    }
    w.endBox();
    return w.take();
}

std::optional<SwitchRecord> SwitchRecord::parse(std::span<const std::uint8_t> body)
{
    ByteReader r(body);
    const auto marker = r.bytes(kMarker.size());
    if (!r.ok() || !std::equal(marker.begin(), marker.end(), kMarker.begin()))
        return std::nullopt;
    SwitchRecord record;
    record.spanOffset = r.u64();
    record.spanSize = r.u64();
    const std::uint32_t stages = r.u32();
    if (!r.ok() || stages > r.remaining())
        return std::nullopt;
    for (std::uint32_t s = 0; s < stages; ++s) {
        const std::uint32_t count = r.u32();
        // A patch takes at least 12 bytes (offset and length), so 100 bytes left allow a count of
        // at most 8.
        if (!r.ok() || count > r.remaining() / 12)
            return std::nullopt;
        std::vector<MovieEditPlan::Patch> stage;
        for (std::uint32_t i = 0; i < count; ++i) {
            MovieEditPlan::Patch patch;
            patch.offset = r.u64();
            const std::uint32_t length = r.u32();
            if (length > kMaxPatchBytes)
                return std::nullopt;
            const auto bytes = r.bytes(length);
            if (!r.ok())
                return std::nullopt;
            patch.bytes.assign(bytes.begin(), bytes.end());
            stage.push_back(std::move(patch));
        }
        record.cleanup.push_back(std::move(stage));
    }
    return record;
}

bool resumeInterruptedSwitch(MovieFile& file, const TopLevelLayout& layout, QString& error)
{
    // The scan kept 16 bytes of the box, 8 of them marker, so ordinary 'free' boxes are passed
    // over without a read; parse compares the full marker.
    for (const auto& box : layout.boxes) {
        // A record is a 'free' box with the marker right after an 8-byte header.
        if (box.type != fourCC("free") || box.headerSize != 8 || box.size < 8 + kMarker.size()
            || box.size > kMaxRecordBytes || !std::equal(kMarker.begin(), kMarker.begin() + 8, box.head.begin() + 8))
            continue;
        std::vector<std::uint8_t> body(static_cast<std::size_t>(box.size - 8));
        if (!file.read(box.offset + 8, body, error))
            return false;
        const auto record = SwitchRecord::parse(body);
        if (!record)
            continue;
        // Committed and not yet cleaned up: the span is still one 'free' box.
        const auto span = std::find_if(layout.boxes.begin(), layout.boxes.end(), [&](const TopLevelBox& b) {
            return b.offset == record->spanOffset && b.size == record->spanSize && b.type == fourCC("free");
        });
        if (span == layout.boxes.end())
            continue;
        const std::uint64_t marker = box.offset + SwitchRecord::kMarkerOffset;
        // Every patch is checked before the first write, so a refused record leaves the file as it
        // was.
        for (const auto& stage : record->cleanup)
            for (const auto& patch : stage) {
                const bool inSpan = patch.offset >= span->offset && patch.offset + patch.bytes.size() <= span->end();
                const bool isMarker = patch.offset == marker && patch.bytes.size() == SwitchRecord::kMarkerSize;
                if (!inSpan && !isMarker) {
                    error = QStringLiteral("the switch record at byte %1 names a write outside its span").arg(box.offset);
                    return false;
                }
            }
        // The sync keeps the stages in order on disk. Patches are fixed bytes at fixed offsets, so
        // a replay that is itself cut short can start again from the first stage.
        for (const auto& stage : record->cleanup) {
            for (const auto& patch : stage)
                if (!file.write(patch.offset, patch.bytes, error))
                    return false;
            if (!file.sync(error))
                return false;
        }
        // The layout describes the file before these writes, so the search ends with the first
        // record applied.
        return true;
    }
    // The error is not touched on this path; pass it in empty to tell this from a failure.
    return false;
}

} // namespace kb::QuickTime
