// The Final Cut Pro project: one FCPXML 1.9 document whose event holds the full
// recording as a multi-lane stack, the rebuilt live cut, the vertical social-media
// project and a browser clip per file. Built as text, one element per line, indented one
// space per level, attributes in a fixed order: the layout is part of the format.
//
// Times are whole frames written as rationals of seconds: n/25s at 25 fps, and at the
// 1001-based rates (23.976, 29.97, 59.94) n × 1001/30000s and so on, the real time of n
// frames of the movies' timecode tracks, so a source timecode lands where the file's
// own timecode track puts it.
#include "project/NLEProjectExporter.h"

#include "project/FrameMath.h"
#include "project/NLEMedia.h"
#include "project/Timecode.h"
#include "project/XMLText.h"

#include <algorithm>
#include <initializer_list>
#include <map>

namespace kb::NLEProjectExporter {

namespace {

// Both members are views, so the text must outlive the call that writes it. Temporaries inside the
// call's own braces do; a list kept in a variable may only refer to strings that have names of
// their own.
struct Attribute {
    std::string_view name;
    std::string_view value;
};

// One element per line.
class Lines {
public:
    explicit Lines(std::string& out) : out_(out) {}

    void open(int indent, std::string_view name, std::initializer_list<Attribute> attributes)
    {
        start(indent, name, attributes);
        out_ += ">\n";
    }
    void empty(int indent, std::string_view name, std::initializer_list<Attribute> attributes)
    {
        start(indent, name, attributes);
        out_ += "/>\n";
    }
    // Text of whole lines built aside, for children decided before their parent.
    void raw(std::string_view text) { out_ += text; }
    void close(int indent, std::string_view name)
    {
        out_.append(static_cast<std::size_t>(indent), ' ');
        out_ += "</";
        out_ += name;
        out_ += ">\n";
    }

private:
    // Writes the tag without its end, so open and empty can finish it differently. Values go out
    // exactly as given: text from the manifest must be escaped before it gets here, or a quote or
    // ampersand would break the document.
    void start(int indent, std::string_view name, std::initializer_list<Attribute> attributes)
    {
        out_.append(static_cast<std::size_t>(indent), ' ');
        out_ += '<';
        out_ += name;
        for (const Attribute& attribute : attributes) {
            out_ += ' ';
            out_ += attribute.name;
            out_ += "=\"";
            out_ += attribute.value;
            out_ += '"';
        }
    }

    std::string& out_;
};

// One media file as the projects refer to it. Its position in assets_ is fixed once collected,
// because ids, program_ and videoCount_ all depend on it.
struct Asset {
    enum class Kind { source, program, audio };
    Kind kind = Kind::source;
    std::string id;
    std::string name; // escaped
    std::string src;  // escaped
    // Seconds from the recording's zero to the file's first frame or sample; may be negative.
    // Users that cannot go before zero clamp it themselves.
    double offset = 0;
    std::int64_t frames = 1;
    std::int64_t startFrames = 0; // movies: the time of day of the first frame, as its timecode track holds it
    // Points into the manifest, not to a copy, and is null for audio, so it may be read only for
    // movies.
    const std::string* sourceName = nullptr; // movies: the record's name, for the cut
    std::int64_t channels = 1;
};

// Builds one document from one manifest. The constructor settles the time base and the list of
// assets, and the append methods then only read them, so each project in the document uses the
// same ids and the same rounding. The media description is needed only during construction, but
// the manifest is held by reference and must outlive the writer.
class FCPXMLWriter {
public:
    FCPXMLWriter(const SessionManifest& manifest, const SessionMedia& media, double fps, const SoMeClipLengths& lengths)
        : manifest_(manifest), fps_(fps), lengths_(lengths)
    {
        m_ = std::max<std::int64_t>(1, frameCount(fps));
        frame_ = Timecode::rational(fps);
        // The shared tail of each time in whole frames: "/25s" at 25 fps, "/30000s" at 29.97. It
        // depends on both m_ and frame_, so it comes after them.
        per_ = "/" + std::to_string(fractional() ? std::int64_t(frame_.timescale) : m_) + "s";
        tc_ = clampFrames(manifest.timecodeStartFrames.value_or(0));
        name_ = XMLText::escaped(manifest.sessionName);
        size_ = sequenceDimensions(manifest);
        // Must come last: the movies' start frames are computed from tc_ and the frame rate.
        collectAssets(media);
    }

