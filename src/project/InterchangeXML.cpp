// The interchange-XML (xmeml version 4) projects that Premiere Pro and DaVinci Resolve
// import: bins of every file, the rebuilt live cut, every file on its own track at its
// place, and optionally the vertical social-media sequence (SoMeSequence.cpp).
//
// At the 1001-based rates (23.976, 29.97, 59.94) the rate is the rounded timebase with
// <ntsc>TRUE</ntsc>: frame numbers stay as the timeline counts them, and the editor gives
// each frame its 1001/30000 s. Every file carries its own start timecode, the one its
// timecode track or broadcast-wave time reference holds.
#include "project/NLEProjectExporter.h"

#include "log/Log.h"
#include "project/FrameMath.h"
#include "project/NLEMedia.h"
#include "project/SessionFolders.h"
#include "project/Timecode.h"
#include "project/XMEMLDocument.h"
#include "project/XMEMLTables.h"
#include "project/XMLText.h"

#include <algorithm>

namespace kb::NLEProjectExporter {

namespace {

using TextTemplate::render;
using XMEMLDocument::VideoItem;
namespace T = XMEMLTables;

// One existing audio file, ready for the templates: clip, fileName and pathurl are already
// XML-escaped here and must not be escaped again. `offset` is in seconds, the other numbers in
// frames or channels.
struct AudioItem {
    std::string fileID;
    std::string clip;
    std::string fileName;
    std::string pathurl;
    double offset = 0;
    std::int64_t startFrames = 0; // the first sample's time of day in frames, as its time reference holds it
    std::int64_t frames = 1;
    std::int64_t channels = 1;
};

// The last component of a record's '/'-separated file name.
std::string_view lastComponent(std::string_view fileName)
{
    // "audio/ch1.wav" gives "ch1.wav", a name without a slash is returned whole. The result is a
    // view into the caller's string and lives no longer than that.
    const std::size_t slash = fileName.rfind('/');
    return slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
}

// Builds one document. The constructor turns the manifest and the media list into escaped items
// and shared values, document() then appends bins and sequences from them to one string. The clip
// list and the marker text are made when first asked for and then kept, which is why the methods
// that use them are not const.
class XMEMLWriter {
public:
    XMEMLWriter(const SessionManifest& manifest, const SessionMedia& media, double fps, XMEMLDialect dialect,
           const SoMeClipLengths& lengths)
        : manifest_(manifest), media_(media), dialect_(dialect), lengths_(lengths)
    {
        values_.fps = fps;
        // The flag comes from the rational form of the rate, the timebase from rounding: 25 gives
        // 25 and FALSE, 29.97 gives 30 and TRUE.
        const bool ntsc = Timecode::rational(fps).value != 1;
        values_.rate = "<rate><timebase>" + std::to_string(frameCount(fps)) + "</timebase><ntsc>"
                       + (ntsc ? "TRUE" : "FALSE") + "</ntsc></rate>";
        values_.name = XMLText::escaped(manifest.sessionName);
        values_.sampleRate = truncateToInt64(manifest.audioSampleRateHz);
        // Timecode text and start frame are two separate optional fields of the manifest. Each has
        // its own zero default, and neither is derived from the other here.
        tc_ = XMLText::escaped(manifest.timecodeStart.value_or("00:00:00:00"));
        tcFrames_ = manifest.timecodeStartFrames.value_or(0);
        // At least one frame, also when the duration is missing. 10.5 s at 25 fps is 262.5 and
        // rounds to 263.
        total_ = std::max<std::int64_t>(1, frameCount(fps * manifest.durationSeconds.value_or(0)));
        size_ = sequenceDimensions(manifest);
        // Has to come last: the items need the rate, the start frame and the fallback picture size
        // set above.
        collectItems();
    }

