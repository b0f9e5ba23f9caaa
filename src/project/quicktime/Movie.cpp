/*
 * Loads a movie by scanning the top-level boxes, parsing the body of the first 'moov' into a tree
 * and deriving the track list from it. Edits change that tree in memory only. planCommit() then
 * describes the file changes as data: patches that make the end of the file ready, bytes to
 * append, one patch that switches from the old header to the new one, and clean-up groups to apply
 * in order. An interrupted switch has to be resumed before the layout is used for a new edit,
 * which is why loadForEditing() does so ahead of load().
 */
#include "project/quicktime/Movie.h"

#include "project/quicktime/HeaderFields.h"
#include "project/quicktime/SwitchRecord.h"

#include <algorithm>
#include <array>
#include <limits>

namespace kb::QuickTime {
namespace {

// A movie header of a 10-hour recording is a few megabytes.
constexpr std::uint64_t kMaxHeaderBytes = 256ull << 20;

// readTracks() looks for its boxes through 'trak', 'mdia', 'minf' and 'stbl'; if one of these
// stayed a leaf, the lookup would find nothing and the load would fail.
constexpr std::array kHeaderContainers = {fourCC("trak"), fourCC("mdia"), fourCC("minf"), fourCC("stbl"),
                                          fourCC("edts"), fourCC("dinf"), fourCC("mvex"), fourCC("tref")};

// Builds only the header of a 'free' box that spans `size` bytes, header included; the bytes
// behind it stay as they are. Up to 4294967295 it takes 8 bytes, beyond that 16, where a 32-bit
// size of 1 announces the 64-bit one.
std::vector<std::uint8_t> freeHeader(std::uint64_t size)
{
    ByteWriter w;
    if (size <= std::numeric_limits<std::uint32_t>::max()) {
        w.u32(std::uint32_t(size));
        w.fourCC(fourCC("free"));
    } else {
        w.u32(1);
        w.fourCC(fourCC("free"));
        w.u64(size);
    }
    return w.take();
}

// Offset 4 skips the 32-bit size, so only the type changes and the boxes that follow are still
// found at the same places.
std::vector<MovieEditPlan::Patch> renamePatches(const TopLevelLayout& layout, std::initializer_list<FourCC> types)
{
    std::vector<MovieEditPlan::Patch> patches;
    for (const auto& box : layout.boxes)
        if (std::find(types.begin(), types.end(), box.type) != types.end())
            patches.push_back({box.offset + 4, {'f', 'r', 'e', 'e'}});
    return patches;
}

} // namespace

std::optional<Movie> Movie::load(const MovieFile& file, QString& error)
{
    Movie movie;
    auto layout = TopLevelLayout::scan(file, error);
    if (!layout)
        return std::nullopt;
    movie.layout_ = std::move(*layout);

    const auto headers = movie.layout_.ofType(fourCC("moov"));
    if (headers.empty()) {
        error = QStringLiteral("no complete movie header");
        return std::nullopt;
    }
    auto body = readBody(file, *headers.front(), kMaxHeaderBytes, error);
    if (!body)
        return std::nullopt;
    auto moov = parseBox(fourCC("moov"), *body, kHeaderContainers, error);
    if (!moov)
        return std::nullopt;
    movie.moov_ = std::move(*moov);
    if (!movie.readTracks(error))
        return std::nullopt;
    return movie;
}

std::optional<std::vector<std::uint8_t>> Movie::readBody(const MovieFile& file, const TopLevelBox& box, std::uint64_t limit,
                                                  QString& error)
{
    const std::uint64_t length = box.size - box.headerSize;
    // Checked before the vector is allocated, so a corrupt size cannot ask for a huge buffer.
    if (length > limit) {
        error = QStringLiteral("'%1' of %2 bytes is too large").arg(fourCCText(box.type)).arg(box.size);
        return std::nullopt;
    }
    std::vector<std::uint8_t> body(static_cast<std::size_t>(length));
    if (!file.read(box.bodyOffset(), body, error))
        return std::nullopt;
    return body;
}

std::optional<Movie> Movie::loadForEditing(MovieFile& file, QString& error, bool& resumed)
{
    resumed = false;
    auto layout = TopLevelLayout::scan(file, error);
    if (!layout)
        return std::nullopt;
    // A false result has two meanings: with `error` empty there was nothing to resume and loading
    // goes on, with a reason in it the file could not be resumed.
    if (resumeInterruptedSwitch(file, *layout, error))
        resumed = true;
    else if (!error.isEmpty())
        return std::nullopt;
    // Scans the file again, because resuming may have changed the boxes that `layout` describes.
    return load(file, error);
}

bool Movie::readTracks(QString& error)
{
    const Box* mvhd = moov_.child(fourCC("mvhd"));
    const auto movieHeader = mvhd ? readMovieHeader(*mvhd) : std::nullopt;
    if (!movieHeader || movieHeader->timescale == 0) {
        error = QStringLiteral("the movie header has no valid 'mvhd'");
        return false;
    }
    tracks_.clear();
    // The track keeps `i`, its index among all children of the movie header: with 'mvhd', 'trak',
    // 'trak' the tracks get 1 and 2.
    for (std::size_t i = 0; i < moov_.children.size(); ++i) {
        const Box& trak = moov_.children[i];
        if (trak.type != fourCC("trak"))
            continue;
        const Box* tkhd = trak.child(fourCC("tkhd"));
        const Box* mdhd = trak.descendant({fourCC("mdia"), fourCC("mdhd")});
        const Box* hdlr = trak.descendant({fourCC("mdia"), fourCC("hdlr")});
        const Box* stsd = trak.descendant({fourCC("mdia"), fourCC("minf"), fourCC("stbl"), fourCC("stsd")});
        const auto trackHeader = tkhd ? readTrackHeader(*tkhd) : std::nullopt;
        const auto mediaHeader = mdhd ? readMediaHeader(*mdhd) : std::nullopt;
        const auto handler = hdlr ? readHandlerType(*hdlr) : std::nullopt;
        const auto descriptions = stsd ? readDescriptionCount(*stsd) : std::nullopt;
        // The fallback zeros only let the struct be built before the check below, which rejects a
        // missing box as well as a zero id or timescale. A description count of 0 passes.
        Track track{i, trackHeader.value_or(TrackHeader{}).trackId, handler.value_or(0),
                    mediaHeader.value_or(MediaHeader{}).timescale, descriptions.value_or(0)};
        if (!trackHeader || !mediaHeader || !handler || !descriptions || track.id == 0 || track.mediaTimescale == 0) {
            error = QStringLiteral("track %1 of the movie header is malformed").arg(tracks_.size() + 1);
            return false;
        }
        for (const auto& other : tracks_)
            if (other.id == track.id) {
                error = QStringLiteral("two tracks with id %1").arg(other.id);
                return false;
            }
        tracks_.push_back(track);
    }
    return true;
}

bool Movie::isFragmented() const
{
    return moov_.child(fourCC("mvex")) || !layout_.ofType(fourCC("moof")).empty();
}

bool Movie::hasStrayFragments() const
{
    return !moov_.child(fourCC("mvex")) && !layout_.ofType(fourCC("moof")).empty();
}

// Decoded from the tree at each call, so a changed 'mvhd' shows at once; 0 means the header is
// missing or unreadable.
std::uint32_t Movie::timescale() const
{
    const Box* mvhd = moov_.child(fourCC("mvhd"));
    const auto header = mvhd ? readMovieHeader(*mvhd) : std::nullopt;
    return header ? header->timescale : 0;
}

std::uint64_t Movie::duration() const
{
    const Box* mvhd = moov_.child(fourCC("mvhd"));
    const auto header = mvhd ? readMovieHeader(*mvhd) : std::nullopt;
    return header ? header->duration : 0;
}

// Inserts behind the last 'trak': with 'mvhd', 'trak', 'trak', 'udta' the new one gets index 3.
// The insertion may move the children, so earlier pointers into them must not be used afterwards.
void Movie::addTrack(Box trak)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i < moov_.children.size(); ++i)
        if (moov_.children[i].type == fourCC("trak"))
            at = i + 1;
    if (at == 0) // no track yet: after the movie header's own header
        at = moov_.children.empty() ? 0 : 1;
    moov_.children.insert(moov_.children.begin() + std::ptrdiff_t(at), std::move(trak));
    QString ignored;
    readTracks(ignored);
}