    // Resources come first because the clips in the projects refer to the formats and assets by
    // id. The cut and vertical projects write nothing when the recording lacks material for them,
    // so the event may hold fewer projects than there are calls here.
    std::string document(bool includeSoMe)
    {
        std::string out;
        out.reserve(16384 + 512 * (manifest_.switchEvents.size() + manifest_.markers.size()));
        Lines lines(out);
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n";
        lines.open(0, "fcpxml", {{"version", "1.9"}});
        appendResources(lines);
        lines.open(1, "library", {});
        lines.open(2, "event", {{"name", "Kestrelbloom"}});
        appendMainProject(lines);
        appendCutProject(lines);
        if (includeSoMe)
            appendVerticalProject(lines);
        appendBrowserClips(lines);
        lines.close(2, "event");
        lines.close(1, "library");
        out += "</fcpxml>";
        return out;
    }

private:
    // The 1001-based rates, whose frames last value/timescale seconds.
    bool fractional() const { return frame_.value != 1; }
    // round(seconds × fps) frames.
    std::string rational(double seconds) const { return rationalFrames(frameCount(seconds * fps_)); }
    // The fraction is not reduced: 50 frames at 25 fps give 50/25s, and 30 frames at 29.97 give 30
    // × 1001 = 30030/30000s. Keeping one denominator lets whole frame counts be added before
    // formatting without any rounding.
    std::string rationalFrames(std::int64_t frames) const
    {
        return std::to_string(fractional() ? frames * frame_.value : frames) + per_;
    }
    // The time-of-day source timecode of a position in a file.
    std::string sourceTC(std::int64_t offsetFrames) const { return rationalFrames(tc_ + offsetFrames); }
    // Goes through seconds and back to the same frame count: 250 frames at 25 fps are 10 s, which
    // is 250/25s again.
    std::string assetDuration(const Asset& asset) const
    {
        return rational(static_cast<double>(asset.frames) / fps_);
    }
    // The file's position in whole frames after the recording's zero; 0.4 s at 25 fps is 10. A
    // negative offset stays negative here.
    std::int64_t offsetFrames(const Asset& asset) const { return frameCount(fps_ * asset.offset); }

    // What the movie's timecode track holds: the same function its writer stamps it with.
    std::int64_t movieStart(const SessionManifest::VideoTrack& track) const
    {
        return clampFrames(Timecode::fileStartFrames(tc_, track.firstFrameOffsetSeconds, fps_));
    }

    void collectAssets(const SessionMedia& media)
    {
        // Numbers the asset about to be added, as it is evaluated before push_back grows the list.
        // A movie whose file is absent takes no number: if the second of three is skipped, the
        // third becomes a2.
        const auto nextId = [this] { return "a" + std::to_string(assets_.size() + 1); };
        for (std::size_t i = 0; i < manifest_.videoTracks.size(); ++i) {
            const SessionManifest::VideoTrack& track = manifest_.videoTracks[i];
            // The media entries match the manifest's tracks by index, so a shorter media list
            // counts its remaining tracks as absent.
            if (i >= media.video.size() || !media.video[i].exists)
                continue;
            assets_.push_back({Asset::Kind::source, nextId(), XMLText::escaped(track.sourceName),
                               XMLText::escaped(XMLText::fileURL(media.video[i].path)),
                               track.firstFrameOffsetSeconds.value_or(0),
                               movieFrames(manifest_, track, media.video[i], fps_), movieStart(track),
                               &track.sourceName, 1});
        }
        // The program movie is referenced whether or not its file is there yet.
        if (manifest_.programTrack && media.program && !media.program->path.empty()) {
            const SessionManifest::VideoTrack& track = *manifest_.programTrack;
            // An index rather than a pointer, because later push_back calls may move the assets.
            program_ = assets_.size();
            assets_.push_back({Asset::Kind::program, nextId(), "Program",
                               XMLText::escaped(XMLText::fileURL(media.program->path)),
                               track.firstFrameOffsetSeconds.value_or(0),
                               movieFrames(manifest_, track, *media.program, fps_), movieStart(track),
                               &track.sourceName, 1});
        }
        // Movies fill the front of the list and audio the rest, so this count bounds a walk over
        // movies alone.
        videoCount_ = assets_.size();
        for (std::size_t i = 0; i < manifest_.audioTracks.size(); ++i) {
            const SessionManifest::AudioTrack& track = manifest_.audioTracks[i];
            if (i >= media.audio.size() || !media.audio[i].exists)
                continue;
            assets_.push_back({Asset::Kind::audio, nextId(), XMLText::escaped(track.channelName),
                               XMLText::escaped(XMLText::fileURL(media.audio[i].path)),
                               track.firstSampleOffsetSeconds.value_or(0),
                               audioFrames(manifest_, track, media.audio[i], fps_), 0, nullptr,
                               track.channelCount.value_or(1)});
        }
    }