    // With `someFirst` the vertical sequence goes before the other two, whatever `includeSoMe`
    // says; otherwise `includeSoMe` decides whether it follows them. Either way it needs a program
    // movie, and it is written at most once.
    std::string document(bool someFirst, bool includeSoMe)
    {
        std::string out;
        // Only an estimate that saves reallocations; the string grows past it if needed. Ten
        // switch events and five markers reserve 16384 + 15360 = 31744 bytes.
        out.reserve(16384 + 1024 * (manifest_.switchEvents.size() + manifest_.markers.size()));
        const std::string videoBin = XMLText::escaped(SessionFolders::videoISO());
        const std::string audioBin = XMLText::escaped(SessionFolders::audioISO());
        render(out, T::kDocumentHead, {{"name", values_.name}, {"videoBin", videoBin}});
        for (const VideoItem& item : video_)
            appendVideoMasterClip(out, item);
        render(out, T::kBinEnd, {});
        if (program_) {
            render(out, T::kProgramBinStart, {});
            appendVideoMasterClip(out, *program_);
            render(out, T::kBinEnd, {});
        }
        render(out, T::kAudioBinStart, {{"audioBin", audioBin}});
        for (const AudioItem& item : audio_)
            appendAudioMasterClip(out, item);
        render(out, T::kBinEnd, {});

        if (someFirst && program_)
            XMEMLDocument::appendSoMeSequence(out, values_, *program_, true, clips());
        appendCutSequence(out);
        appendMainSequence(out);
        if (!someFirst && includeSoMe && program_)
            XMEMLDocument::appendSoMeSequence(out, values_, *program_, false, clips());
        render(out, T::kDocumentEnd, {});
        out.pop_back(); // no line feed after "</xmeml>"
        return out;
    }

private:
    // Pairs tracks and media files by index, so both lists must keep the same order. A media list
    // that is too short counts as a missing file, and such a track appears in no bin and no
    // sequence.
    void collectItems()
    {
        const double fps = values_.fps;
        for (std::size_t i = 0; i < manifest_.videoTracks.size(); ++i) {
            const SessionManifest::VideoTrack& track = manifest_.videoTracks[i];
            const MediaFile* file = i < media_.video.size() ? &media_.video[i] : nullptr;
            if (!file || !file->exists) {
                qCWarning(Log::app, "NLE-eksport: springer manglende fil over: %s", track.fileName.c_str());
                continue; // the position stays used, so later ids keep their numbers
            }
            // Ids follow the position in the manifest, not in `video_`: with the second of three
            // files missing, they are file-v1 and file-v3.
            video_.push_back(videoItem("file-v" + std::to_string(i + 1), track.sourceName, track, *file, fps, false));
        }
        if (manifest_.programTrack && media_.program && media_.program->exists)
            program_ = videoItem("file-program", "Program", *manifest_.programTrack, *media_.program, fps, true);
        for (std::size_t i = 0; i < manifest_.audioTracks.size(); ++i) {
            const SessionManifest::AudioTrack& track = manifest_.audioTracks[i];
            const MediaFile* file = i < media_.audio.size() ? &media_.audio[i] : nullptr;
            if (!file || !file->exists) {
                qCWarning(Log::app, "NLE-eksport: springer manglende fil over: %s", track.fileName.c_str());
                continue;
            }
            AudioItem item;
            item.fileID = "file-a" + std::to_string(i + 1);
            item.clip = XMLText::escaped(track.channelName);
            item.fileName = XMLText::escaped(lastComponent(track.fileName));
            item.pathurl = XMLText::escaped(XMLText::fileURL(file->path));
            item.offset = track.firstSampleOffsetSeconds.value_or(0);
            // Gets the optional itself, not `item.offset`, so that a missing offset can still be
            // told from a real offset of 0.
            item.startFrames = Timecode::fileStartFrames(tcFrames_, track.firstSampleOffsetSeconds, fps);
            item.frames = audioFrames(manifest_, track, *file, fps);
            item.channels = track.channelCount.value_or(1);
            audio_.push_back(std::move(item));
        }
    }