std::uint32_t Movie::unusedTrackId() const
{
    std::uint32_t largest = 0;
    for (const auto& t : tracks_)
        largest = std::max(largest, t.id);
    const Box* mvhd = moov_.child(fourCC("mvhd"));
    const auto header = mvhd ? readMovieHeader(*mvhd) : std::nullopt;
    const std::uint32_t next = header ? header->nextTrackId : 0;
    // The stored value is used only if it lies above all ids in use: with ids 1 and 2, a stored 5
    // gives 5, while a stored 2 gives 3.
    if (next > largest && next != std::numeric_limits<std::uint32_t>::max())
        return next;
    return largest + 1;
}

std::uint64_t Movie::appendOffset() const
{
    // Fewer than 8 bytes cannot hold a box header, so new data overwrites them: a 5-byte tail at
    // 1000 gives 1000, not 1005.
    if (layout_.tail && layout_.tail->length < 8)
        return layout_.tail->offset;
    return layout_.fileSize;
}

std::optional<MovieEditPlan> Movie::planCommit(const std::vector<std::uint8_t>& media, QString& error) const
{
    MovieEditPlan plan;
    plan.appendOffset = appendOffset();

    if (layout_.tail && layout_.tail->length >= 8) {
        // Turns the leftover bytes into a box, so that a scan can step over them to the appended
        // data.
        plan.reveal.push_back({layout_.tail->offset, freeHeader(layout_.tail->length)});
    } else if (!layout_.tail && !layout_.boxes.empty() && layout_.boxes.back().sizeWasZero) {
        // A stored size of 0 means "to the end of the file", so this box would swallow whatever is
        // appended. Its present size is written out first, which works only if it fits the 32-bit
        // field.
        const TopLevelBox& last = layout_.boxes.back();
        if (last.size > std::numeric_limits<std::uint32_t>::max()) {
            error = QStringLiteral("the last box runs to the end of the file and is too large for its header");
            return std::nullopt;
        }
        ByteWriter size;
        size.u32(std::uint32_t(last.size));
        plan.reveal.push_back({last.offset, size.take()});
    }

    // The span that the commit hides: from the first old header or fragment up to the
    // appended boxes.
    auto isOld = [](FourCC type) {
        return type == fourCC("moov") || type == fourCC("moof") || type == fourCC("mfra") || type == fourCC("sidx");
    };
    const auto first = std::find_if(layout_.boxes.begin(), layout_.boxes.end(),
                                    [&](const TopLevelBox& b) { return isOld(b.type); });
    if (first == layout_.boxes.end()) {
        error = QStringLiteral("no movie header to replace");
        return std::nullopt;
    }
    const TopLevelBox& start = *first;
    // The span also takes in media between the old header and the end: an old header at 32 and an
    // append offset of 5000 give 4968 bytes.
    const std::uint64_t spanSize = plan.appendOffset - start.offset;
    const bool wideSpan = spanSize > std::numeric_limits<std::uint32_t>::max();
    // The 'free' header must fit inside the first old box, or it would overwrite the start of the
    // next one.
    if (start.size < (wideSpan ? 16u : 8u)) {
        error = QStringLiteral("the old header is too small to be switched");
        return std::nullopt;
    }
    // This single patch makes the switch. Before it, load() finds the old header first; after it,
    // the old one lies inside a 'free' box and the appended one is found.
    plan.commit = MovieEditPlan::Patch{start.offset, freeHeader(spanSize)};

    // Clean-up: fragments and other old headers inside the span become 'free', then the
    // span shrinks back to its first box, whose own header is kept but for its type.
    std::vector<MovieEditPlan::Patch> inner;
    for (const auto& box : layout_.boxes)
        if (box.offset > start.offset && box.end() <= plan.appendOffset && isOld(box.type))
            inner.push_back({box.offset + 4, {'f', 'r', 'e', 'e'}});
    // Puts back as many bytes as the commit overwrote, 8 or 16, including body bytes if the old
    // header was shorter.
    const std::size_t restoreLength = plan.commit->bytes.size();
    std::vector<std::uint8_t> restored(start.head.begin(), start.head.begin() + std::ptrdiff_t(restoreLength));
    std::copy_n("free", 4, restored.begin() + 4);
    // If the first old box fills the span alone, the commit already leaves the final bytes, and
    // neither record nor clean-up is needed.
    const bool spanIsOneBox = inner.empty() && restored == plan.commit->bytes;

    // New media first (the caller placed it at appendOffset()), then the record, then
    // the header.
    ByteWriter appended;
    appended.bytes(media);
    if (!spanIsOneBox) {
        SwitchRecord record;
        record.spanOffset = start.offset;
        record.spanSize = spanSize;
        // The inner boxes must be renamed while the span still hides them; restoring the first
        // header exposes them again.
        if (!inner.empty())
            record.cleanup.push_back(inner);
        record.cleanup.push_back({{start.offset, restored}});
        // The record box directly follows the media, so its file position is the append offset
        // plus the media size.
        const std::uint64_t marker = plan.appendOffset + media.size() + SwitchRecord::kMarkerOffset;
        // Zeroing the marker comes last, after the patches that the record describes.
        record.cleanup.push_back({{marker, std::vector<std::uint8_t>(SwitchRecord::kMarkerSize, 0)}});
        appended.bytes(record.toBox());
        plan.cleanup = record.cleanup;
    }
    moov_.writeTo(appended);
    if (!appended.ok()) {
        error = QStringLiteral("the new movie header is too large");
        return std::nullopt;
    }
    plan.appended = appended.take();
    return plan;
}

// Appends nothing and sets no commit patch: the types are renamed in one group, and 'moov' is left
// out so the movie header stays in use.
MovieEditPlan Movie::planStrayCleanup() const
{
    MovieEditPlan plan;
    plan.appendOffset = layout_.fileSize;
    plan.cleanup.push_back(renamePatches(layout_, {fourCC("moof"), fourCC("mfra"), fourCC("sidx")}));
    return plan;
}

} // namespace kb::QuickTime