    void appendResources(Lines& lines)
    {
        // Whole rates are written over a hundredfold denominator, 100/2500s at 25 fps, while the
        // 1001-based rates use the plain length of one frame, 1001/30000s at 29.97.
        const std::string frameDuration = fractional() ? rationalFrames(1) : "100/" + std::to_string(m_ * 100) + "s";
        // As the editors name their formats: FFVideoFormat1080p25, FFVideoFormat1080p2997.
        const std::string rateName = fractional()
                                         ? std::to_string(roundToInt64(100.0 * frame_.timescale / double(frame_.value)))
                                         : std::to_string(m_);
        const std::string width = std::to_string(size_.width);
        const std::string height = std::to_string(size_.height);
        // m_ is the rounded rate, so 29.97 passes as 30 and 23.976 as 24. Any other size or rate
        // leaves the name out and describes the format by its numbers alone, since the name claims
        // 1080p.
        const bool named = size_ == SequenceSize{1920, 1080} && (m_ == 24 || m_ == 25 || m_ == 30 || m_ == 50 || m_ == 60);
        lines.open(1, "resources", {});
        if (named)
            lines.empty(2, "format",
                        {{"id", "r1"},
                         {"name", "FFVideoFormat1080p" + rateName},
                         {"frameDuration", frameDuration},
                         {"width", width},
                         {"height", height},
                         {"colorSpace", "1-1-1 (Rec. 709)"}});
        else
            lines.empty(2, "format",
                        {{"id", "r1"},
                         {"frameDuration", frameDuration},
                         {"width", width},
                         {"height", height},
                         {"colorSpace", "1-1-1 (Rec. 709)"}});
        // The upright format, used only by the vertical project. It is declared even when that
        // project is not written.
        lines.empty(2, "format",
                    {{"id", "r2"},
                     {"frameDuration", frameDuration},
                     {"width", "1080"},
                     {"height", "1920"},
                     {"colorSpace", "1-1-1 (Rec. 709)"}});
        const std::string audioRate = std::to_string(truncateToInt64(manifest_.audioSampleRateHz));
        for (const Asset& asset : assets_) {
            const std::string duration = assetDuration(asset);
            if (asset.kind == Asset::Kind::audio) {
                // Audio has no start frame of its own in the asset, so its start is the
                // recording's start timecode plus the offset. An offset below zero counts as zero:
                // at 25 fps, -0.2 s would be -5 frames and gives the recording's start itself. The
                // clips that refer to this asset in the main project compute the same value, and
                // the two must stay in step.
                lines.open(2, "asset",
                           {{"id", asset.id},
                            {"name", asset.name},
                            {"start", sourceTC(std::max<std::int64_t>(0, offsetFrames(asset)))},
                            {"duration", duration},
                            {"hasAudio", "1"},
                            {"audioSources", "1"},
                            {"audioChannels", std::to_string(asset.channels)},
                            {"audioRate", audioRate}});
            } else if (asset.kind == Asset::Kind::program) {
                // The program is declared with both picture and sound, unlike the source movies
                // below, which are declared with picture only.
                lines.open(2, "asset",
                           {{"id", asset.id},
                            {"name", asset.name},
                            {"start", rationalFrames(asset.startFrames)},
                            {"duration", duration},
                            {"hasVideo", "1"},
                            {"hasAudio", "1"},
                            {"format", "r1"}});
            } else {
                lines.open(2, "asset",
                           {{"id", asset.id},
                            {"name", asset.name},
                            {"start", rationalFrames(asset.startFrames)},
                            {"duration", duration},
                            {"hasVideo", "1"},
                            {"format", "r1"}});
            }
            lines.empty(3, "media-rep", {{"kind", "original-media"}, {"src", asset.src}});
            lines.close(2, "asset");
        }
        lines.close(1, "resources");
    }