    VideoItem videoItem(std::string fileID, const std::string& clipName, const SessionManifest::VideoTrack& track,
                        const MediaFile& file, double fps, bool hasAudio) const
    {
        VideoItem item;
        item.fileID = std::move(fileID);
        // Kept unescaped beside the escaped `clip`, because appendCutSequence compares it with the
        // raw source names of the segments. Escaping it would lose the match for a name such as
        // "Guest & Host".
        item.sourceName = clipName;
        item.clip = XMLText::escaped(clipName);
        item.fileName = XMLText::escaped(lastComponent(track.fileName));
        item.pathurl = XMLText::escaped(XMLText::fileURL(file.path));
        item.offset = track.firstFrameOffsetSeconds.value_or(0);
        item.startFrames = Timecode::fileStartFrames(tcFrames_, track.firstFrameOffsetSeconds, fps);
        item.width = track.width.value_or(size_.width);
        item.height = track.height.value_or(size_.height);
        item.hasAudio = hasAudio; // the program movie carries the stereo reference mix
        item.frames = movieFrames(manifest_, track, file, fps);
        return item;
    }

    // The {timecode} fragment of a file whose first frame lies at `startFrames`.
    std::string fileTimecode(std::int64_t startFrames) const
    {
        // The display format is NDF at every rate, 29.97 included, and the rate fragment is the
        // same one the sequences use.
        return "<timecode><string>" + Timecode::string(startFrames, values_.fps)
               + "</string><displayformat>NDF</displayformat>" + values_.rate + "</timecode>";
    }

    // A document without the vertical sequence never computes the clips. The reference stays good
    // as long as the writer does.
    const std::vector<SoMeClip>& clips()
    {
        if (!clips_)
            clips_ = someClips(manifest_, lengths_);
        return *clips_;
    }

    // Written in three parts so that the audio description can stand between the picture
    // description and the end. Only the program item has it.
    void appendVideoMasterClip(std::string& out, const VideoItem& item) const
    {
        render(out, T::kVideoMasterClip,
               {{"fileID", item.fileID},
                {"clip", item.clip},
                {"frames", item.frames},
                {"rate", values_.rate},
                {"fileName", item.fileName},
                {"pathurl", item.pathurl},
                {"timecode", fileTimecode(item.startFrames)},
                {"width", item.width},
                {"height", item.height}});
        if (item.hasAudio)
            render(out, T::kVideoMasterClipAudio, {{"sampleRate", values_.sampleRate}});
        render(out, T::kVideoMasterClipEnd, {});
    }

    // Decides both the master clip and the tracks, which must agree on the layout. A mono or
    // four-channel file, or any file for another dialect, takes the single-track form.
    bool laidOutAsStereoPair(const AudioItem& item) const
    {
        return dialect_ == XMEMLDialect::premiere && item.channels == 2;
    }

    void appendAudioMasterClip(std::string& out, const AudioItem& item) const
    {
        // Both branches are converted to a span of lines, which gives the conditional one type for
        // two different tables.
        render(out, laidOutAsStereoPair(item) ? std::span<const TextTemplate::Line>(T::kStereoMasterClipPremiere)
                                              : std::span<const TextTemplate::Line>(T::kAudioMasterClip),
               {{"fileID", item.fileID},
                {"clip", item.clip},
                {"frames", item.frames},
                {"rate", values_.rate},
                {"fileName", item.fileName},
                {"pathurl", item.pathurl},
                {"timecode", fileTimecode(item.startFrames)},
                {"sampleRate", values_.sampleRate},
                {"channels", item.channels}});
    }

    // `prefix` tells which sequence the track belongs to, "seq" or "cut". A file of 100 frames
    // that begins 2 s in at 25 fps runs from 50 to 150.
    void appendVideoTrack(std::string& out, const VideoItem& item, std::string_view prefix) const
    {
        const std::int64_t start = frameCount(values_.fps * item.offset);
        render(out, T::kVideoTrack,
               {{"prefix", prefix},
                {"fileID", item.fileID},
                {"clip", item.clip},
                {"frames", item.frames},
                {"rate", values_.rate},
                {"start", start},
                {"end", start + item.frames}});
    }

