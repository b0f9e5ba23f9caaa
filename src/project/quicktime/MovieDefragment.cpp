// Movie::defragment(): complete sample tables from a fragmented movie's track runs.
#include "project/quicktime/Movie.h"

#include "project/quicktime/ByteReader.h"
#include "project/quicktime/HeaderFields.h"
#include "project/quicktime/MediaTime.h"
#include "project/quicktime/MovieFragment.h"
#include "project/quicktime/SampleTableBuilder.h"
#include "project/quicktime/SoundDescription.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>

namespace kb::QuickTime {
namespace {

// A fragment holds a few seconds of samples: kilobytes.
constexpr std::uint64_t kMaxFragmentBytes = 64ull << 20;
constexpr std::array kFragmentContainers = {fourCC("traf")};

// The tables that describe samples; defragment() replaces all of them.
constexpr std::array kSampleTables = {fourCC("stts"), fourCC("ctts"), fourCC("cslg"), fourCC("stss"),
                                      fourCC("stps"), fourCC("sdtp"), fourCC("stsc"), fourCC("stsz"),
                                      fourCC("stz2"), fourCC("stco"), fourCC("co64"), fourCC("sbgp"),
                                      fourCC("subs"), fourCC("saiz"), fourCC("saio")};

// What defragment() gathers for one track.
struct TrackWork {
    // Points into Movie::tracks_, which must not change while this is in use; defragment() calls
    // readTracks() only after the last use.
    const Movie::Track* track = nullptr;
    SampleTableBuilder tables;
    // Set only for sound tracks whose description gives an uncompressed frame size.
    std::optional<std::uint32_t> pcmBytesPerFrame;
    // Selects addPcmRun() over addRun(). It is set only when pcmBytesPerFrame has a value, so that
    // value can then be read without a check.
    bool onePerFrame = false;
    std::optional<std::uint64_t> firstDecodeTime; // of a track whose samples start late
};

// Tells whether each sample of the run is a whole number of frames: with 4 bytes per frame, a
// sample of duration 1024 must be 4096 bytes. The product is taken in 64 bits so that a large
// duration cannot wrap round to a matching size. An empty run passes.
bool isPcmRun(const TrackRun& run, std::uint32_t bytesPerFrame)
{
    for (std::uint32_t i = 0; i < run.count; ++i) {
        const FragmentSample s = run.sample(i);
        if (s.duration == 0 || s.compositionOffset != 0 || std::uint64_t(s.duration) * bytesPerFrame != s.size)
            return false;
        if (run.samples.empty())
            break; // the rest repeat the first
    }
    return true;
}

// Adds a run sample by sample, each group of equal samples at once.
bool addRun(SampleTableBuilder& tables, const TrackRun& run, std::uint32_t descriptionIndex)
{
    // The whole run is one chunk, since its samples lie one after another from dataOffset.
    tables.startChunk(run.dataOffset, descriptionIndex);
    std::uint32_t i = 0;
    while (i < run.count) {
        const FragmentSample s = run.sample(i);
        std::uint32_t n = 1;
        if (run.samples.empty()) {
            // Without per-sample entries all samples are alike, except that the first may have
            // flags of its own and then forms its own group. A run of 30 with firstSampleFlags is
            // added as 1 and then 29.
            n = i == 0 && run.firstSampleFlags ? 1 : run.count - i;
        } else {
            // Extends the group while the next sample matches in all four values passed to
            // addSamples(). Durations 100, 100, 200 with all else equal give a group of 2, then
            // one of 1.
            while (i + n < run.count) {
                const FragmentSample& next = run.samples[i + n];
                if (next.duration != s.duration || next.size != s.size || next.compositionOffset != s.compositionOffset
                    || next.isSync() != s.isSync())
                    break;
                ++n;
            }
        }
        if (!tables.addSamples(n, s.duration, s.size, s.compositionOffset, s.isSync()))
            return false;
        i += n;
    }
    return true;
}

// Adds a PCM run in QuickTime's layout, one audio frame per sample. Each fragment
// sample (a packet of frames) becomes a chunk of its own, so that readers that cut
// chunks into packets find the writer's packets again; single-frame samples share one.
bool addPcmRun(SampleTableBuilder& tables, const TrackRun& run, std::uint32_t descriptionIndex,
               std::uint32_t bytesPerFrame)
{
    // The table builder is given frames, not packets, so the byte position of each new chunk is
    // tracked here. With 4 bytes per frame, a packet of duration 1024 becomes a chunk of 1024
    // samples, and the next chunk starts 4096 bytes later. This relies on isPcmRun() having
    // accepted the run: otherwise size and duration could disagree and the samples would not fill
    // their chunk.
    std::uint64_t position = run.dataOffset;
    bool inSingleFrameChunk = false;
    for (std::uint32_t i = 0; i < run.count;) {
        const FragmentSample s = run.sample(i);
        if (s.duration == 1) {
            // Without per-sample entries the remaining samples are all single frames too, so they
            // are added in one call.
            const std::uint32_t n = run.samples.empty() ? run.count - i : 1;
            if (!inSingleFrameChunk)
                tables.startChunk(position, descriptionIndex);
            inSingleFrameChunk = true;
            if (!tables.addSamples(n, 1, bytesPerFrame, 0, true))
                return false;
            position += std::uint64_t(n) * bytesPerFrame;
            i += n;
        } else {
            // A packet ends the shared chunk, so a single frame after it has to start a new one.
            inSingleFrameChunk = false;
            tables.startChunk(position, descriptionIndex);
            if (!tables.addSamples(s.duration, 1, bytesPerFrame, 0, true))
                return false;
            position += s.size;
            ++i;
        }
    }
    return true;
}

// Sets the media, edit and track durations of a rebuilt track; returns the track's
// duration in the movie timescale.
std::optional<std::uint64_t> finishTrack(Box& trak, const TrackWork& work, std::uint32_t movieTimescale,
                                         QString& error)
{
    // Two clocks meet here: mediaDuration counts in the track's own timescale, while edit and
    // track durations count in the movie's. Each value that crosses over goes through rescaleUp(),
    // which may give no result.
    const std::uint32_t mediaScale = work.track->mediaTimescale;
    const std::uint64_t mediaDuration = work.tables.mediaDuration();
    Box* mdhd = trak.descendant({fourCC("mdia"), fourCC("mdhd")});
    const auto mediaInMovie = rescaleUp(mediaDuration, mediaScale, movieTimescale);
    if (!mdhd || !mediaInMovie || !setMediaDuration(*mdhd, mediaDuration)) {
        error = QStringLiteral("track %1 cannot take its new duration").arg(work.track->id);
        return std::nullopt;
    }

    std::uint64_t trackDuration = *mediaInMovie;
    if (Box* edts = trak.child(fourCC("edts"))) {
        Box* elst = edts->child(fourCC("elst"));
        auto entries = elst ? readEditList(*elst) : std::nullopt;
        if (entries) {
            // A single edit (after an optional empty one) covered the media known when the
            // header was written; it now runs to the end of the media.
            const std::size_t media = entries->size() == 2 && (*entries)[0].mediaTime == -1 ? 1 : 0;
            if (entries->size() == media + 1 && (*entries)[media].mediaTime >= 0
                && std::uint64_t((*entries)[media].mediaTime) < mediaDuration) {
                // Lists of any other shape keep their durations. The test that the start lies
                // before the end of the media keeps this unsigned subtraction from wrapping.
                // Example: media of 49024 units at 48000 per second with an edit starting at 1024
                // leaves 48000 units, which is 600 in a movie timescale of 600.
                const auto length = rescaleUp(mediaDuration - std::uint64_t((*entries)[media].mediaTime), mediaScale,
                                              movieTimescale);
                if (length) {
                    (*entries)[media].segmentDuration = *length;
                    *elst = makeEditList(*entries);
                }
            }
            // With a readable edit list the track lasts as long as its edits, not its media: an
            // empty edit of 300 and a real one of 600 give 900.
            trackDuration = 0;
            for (const auto& e : *entries)
                trackDuration += e.segmentDuration;
        }
    } else if (work.firstDecodeTime && *work.firstDecodeTime > 0) {
        // The track's first fragment starts late: an empty edit keeps it there.
        const auto delay = rescaleUp(*work.firstDecodeTime, mediaScale, movieTimescale);
        if (delay) {
            // The empty edit holds the track back, then the whole media plays from its start. A
            // first decode time of 24000 at 48000 per second, in a movie timescale of 600, gives a
            // delay of 300; with 600 of media the track lasts 900.
            std::vector<EditEntry> entries{{*delay, -1, 0x10000}, {*mediaInMovie, 0, 0x10000}};
            Box edits = Box::container(fourCC("edts"), {makeEditList(entries)});
            auto at = std::find_if(trak.children.begin(), trak.children.end(),
                                   [](const Box& b) { return b.type == fourCC("mdia"); });
            trak.children.insert(at, std::move(edits));
            trackDuration = *delay + *mediaInMovie;
        }
    }
    // Looked up only now: adding an edit list above moves the track's children.
    Box* tkhd = trak.child(fourCC("tkhd"));
    if (!tkhd || !setTrackDuration(*tkhd, trackDuration)) {
        error = QStringLiteral("track %1 cannot take its new duration").arg(work.track->id);
        return std::nullopt;
    }
    return trackDuration;
}

} // namespace

// Works in two halves. The first gathers fragments and fills a TrackWork per track without
// touching moov_; the second replaces the tables in moov_ track by track. A failure in the second
// half can leave some tracks rebuilt and others not, so after false the header must not be written
// to the file.
bool Movie::defragment(const MovieFile& file, QString& error)
{
    // Fragment defaults per track.
    std::vector<TrackExtends> extends;
    if (const Box* mvex = moov_.child(fourCC("mvex")))
        for (const Box* trex : mvex->childrenOfType(fourCC("trex"))) {
            ByteReader r(trex->payload);
            // The box starts with a version and flags word, which is skipped.
            r.u32();
            // The braces matter: a braced list is evaluated from left to right, so the fields are
            // read in file order. Ordinary call arguments have no such guarantee.
            TrackExtends e{r.u32(), r.u32(), r.u32(), r.u32(), r.u32()};
            if (!r.ok()) {
                error = QStringLiteral("'trex' is cut off");
                return false;
            }
            extends.push_back(e);
        }

    const std::uint64_t completeEnd = layout_.completeEnd();
    // Used for the header's own tables as well as for fragment runs, so both must point into an
    // 'mdat'. An empty range holds no bytes and is accepted wherever it points.
    auto inMediaData = [this](std::uint64_t offset, std::uint64_t length) {
        if (length == 0)
            return true;
        const TopLevelBox* holder = layout_.boxHolding(offset, length);
        return holder && holder->type == fourCC("mdat");
    };

    // Every complete fragment, in file order; a fragment whose data the end of the file
    // cuts off ends the list, and must be the last.
    std::vector<MovieFragment> fragments;
    fragmentsDropped_ = 0;
    bool cutOff = false;
    for (const TopLevelBox* moof : layout_.ofType(fourCC("moof"))) {
        // Only the last fragment can be cut off by the end of the file. Another one after it means
        // damage elsewhere, so nothing is dropped silently.
        if (cutOff) {
            error = QStringLiteral("a fragment at byte %1 follows one whose data is missing").arg(moof->offset);
            return false;
        }
        auto body = Movie::readBody(file, *moof, kMaxFragmentBytes, error);
        if (!body)
            return false;
        auto tree = parseBox(fourCC("moof"), *body, kFragmentContainers, error);
        if (!tree)
            return false;
        auto fragment = MovieFragment::parse(*tree, moof->offset, moof->size, extends, error);
        if (!fragment)
            return false;
        for (const auto& track : fragment->tracks)
            for (const auto& run : track.runs) {
                const std::uint64_t size = run.dataSize();
                // Tested before inMediaData(), because a range that runs past the last complete
                // box would otherwise be reported as pointing outside the media and fail the whole
                // movie instead of dropping one fragment.
                if (size > 0 && run.dataOffset + size > completeEnd) {
                    cutOff = true;
                } else if (!inMediaData(run.dataOffset, size)) {
                    error = QStringLiteral("fragment at byte %1 points outside the media data").arg(moof->offset);
                    return false;
                }
            }
        // One cut-off run drops the whole fragment, including runs of other tracks whose data is
        // complete.
        if (cutOff)
            ++fragmentsDropped_;
        else
            fragments.push_back(std::move(*fragment));
    }
    // Eight bytes are the least that hold a box's size and type. The size is skipped and the type
    // tells whether the tail began as a fragment.
    if (layout_.tail && layout_.tail->length >= 8) {
        std::array<std::uint8_t, 8> head{};
        if (!file.read(layout_.tail->offset, head, error))
            return false;
        ByteReader r(head);
        r.u32();
        if (r.u32() == fourCC("moof"))
            ++fragmentsDropped_; // the fragment's own header is cut off
    }

    std::map<std::uint32_t, TrackWork> work;
    for (const auto& track : tracks_) {
        TrackWork& w = work[track.id];
        w.track = &track;
        Box& stbl = *moov_.children[track.index].descendant({fourCC("mdia"), fourCC("minf"), fourCC("stbl")});
        // Samples the header already describes come first; the fragments' runs are added after
        // them.
        if (!w.tables.importTables(stbl, track.descriptionCount, inMediaData, error)) {
            error = QStringLiteral("track %1: %2").arg(track.id).arg(error);
            return false;
        }
        if (track.handler == fourCC("soun"))
            w.pcmBytesPerFrame = uncompressedBytesPerFrame(*stbl.child(fourCC("stsd")));
    }

    // Uncompressed sound keeps QuickTime's one-frame-per-sample layout when every
    // fragment sample is a whole number of frames.
    for (auto& [id, w] : work) {
        if (!w.pcmBytesPerFrame)
            continue;
        // Stays true for a track that no fragment mentions, leaving the decision to the header's
        // tables alone.
        bool convertible = true;
        for (const auto& fragment : fragments)
            for (const auto& track : fragment.tracks)
                if (track.trackId == id)
                    for (const auto& run : track.runs)
                        convertible = convertible && isPcmRun(run, *w.pcmBytesPerFrame);
        const bool headerOnePerFrame = w.tables.isOneFramePerSample(*w.pcmBytesPerFrame);
        // The tables cannot hold frames and packets side by side for one track. The sample count
        // matters because a header without samples has no layout to clash with; such a track just
        // falls back to addRun().
        if (headerOnePerFrame && w.tables.sampleCount() > 0 && !convertible) {
            error = QStringLiteral("track %1 mixes two layouts of sound samples").arg(id);
            return false;
        }
        w.onePerFrame = headerOnePerFrame && convertible;
    }

    fragmentsUsed_ = 0;
    for (const auto& fragment : fragments) {
        for (const auto& track : fragment.tracks) {
            auto it = work.find(track.trackId);
            if (it == work.end()) {
                error = QStringLiteral("fragment at byte %1 names track %2, which the movie lacks")
                            .arg(fragment.offset)
                            .arg(track.trackId);
                return false;
            }
            TrackWork& w = it->second;
            // Sample descriptions are numbered from 1, so 0 is invalid and descriptionCount itself
            // is the last valid index.
            if (track.descriptionIndex == 0 || track.descriptionIndex > w.track->descriptionCount) {
                error = QStringLiteral("fragment at byte %1 names no valid sample description").arg(fragment.offset);
                return false;
            }
            // Tracks with one frame per sample skip this, since stretching the last sample would
            // break the rule that each lasts one unit.
            if (track.baseDecodeTime && !w.onePerFrame) {
                // Decode times follow the fragments' own clock: a gap before a fragment
                // lengthens the last sample, and samples that start late get an empty edit.
                if (w.tables.sampleCount() == 0) {
                    // Only the earliest time is kept: a fragment without samples leaves the count
                    // at 0, and the next one comes through here again.
                    if (!w.firstDecodeTime)
                        w.firstDecodeTime = *track.baseDecodeTime;
                } else {
                    // Media durations count from the first sample, decode times from the movie's
                    // start, so the late start is added back. With a first decode time of 1000 and
                    // 500 units added so far, 1500 is expected; a fragment at 1600 gives a gap of
                    // 100.
                    const std::uint64_t expected = w.firstDecodeTime.value_or(0) + w.tables.mediaDuration();
                    // The unsigned difference wraps when the fragment starts earlier than
                    // expected, and the cast turns it into a negative gap, which shortens the last
                    // sample.
                    const std::int64_t gap = std::int64_t(*track.baseDecodeTime - expected);
                    if (gap != 0)
                        w.tables.adjustLastDuration(gap);
                }
            }
            for (const auto& run : track.runs) {
                const bool added = w.onePerFrame ? addPcmRun(w.tables, run, track.descriptionIndex, *w.pcmBytesPerFrame)
                                                 : addRun(w.tables, run, track.descriptionIndex);
                if (!added) {
                    error = QStringLiteral("track %1 has too many samples").arg(track.trackId);
                    return false;
                }
            }
        }
        ++fragmentsUsed_;
    }

    // Summed over all tracks, so a single empty track is fine as long as another one has samples.
    std::uint64_t totalSamples = 0;
    for (const auto& [id, w] : work)
        totalSamples += w.tables.sampleCount();
    if (totalSamples == 0) {
        error = QStringLiteral("the movie holds no complete fragment");
        return false;
    }

    const std::uint32_t movieScale = timescale();
    std::uint64_t movieDuration = 0;
    for (auto& [id, w] : work) {
        Box& trak = moov_.children[w.track->index];
        Box& stbl = *trak.descendant({fourCC("mdia"), fourCC("minf"), fourCC("stbl")});
        // Built before the old tables are removed, so a track whose new tables cannot be made
        // keeps its old ones.
        auto tables = w.tables.makeBoxes(error);
        if (!tables)
            return false;
        for (FourCC type : kSampleTables)
            stbl.removeChildren(type);
        // Searched for after the removals, which shift the children and would invalidate an
        // earlier iterator.
        auto at = std::find_if(stbl.children.begin(), stbl.children.end(),
                               [](const Box& b) { return b.type == fourCC("stsd"); });
        stbl.children.insert(at + 1, std::make_move_iterator(tables->begin()), std::make_move_iterator(tables->end()));
        const auto trackDuration = finishTrack(trak, w, movieScale, error);
        if (!trackDuration)
            return false;
        // The movie lasts as long as its longest track.
        movieDuration = std::max(movieDuration, *trackDuration);
    }
    // Without 'mvex' the header no longer announces fragments.
    moov_.removeChildren(fourCC("mvex"));
    if (!setMovieDuration(*moov_.child(fourCC("mvhd")), movieDuration)) {
        error = QStringLiteral("the movie cannot take its new duration");
        return false;
    }
    // Reads the track list again from the rebuilt header, so that tracks() matches it; a header
    // that fails here fails the whole call.
    return readTracks(error);
}

} // namespace kb::QuickTime