    void appendMainProject(Lines& lines)
    {
        // A missing, zero or negative duration becomes 0.04 s, one frame at 25 fps, so that the
        // gap and the sequence do not get a length of zero.
        const std::string duration = rational(std::max(manifest_.durationSeconds.value_or(0), 0.04));
        const std::string tcStart = rational(static_cast<double>(tc_) / fps_);
        lines.open(3, "project", {{"name", name_}});
        lines.open(4, "sequence",
                   {{"format", "r1"},
                    {"duration", duration},
                    {"tcStart", tcStart},
                    {"audioLayout", "stereo"},
                    {"audioRate", "48k"}});
        lines.open(5, "spine", {});
        const std::vector<MarkerEntry> markers = allMarkers(manifest_);
        // A single gap spans the recording and carries each file as a connected clip. It starts at
        // 0s, so the offsets of clips and markers inside it count from the recording's zero, not
        // from the time of day; only the gap's own offset holds tcStart. The strings named here
        // live until the end of the method, as the views in the list require.
        const std::initializer_list<Attribute> gap = {
            {"name", name_}, {"offset", tcStart}, {"start", "0s"}, {"duration", duration}};
        if (assets_.empty() && markers.empty()) {
            lines.empty(6, "gap", gap);
        } else {
            lines.open(6, "gap", gap);
            std::int64_t lane = 0;
            for (const Asset& asset : assets_) {
                // One counter serves both directions: movies stack upward and audio downward. Two
                // sources, the program and one audio file get lanes 1, 2, 3 and -4, so a lane's
                // number matches the number in the asset's id.
                ++lane;
                const bool audio = asset.kind == Asset::Kind::audio;
                // A movie that began before the recording's zero keeps its negative offset, while
                // audio is moved up to zero, in step with the start chosen below.
                const double offset = audio ? std::max(0.0, asset.offset) : asset.offset;
                const std::string start = audio ? sourceTC(std::max<std::int64_t>(0, offsetFrames(asset)))
                                                : rationalFrames(asset.startFrames);
                lines.empty(6, "asset-clip",
                            {{"ref", asset.id},
                             {"lane", std::to_string(audio ? -lane : lane)},
                             {"offset", rational(offset)},
                             {"start", start},
                             {"duration", assetDuration(asset)},
                             {"name", asset.name}});
            }
            const std::string oneFrame = rationalFrames(1);
            for (const MarkerEntry& marker : markers)
                lines.empty(6, "marker",
                            {{"start", rational(marker.offset)},
                             {"duration", oneFrame},
                             {"value", XMLText::escaped(marker.name)}});
            lines.close(6, "gap");
        }
        lines.close(5, "spine");
        lines.close(4, "sequence");
        lines.close(3, "project");
    }

    // Rebuilds the live cut as a spine of clips from the source movies. Segments are matched to
    // movies, those without one are dropped, and placeCutSegments turns the rest into frame
    // positions. Fewer than two segments or placements means there is no cut to show, and nothing
    // is written.
    void appendCutProject(Lines& lines)
    {
        const std::vector<CutSegment> segments = cutSegments(manifest_, fps_);
        if (segments.size() < 2)
            return;
        // The first movie of each source, in id order; the program does not count.
        std::map<std::string_view, const Asset*> bySource;
        // The bound keeps audio out. emplace does not overwrite, so a second movie with the same
        // source name is ignored.
        for (std::size_t i = 0; i < videoCount_; ++i)
            if (assets_[i].kind == Asset::Kind::source)
                bySource.emplace(*assets_[i].sourceName, &assets_[i]);
        std::vector<const Asset*> found(segments.size(), nullptr);
        std::size_t misses = 0;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const auto match = bySource.find(segments[i].sourceName);
            if (match != bySource.end())
                found[i] = match->second;
            else
                ++misses;
        }
        // With exactly one segment lacking a movie, the program fills its place: of A, B and C
        // with B missing, the cut becomes A, program, C. With two or more missing, none is filled
        // and all of them are dropped below.
        if (misses == 1 && program_)
            std::replace(found.begin(), found.end(), static_cast<const Asset*>(nullptr),
                         static_cast<const Asset*>(&assets_[*program_]));

        // These three lists grow together and share an index; a placement's segment member indexes
        // them, not the unfiltered segments. Adding to one without the others would pair clips
        // with the wrong files.
        std::vector<CutSegment> used;
        std::vector<const Asset*> usedAssets;
        std::vector<MediaEntry> media;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (!found[i])
                continue;
            used.push_back(segments[i]);
            usedAssets.push_back(found[i]);
            media.push_back({offsetFrames(*found[i]), found[i]->frames});
        }
        const std::vector<Placement> placements = placeCutSegments(used, media);
        if (placements.size() < 2)
            return;