    // Every audio item's tracks, numbered from 1 in this sequence.
    void appendAudioTracks(std::string& out, std::string_view prefix) const
    {
        std::int64_t track = 1;
        for (const AudioItem& item : audio_) {
            // Audio that begins before the sequence is trimmed at the front instead of placed at a
            // negative frame. With 100 frames at 25 fps, an offset of -0.4 s gives e = -10, start
            // 0, in 10 and end 90; +0.4 s gives start 10, in 0 and end 110.
            const std::int64_t e = frameCount(values_.fps * item.offset);
            const std::int64_t start = std::max<std::int64_t>(0, e);
            const std::int64_t in = std::max<std::int64_t>(0, -e);
            const bool pair = laidOutAsStereoPair(item);
            render(out, pair ? std::span<const TextTemplate::Line>(T::kStereoAudioTracksPremiere)
                             : std::span<const TextTemplate::Line>(T::kAudioTrack),
                   {{"prefix", prefix},
                    {"fileID", item.fileID},
                    {"clip", item.clip},
                    {"frames", item.frames},
                    {"rate", values_.rate},
                    {"start", start},
                    {"end", item.frames + start - in},
                    {"in", in},
                    {"t1", track},
                    {"t2", track + 1}});
            // A stereo pair uses up two track numbers, so a pair, a mono file and another pair
            // begin at 1, 3 and 4.
            track += pair ? 2 : 1;
        }
    }

    // Rendered once and shared by the cut and the main sequence. The string is created before the
    // loop, so a session without markers is also remembered as done.
    const std::string& markers()
    {
        if (!markers_) {
            markers_.emplace();
            for (const MarkerEntry& entry : allMarkers(manifest_))
                render(*markers_, T::kMarker,
                       {{"markerName", XMLText::escaped(entry.name)},
                        {"markerFrame", frameCount(values_.fps * entry.offset)}});
        }
        return *markers_;
    }

    // Lays each file on a track of its own, the program after the sources. The templates open and
    // close elements across calls, so the order of the calls is the nesting of the document.
    void appendMainSequence(std::string& out)
    {
        render(out, T::kSequenceHead,
               {{"name", values_.name},
                {"total", total_},
                {"rate", values_.rate},
                {"W", size_.width},
                {"H", size_.height}});
        for (const VideoItem& item : video_)
            appendVideoTrack(out, item, "seq");
        if (program_)
            appendVideoTrack(out, *program_, "seq");
        render(out, T::kSequenceAudioStart, {{"sampleRate", values_.sampleRate}});
        appendAudioTracks(out, "seq");
        render(out, T::kSequenceTail, {{"rate", values_.rate}, {"tc", tc_}, {"tcFrames", tcFrames_}});
        out += markers();
        render(out, T::kSequenceEnd, {});
    }

    // Writes the live cut as one track of clips joined by dissolves, below the full source tracks
    // in the document. Each early return comes before the first render, so `out` gets a whole
    // sequence or nothing.
    void appendCutSequence(std::string& out)
    {
        const std::vector<CutSegment> segments = cutSegments(manifest_, values_.fps);
        if (segments.size() < 2)
            return;

        // Each segment's movie: the first item of its source. A single segment without
        // one (a source that was not recorded) shows the program instead.
        std::vector<const VideoItem*> found(segments.size(), nullptr);
        // Counts segments, not sources. In A, X, B with X unrecorded the program fills in for X;
        // in A, X, B, X there are two misses, and both segments are dropped.
        std::size_t misses = 0;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const auto match = std::find_if(video_.begin(), video_.end(), [&](const VideoItem& item) {
                return item.sourceName == segments[i].sourceName;
            });
            if (match != video_.end())
                found[i] = &*match;
            else
                ++misses;
        }
        // The casts give old and new value the same pointer type, which std::replace needs to
        // deduce its template argument.
        if (misses == 1 && program_)
            std::replace(found.begin(), found.end(), static_cast<const VideoItem*>(nullptr),
                         static_cast<const VideoItem*>(&*program_));

        // Three parallel lists, filled together: `placement.segment` below is used as an index
        // into both `kept` and `items`.
        std::vector<CutSegment> kept;
        std::vector<const VideoItem*> items;
        std::vector<MediaEntry> media;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (!found[i])
                continue;
            kept.push_back(segments[i]);
            items.push_back(found[i]);
            // Where the movie begins in the sequence, in frames, and how many frames it has.
            media.push_back({frameCount(values_.fps * found[i]->offset), found[i]->frames});
        }
        const std::vector<Placement> placements = placeCutSegments(kept, media);
        // Tested again, since segments without a movie are gone by now.
        if (placements.size() < 2)
            return;

