#pragma once

#include "project/quicktime/Box.h"
#include "project/quicktime/MovieEditPlan.h"
#include "project/quicktime/MovieFile.h"
#include "project/quicktime/TopLevelLayout.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kb::QuickTime {

// A movie file's structure loaded for editing: the top-level boxes, the movie header
// ('moov') as a box tree, and what the editor needs to know of each track. Media data
// stays in the file. load() checks every size and offset it uses; an edit is written
// with a MovieEditPlan from planCommit().
//
// Not thread-safe; one editing call owns one instance.
class Movie {
public:
    struct Track {
        std::size_t index = 0; // position of the 'trak' among the header's children
        std::uint32_t id = 0;
        FourCC handler = 0;
        std::uint32_t mediaTimescale = 0;
        std::uint32_t descriptionCount = 0;
    };

    // Reads the layout and the first 'moov' of `file`. Fails, with the reason in
    // `error`, when there is no complete movie header or it is malformed.
    static std::optional<Movie> load(const MovieFile& file, QString& error);
    // load() for an edit: first finishes a header switch that a crash interrupted
    // (`resumed` tells whether it did), so that the edit starts from a clean layout.
    static std::optional<Movie> loadForEditing(MovieFile& file, QString& error, bool& resumed);

    // A movie header that announces fragments ('mvex'), or fragments in the file.
    bool isFragmented() const;
    // Fragments in the file though the header announces none: left over when a
    // consolidation stopped between its commit and its clean-up.
    bool hasStrayFragments() const;

    // Turns the loaded header into a plain movie's: complete sample tables built from
    // the header's own tables and every fragment's track runs, durations from the
    // samples, no 'mvex'. Fragments cut off by the end of the file are left out (only
    // the last ones can be); any other damage fails with the reason in `error`, as does
    // a movie left without samples.
    bool defragment(const MovieFile& file, QString& error);
    int fragmentsUsed() const { return fragmentsUsed_; }
    int fragmentsDropped() const { return fragmentsDropped_; }

    Box& header() { return moov_; }
    const Box& header() const { return moov_; }
    Box& trak(const Track& track) { return moov_.children[track.index]; }
    const std::vector<Track>& tracks() const { return tracks_; }
    const TopLevelLayout& layout() const { return layout_; }
    std::uint32_t timescale() const;
    std::uint64_t duration() const;

    // Adds a 'trak' after the existing ones. The caller gives it a fresh id and a
    // complete header, media header, handler and sample description.
    void addTrack(Box trak);
    std::uint32_t unusedTrackId() const;

    // Where planCommit() puts the media it is given: after the last box, or over a
    // broken tail too short to be a box.
    std::uint64_t appendOffset() const;

    // The writes that make the edited header the file's (see MovieEditPlan), appending
    // `media` (whole boxes) first, at appendOffset(). Fails when the file's last box
    // cannot be given an explicit size or the old header cannot be switched.
    std::optional<MovieEditPlan> planCommit(const std::vector<std::uint8_t>& media, QString& error) const;
    // Only the clean-up of stray fragments, for a header that needs no change.
    MovieEditPlan planStrayCleanup() const;

    // The body of a top-level box, when it is at most `limit` bytes.
    static std::optional<std::vector<std::uint8_t>> readBody(const MovieFile& file, const TopLevelBox& box,
                                                             std::uint64_t limit, QString& error);

private:
    Movie() = default;
    bool readTracks(QString& error);

    TopLevelLayout layout_;
    Box moov_;
    std::vector<Track> tracks_;
    int fragmentsUsed_ = 0;
    int fragmentsDropped_ = 0;
};

} // namespace kb::QuickTime