        lines.open(3, "project", {{"name", name_ + " \u2013 Cut"}});
        lines.open(4, "sequence",
                   {{"format", "r1"},
                    {"duration", rationalFrames(placements.back().end)},
                    {"tcStart", rationalFrames(tc_)},
                    {"audioLayout", "stereo"},
                    {"audioRate", "48k"}});
        lines.open(5, "spine", {});

        // Every source and audio file, connected under the first clip on lanes below it.
        std::string connected;
        Lines below(connected);
        const std::int64_t cutStart = placements.front().start;
        std::int64_t lane = 0;
        for (const Asset& asset : assets_) {
            if (asset.kind == Asset::Kind::program)
                continue;
            // Counted before the length check, so a file left out below still uses up its lane and
            // the numbers may have gaps.
            ++lane;
            const std::int64_t g = asset.kind == Asset::Kind::audio ? std::max<std::int64_t>(0, offsetFrames(asset))
                                                                     : offsetFrames(asset);
            // Trims what lies before the first clip. With cutStart 50, a file at frame 10 lasting
            // 200 frames loses 40 and keeps 160, and begins at frame 50. A file of only 30 frames
            // would end before the cut begins; its d is -10 and it is left out.
            const std::int64_t skip = std::max<std::int64_t>(0, cutStart - g);
            const std::int64_t d = asset.frames - skip;
            if (d <= 0)
                continue;
            // One value serves as both offset and start. The enclosing clip starts at its
            // time-of-day timecode, so positions inside it are counted in time of day, the same
            // scale as the source timecode. This differs from the main project, whose gap starts
            // at 0s.
            const std::string at = rationalFrames(tc_ + g + skip);
            below.empty(8, "asset-clip",
                        {{"ref", asset.id},
                         {"lane", "-" + std::to_string(lane)},
                         {"offset", at},
                         {"start", at},
                         {"duration", rationalFrames(d)},
                         {"name", asset.name}});
        }

        for (std::size_t k = 0; k < placements.size(); ++k) {
            const Placement& placement = placements[k];
            // The dissolve is centred on the cut and stands before the clip it leads into. With
            // start 100 and leadHalf 6 it runs from frame 94 to frame 106, 12 frames. Below 1 the
            // cut is hard and no element is written.
            if (placement.leadHalf >= 1)
                lines.empty(7, "transition",
                            {{"name", "Cross Dissolve"},
                             {"offset", rationalFrames(tc_ + placement.start - placement.leadHalf)},
                             {"duration", rationalFrames(2 * placement.leadHalf)}});
            const std::string at = rationalFrames(tc_ + placement.start);
            // The segment's source name, also where the program stands in for that source's movie.
            const std::string name = XMLText::escaped(used[placement.segment].sourceName);
            const std::string duration = rationalFrames(placement.end - placement.start);
            const std::initializer_list<Attribute> clip = {
                {"ref", usedAssets[placement.segment]->id}, {"offset", at}, {"start", at}, {"duration", duration},
                {"name", name}};
            // Only the first clip carries the connected files. The others, and the first when
            // nothing is connected, are written as empty elements.
            if (k == 0 && !connected.empty()) {
                lines.open(7, "asset-clip", clip);
                lines.raw(connected);
                lines.close(7, "asset-clip");
            } else {
                lines.empty(7, "asset-clip", clip);
            }
        }
        lines.close(5, "spine");
        lines.close(4, "sequence");
        lines.close(3, "project");
    }