        // The length is stretched when the last clip ends after the session's own duration.
        render(out, T::kCutSequenceHead,
               {{"name", values_.name},
                {"cutTotal", std::max(total_, placements.back().end)},
                {"rate", values_.rate},
                {"W", size_.width},
                {"H", size_.height}});
        for (const VideoItem& item : video_)
            appendVideoTrack(out, item, "cut");
        render(out, T::kCutTrackStart, {});
        for (std::size_t k = 0; k < placements.size(); ++k) {
            const Placement& placement = placements[k];
            // `lead` is half the dissolve into this clip, `next` half the one out of it; the last
            // clip has none after it.
            const std::int64_t lead = placement.leadHalf;
            const std::int64_t next = k + 1 < placements.size() ? placements[k + 1].leadHalf : 0;
            const std::int64_t length = placement.end - placement.start;
            // The clip takes extra source frames under its dissolves, and an edge of -1 leaves
            // that position to the transition. Start 100, end 200, inFrame 40, lead 5 and next 0
            // give cstart -1, cend 200, cin 35, cout 140 and dur 105, which equals cout minus cin.
            render(out, T::kCutClipItem,
                   {{"k", static_cast<std::int64_t>(k + 1)},
                    {"source", XMLText::escaped(kept[placement.segment].sourceName)},
                    {"dur", length + lead + next},
                    {"rate", values_.rate},
                    {"cstart", lead == 0 ? placement.start : -1},
                    {"cend", next == 0 ? placement.end : -1},
                    {"cin", placement.inFrame - lead},
                    {"cout", placement.inFrame + length + next},
                    {"fileID", items[placement.segment]->fileID}});
            // The transition stands between the two clips it joins and is centred on the cut: a
            // cut at 200 with a half of 5 runs from 195 to 205.
            if (next > 0) {
                const std::int64_t cut = placements[k + 1].start;
                render(out, T::kCrossDissolve, {{"rate", values_.rate}, {"tstart", cut - next}, {"tend", cut + next}});
            }
        }
        render(out, T::kCutAudioStart, {{"sampleRate", values_.sampleRate}});
        appendAudioTracks(out, "cut");
        render(out, T::kCutSequenceTail, {{"rate", values_.rate}, {"tc", tc_}, {"tcFrames", tcFrames_}});
        out += markers();
        render(out, T::kSequenceEnd, {});
    }

    // Manifest and media are borrowed and must outlive the writer; the clip lengths are copied.
    const SessionManifest& manifest_;
    const SessionMedia& media_;
    const XMEMLDialect dialect_;
    const SoMeClipLengths lengths_;
    XMEMLDocument::Values values_;
    std::string tc_;
    std::int64_t tcFrames_ = 0;
    std::int64_t total_ = 1;
    SequenceSize size_;
    // Not changed after the constructor, because appendCutSequence holds pointers to its elements.
    std::vector<VideoItem> video_;
    std::optional<VideoItem> program_;
    std::vector<AudioItem> audio_;
    // An empty optional means not yet computed, an empty list means computed with no clips.
    std::optional<std::vector<SoMeClip>> clips_;
    std::optional<std::string> markers_;
};

} // namespace

// Looks up the media files in `folder` first, then hands over to the overload below.
std::string xmeml(const SessionManifest& manifest, const std::filesystem::path& folder, double fps,
                  XMEMLDialect dialect, bool someFirst, bool includeSoMe, const SoMeClipLengths& lengths)
{
    return xmeml(manifest, SessionMedia::read(manifest, folder), fps, dialect, someFirst, includeSoMe, lengths);
}

// Uses a new writer for each call, so no clips or markers carry over from another session.
std::string xmeml(const SessionManifest& manifest, const SessionMedia& media, double fps, XMEMLDialect dialect,
                  bool someFirst, bool includeSoMe, const SoMeClipLengths& lengths)
{
    return XMEMLWriter(manifest, media, fps, dialect, lengths).document(someFirst, includeSoMe);
}

} // namespace kb::NLEProjectExporter
