/*
 * Builds the box tree of a timecode track from a TimecodeTrackSpec and links other tracks to it.
 * The helpers serialise small boxes with a ByteWriter, leafFrom turns those bytes into leaf boxes,
 * and makeTimecodeTrack nests them into a 'trak'. Nothing here writes the sample itself: the spec
 * only says where its 4 bytes lie.
 */
#include "project/quicktime/TimecodeTrackBox.h"

#include "project/quicktime/HeaderFields.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace kb::QuickTime {
namespace {

constexpr std::uint32_t kTrackEnabledInMovie = 0x000003;
// Each letter is its character code less 0x60, in five bits: 21, 14 and 4 give 21 * 1024 + 14 * 32
// + 4 = 0x55C4.
constexpr std::uint16_t kLanguageUndetermined = 0x55C4; // ISO 639-2 "und", packed
constexpr std::uint32_t kDataSelfReference = 0x000001;

// Expects exactly one finished box in the writer, with an 8-byte header: size, then type. The
// header is dropped and only the type kept; for a full box the payload still begins with version
// and flags.
Box leafFrom(ByteWriter& w)
{
    std::vector<std::uint8_t> bytes = w.take();
    const FourCC type = (FourCC(bytes[4]) << 24) | (FourCC(bytes[5]) << 16) | (FourCC(bytes[6]) << 8) | bytes[7];
    return Box::leaf(type, {bytes.begin() + 8, bytes.end()});
}

// One length byte and no terminator, so the text may have at most 255 bytes: "Helvetica" becomes 9
// and its nine letters.
void pascalString(ByteWriter& w, std::string_view text)
{
    w.u8(std::uint8_t(text.size()));
    w.bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void identityMatrix(ByteWriter& w)
{
    // Rows of three, where the first two columns are 16.16 fixed point and the third is 2.30, so
    // 1.0 is 0x00010000 in the former and 0x40000000 in the latter.
    for (std::uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        w.u32(v);
}

Box trackHeader(const TimecodeTrackSpec& spec)
{
    // Version 1 widens the dates and the duration to 64 bits, so the version and the field widths
    // below must change together. At a movie timescale of 90000, 32 bits last about 13 hours.
    const bool wide = spec.trackDuration > std::numeric_limits<std::uint32_t>::max();
    ByteWriter w;
    w.beginFullBox(fourCC("tkhd"), wide ? 1 : 0, kTrackEnabledInMovie);
    if (wide) {
        w.u64(0); // creation and modification dates
        w.u64(0);
        w.u32(spec.trackId);
        w.u32(0);
        w.u64(spec.trackDuration);
    } else {
        w.u32(0);
        w.u32(0);
        w.u32(spec.trackId);
        w.u32(0);
        w.u32(std::uint32_t(spec.trackDuration));
    }
    w.zeros(8);  // reserved
    w.u16(0);    // layer
    w.u16(0);    // alternate group
    w.u16(0);    // volume
    w.u16(0);    // reserved
    identityMatrix(w);
    w.u32(0); // width
    w.u32(0); // height
    w.endBox();
    return leafFrom(w);
}

Box mediaHeader(const TimecodeTrackSpec& spec)
{
    ByteWriter w;
    w.beginFullBox(fourCC("mdhd"), 0, 0);
    w.u32(0);
    w.u32(0);
    w.u32(spec.mediaTimescale);
    // The media lasts as long as its single sample, in the media timescale; trackDuration counts
    // in the movie timescale and does not belong here.
    w.u32(spec.sampleDuration);
    w.u16(kLanguageUndetermined);
    w.u16(0); // quality
    w.endBox();
    return leafFrom(w);
}

Box handler(FourCC componentType, FourCC subtype, std::string_view name)
{
    ByteWriter w;
    w.beginFullBox(fourCC("hdlr"), 0, 0);
    w.fourCC(componentType);
    w.fourCC(subtype);
    w.zeros(12); // manufacturer, flags, flags mask
    pascalString(w, name);
    w.endBox();
    return leafFrom(w);
}

Box mediaInformationHeader()
{
    ByteWriter gmin;
    gmin.beginFullBox(fourCC("gmin"), 0, 0);
    gmin.u16(0x0040); // graphics mode: dither copy
    gmin.u16(0x8000); // op colour
    gmin.u16(0x8000);
    gmin.u16(0x8000);
    gmin.u16(0); // balance
    gmin.u16(0); // reserved
    gmin.endBox();

    // How a player would draw the timecode: 12-point text, black on white.
    ByteWriter tcmi;
    tcmi.beginFullBox(fourCC("tcmi"), 0, 0);
    tcmi.u16(0);  // text font
    tcmi.u16(0);  // text face
    tcmi.u16(12); // text size
    tcmi.u16(0);  // reserved
    for (int i = 0; i < 3; ++i)
        tcmi.u16(0x0000); // text colour
    for (int i = 0; i < 3; ++i)
        tcmi.u16(0xFFFF); // background colour
    pascalString(tcmi, "Helvetica");
    tcmi.endBox();

    // This 'tmcd' is a plain container around 'tcmi', unlike the sample description and the track
    // reference that share its type.
    return Box::container(fourCC("gmhd"), {leafFrom(gmin), Box::container(fourCC("tmcd"), {leafFrom(tcmi)})});
}

Box dataInformation()
{
    ByteWriter w;
    w.beginFullBox(fourCC("dref"), 0, 0);
    w.u32(1);
    // The entry is written inside the still open 'dref', so the two endBox calls close 'alis'
    // first. It has no body because its flag says that the data is in this same file.
    w.beginFullBox(fourCC("alis"), 0, kDataSelfReference);
    w.endBox();
    w.endBox();
    return Box::container(fourCC("dinf"), {leafFrom(w)});
}

Box sampleTable(const TimecodeTrackSpec& spec)
{
    std::vector<Box> tables;
    ByteWriter stsd;
    stsd.beginFullBox(fourCC("stsd"), 0, 0);
    stsd.u32(1);
    stsd.beginBox(fourCC("tmcd"));
    stsd.zeros(6); // reserved
    stsd.u16(1);   // data reference index
    stsd.u32(0);   // reserved
    stsd.u32(spec.flags);
    stsd.u32(spec.mediaTimescale);
    // One frame lasts frameDuration units of the timescale: 30000 and 1001 give 29.97 frames per
    // second, counted with a frameQuanta of 30.
    stsd.u32(spec.frameDuration);
    stsd.u8(spec.frameQuanta);
    stsd.u8(0); // reserved
    stsd.endBox();
    stsd.endBox();
    tables.push_back(leafFrom(stsd));

    ByteWriter stts;
    stts.beginFullBox(fourCC("stts"), 0, 0);
    // The first 1 is the number of entries, the second the number of samples in that entry.
    stts.u32(1);
    stts.u32(1);
    stts.u32(spec.sampleDuration);
    stts.endBox();
    tables.push_back(leafFrom(stts));

    ByteWriter stsc;
    stsc.beginFullBox(fourCC("stsc"), 0, 0);
    stsc.u32(1);
    stsc.u32(1); // first chunk
    stsc.u32(1); // samples per chunk
    stsc.u32(1); // sample description
    stsc.endBox();
    tables.push_back(leafFrom(stsc));

    ByteWriter stsz;
    stsz.beginFullBox(fourCC("stsz"), 0, 0);
    // A size other than zero here applies to all samples, so only the count follows and no list of
    // sizes.
    stsz.u32(4); // every sample is 4 bytes
    stsz.u32(1);
    stsz.endBox();
    tables.push_back(leafFrom(stsz));

    // The chunk holds just this sample, so the chunk offset is the sample's position. An offset of
    // 5,000,000,000 exceeds 32 bits and needs 'co64'; box type and entry width must agree.
    const bool wide = spec.sampleOffset > std::numeric_limits<std::uint32_t>::max();
    ByteWriter offsets;
    offsets.beginFullBox(wide ? fourCC("co64") : fourCC("stco"), 0, 0);
    offsets.u32(1);
    if (wide)
        offsets.u64(spec.sampleOffset);
    else
        offsets.u32(std::uint32_t(spec.sampleOffset));
    offsets.endBox();
    tables.push_back(leafFrom(offsets));

    return Box::container(fourCC("stbl"), std::move(tables));
}

} // namespace

Box makeTimecodeTrack(const TimecodeTrackSpec& spec)
{
    // One edit plays the media from its time 0 at rate 1.0 (0x10000 in 16.16 fixed point) for the
    // whole track duration.
    Box edts = Box::container(fourCC("edts"), {makeEditList({{spec.trackDuration, 0, 0x10000}})});
    Box minf = Box::container(fourCC("minf"), {mediaInformationHeader(),
                                               handler(fourCC("dhlr"), fourCC("alis"), "DataHandler"),
                                               dataInformation(), sampleTable(spec)});
    Box mdia = Box::container(fourCC("mdia"), {mediaHeader(spec),
                                               handler(fourCC("mhlr"), fourCC("tmcd"), "TimeCodeHandler"),
                                               std::move(minf)});
    return Box::container(fourCC("trak"), {trackHeader(spec), std::move(edts), std::move(mdia)});
}

void addTimecodeReference(Box& trak, std::uint32_t timecodeTrackId)
{
    ByteWriter id;
    id.u32(timecodeTrackId);
    Box* tref = trak.child(fourCC("tref"));
    if (!tref) {
        // Without an 'mdia' the search yields the end, and the new 'tref' is appended there.
        auto at = std::find_if(trak.children.begin(), trak.children.end(),
                               [](const Box& b) { return b.type == fourCC("mdia"); });
        tref = &*trak.children.insert(at, Box::container(fourCC("tref")));
    }
    if (Box* reference = tref->child(fourCC("tmcd"))) {
        // The payload is a bare list of 32-bit track ids, so a second reference grows it from 4 to
        // 8 bytes. Ids already present are not looked for: the same id added twice is listed
        // twice.
        reference->payload.insert(reference->payload.end(), id.data().begin(), id.data().end());
        return;
    }
    tref->children.push_back(Box::leaf(fourCC("tmcd"), id.take()));
}

} // namespace kb::QuickTime