    void appendVerticalProject(Lines& lines)
    {
        if (!program_)
            return;
        const std::vector<SoMeClip> clips = someClips(manifest_, lengths_);
        if (clips.empty())
            return;
        const Asset& program = assets_[*program_];
        // The source timecode of the program's first frame. Positions inside the program are added
        // to it, for the clip's start as well as its marker.
        const std::int64_t base = tc_ + offsetFrames(program);
        const std::string oneFrame = rationalFrames(1);
        std::string spine;
        Lines clipLines(spine);
        std::int64_t cursor = 0;
        for (const SoMeClip& clip : clips) {
            // Clip times count from the recording's zero, so the program's own offset is taken off
            // to get a position in its file. A clip that begins before the program did starts at
            // the program's first frame.
            const std::int64_t in = frameCount(fps_ * std::max(0.0, clip.inPoint - program.offset));
            const std::int64_t available = program.frames - in;
            if (available <= 0)
                continue;
            // At least one frame, but never past the program's end. At 25 fps, a 40 s clip
            // entering at frame 250 of 1000 asks for 1000 frames and gets the 750 that remain.
            const std::int64_t length = std::min(available, std::max<std::int64_t>(1, frameCount(fps_ * clip.duration)));
            const std::int64_t marker = frameCount(fps_ * std::max(0.0, clip.markerOffset - program.offset));
            const std::string name = XMLText::escaped(clip.name);
            clipLines.open(7, "asset-clip",
                           {{"ref", program.id},
                            {"offset", rationalFrames(cursor)},
                            {"start", rationalFrames(base + in)},
                            {"duration", rationalFrames(length)},
                            {"name", name}});
            // Scales the picture until it fills the upright frame, so a wide picture loses its
            // sides instead of getting bars.
            clipLines.empty(8, "adjust-conform", {{"type", "fill"}});
            clipLines.empty(8, "marker",
                            {{"start", rationalFrames(base + marker)}, {"duration", oneFrame}, {"value", name}});
            clipLines.close(7, "asset-clip");
            // The clips lie end to end. A clip skipped above does not move the cursor, so it
            // leaves no hole.
            cursor += length;
        }
        lines.open(3, "project", {{"name", name_ + " \u2013 SoMe-klip 9-16"}});
        lines.open(4, "sequence",
                   {{"format", "r2"},
                    {"duration", rationalFrames(cursor)},
                    {"tcStart", "0s"},
                    {"audioLayout", "stereo"},
                    {"audioRate", "48k"}});
        // Happens when each clip begins at or after the program's end. The project is still
        // written, with zero length and an empty spine.
        if (spine.empty()) {
            lines.empty(5, "spine", {});
        } else {
            lines.open(5, "spine", {});
            lines.raw(spine);
            lines.close(5, "spine");
        }
        lines.close(4, "sequence");
        lines.close(3, "project");
    }

    // These clips sit directly in the event, outside any project, one for each asset. Start is in
    // time of day, with a negative offset counted as zero, and the timecode is marked non-drop at
    // all rates. Audio differs only in having no format.
    void appendBrowserClips(Lines& lines)
    {
        for (const Asset& asset : assets_) {
            const std::int64_t frames = frameCount(fps_ * std::max(0.0, asset.offset));
            if (asset.kind == Asset::Kind::audio)
                lines.empty(3, "asset-clip",
                            {{"ref", asset.id},
                             {"offset", "0s"},
                             {"start", sourceTC(frames)},
                             {"duration", assetDuration(asset)},
                             {"name", asset.name},
                             {"tcFormat", "NDF"}});
            else
                lines.empty(3, "asset-clip",
                            {{"ref", asset.id},
                             {"offset", "0s"},
                             {"start", sourceTC(frames)},
                             {"duration", assetDuration(asset)},
                             {"name", asset.name},
                             {"format", "r1"},
                             {"tcFormat", "NDF"}});
        }
    }

    const SessionManifest& manifest_;
    const double fps_;
    const SoMeClipLengths lengths_;
    // The frame rate rounded to a whole number and at least 1: 30 at 29.97. It picks format names
    // and the denominator at whole rates; lengths at the 1001-based rates come from frame_.
    std::int64_t m_ = 25;
    Timecode::FrameRational frame_;
    std::string per_;
    // The recording's zero as a time-of-day frame count, 0 when the manifest has none. Adding it
    // turns a position in the recording into a source timecode.
    std::int64_t tc_ = 0;
    std::string name_;
    SequenceSize size_;
    std::vector<Asset> assets_;
    std::size_t videoCount_ = 0;
    std::optional<std::size_t> program_;
};

} // namespace

// Looks up the media files in the folder first, then builds the document just as the overload
// below does from media already described.
std::string fcpxml(const SessionManifest& manifest, const std::filesystem::path& folder, double fps, bool includeSoMe,
                   const SoMeClipLengths& lengths)
{
    return fcpxml(manifest, SessionMedia::read(manifest, folder), fps, includeSoMe, lengths);
}

std::string fcpxml(const SessionManifest& manifest, const SessionMedia& media, double fps, bool includeSoMe,
                   const SoMeClipLengths& lengths)
{
    return FCPXMLWriter(manifest, media, fps, lengths).document(includeSoMe);
}

} // namespace kb::NLEProjectExporter
