#pragma once

#include <cstdint>
#include <filesystem>

namespace kb {

// Free space held back on a recording's volume for the end of the recording: when the
// disk fills up while the writers run, the session record, the editor projects, the
// summary and the WAV files' time references still find room once the reserve is let
// go at finalisation. The space is held by a file without a name in the session folder
// (made nameless, or unlinked at once), so a crash gives it back and leaves nothing
// behind.
//
// One thread at a time: the recording's reserve on the main thread (made at start, let go
// at finalisation); each movie writer's own (MovieFinishingReserve) on its queue.
class DiskReserve {
public:
    // Far more than a long session's record, projects and summary need.
    static constexpr std::uint64_t kDefaultBytes = std::uint64_t(4) << 20;

    DiskReserve() = default;
    ~DiskReserve();
    DiskReserve(const DiskReserve&) = delete;
    DiskReserve& operator=(const DiskReserve&) = delete;

    // Holds `bytes` in `folder`, letting go of anything held before. Holds nothing when
    // the volume lacks the room or the file cannot be made; that is logged, and the
    // recording goes on without a reserve.
    void hold(const std::filesystem::path& folder, std::uint64_t bytes = kDefaultBytes);
    bool isHeld() const { return fd_ >= 0; }
    std::uint64_t heldBytes() const { return fd_ >= 0 ? bytes_ : 0; }
    // Holds `bytes` in all when more than is held now; false (the held space unchanged,
    // nothing logged) when the volume lacks the room or nothing is held.
    bool grow(std::uint64_t bytes);
    // Gives the space back; harmless when nothing is held.
    void release();

private:
    int fd_ = -1;
    std::uint64_t bytes_ = 0;
};

} // namespace kb
