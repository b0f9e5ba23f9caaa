#pragma once

#include "project/quicktime/MovieEditPlan.h"
#include "project/quicktime/MovieFile.h"
#include "project/quicktime/TopLevelLayout.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kb::QuickTime {

// The clean-up a header switch still owes, written into the file (as a 'free' box
// before the new 'moov') before the switch is committed; see MovieEditPlan. It names
// the span that the commit turns into one 'free' box and the clean-up stages.
struct SwitchRecord {
    std::uint64_t spanOffset = 0;
    std::uint64_t spanSize = 0;
    std::vector<std::vector<MovieEditPlan::Patch>> cleanup;

    // The whole 'free' box.
    std::vector<std::uint8_t> toBox() const;
    // Reads the body of a 'free' box; nothing when it is not a switch record.
    static std::optional<SwitchRecord> parse(std::span<const std::uint8_t> body);
    // Offset, within the box, of the marker that the last clean-up write voids.
    static constexpr std::uint64_t kMarkerOffset = 8;
    static constexpr std::uint64_t kMarkerSize = 16;
};

// Finishes a switch that a crash stopped between its commit and the end of its
// clean-up: looks for a switch record whose span is still one 'free' box and applies
// its clean-up. Returns true when it wrote, false when there was nothing to do or it
// failed (then `error` is set). Patches are applied only inside the span or to the
// record's own marker.
bool resumeInterruptedSwitch(MovieFile& file, const TopLevelLayout& layout, QString& error);

} // namespace kb::QuickTime
