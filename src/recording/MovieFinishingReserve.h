#pragma once

#include "platform/UniqueDescriptor.h"
#include "recording/DiskReserve.h"

#include <QString>

#include <cstdint>

namespace kb {

// What finishing one recorded movie needs, held from its first picture on: a descriptor
// of the movie file, and free space on its disk for the plain movie's new header and
// the timecode track (MovieFinishing). Both are taken while they are plentiful, so a
// recording that ends with its disk full, or with every descriptor in use, still ends
// with finished movies: the space is let go just before the movie is finished, and the
// descriptor is the one it is finished through.
//
// The space follows the movie's length (finishingBytes()); when the disk cannot give
// more, what is held stays. Taking either may fail (logged once); finishing then opens
// the file and finds room as it can, as without a reserve.
//
// The movie writer's queue only; owned by the writer.
class MovieFinishingReserve {
public:
    // Room held for finishing a movie of `pictures` pictures. Its new header is written
    // twice (made plain, then with the timecode track); the two take about 12 bytes per
    // picture for a source movie and about 36 with the program's sound. Held: 64 KiB and
    // 96 bytes per picture.
    static constexpr std::uint64_t finishingBytes(std::int64_t pictures)
    {
        return std::uint64_t(64 * 1024) + 96u * std::uint64_t(pictures > 0 ? pictures : 0);
    }
    // The space is held this many pictures ahead of the movie, so that it grows rarely;
    // the first hold is finishingBytes(kPicturesAhead).
    static constexpr std::int64_t kPicturesAhead = 1500;

    // After the writer has put `pictures` pictures into the movie at `moviePath`: takes
    // the reserve at the first call, and keeps the space ahead of the movie's length.
    void follow(const QString& moviePath, std::int64_t pictures);

    // Lets the space go and hands the descriptor over (none when it could not be taken).
    UniqueDescriptor release();

    std::uint64_t heldBytes() const { return space_.heldBytes(); }
    bool holdsDescriptor() const { return bool(file_); }

private:
    bool taken_ = false;
    std::int64_t heldFor_ = 0; // pictures the held space is enough for
    UniqueDescriptor file_;
    DiskReserve space_;
};

} // namespace kb
