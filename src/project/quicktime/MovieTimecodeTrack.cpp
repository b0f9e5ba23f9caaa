/*
 * Adds a timecode track to a movie by preparing the change on the in-memory header and handing it
 * to an edit plan. The entry points funnel into the overload taking an open MovieFile, which works
 * out the frame arithmetic, loads the movie (flattening a fragmented one), and builds a 4-byte
 * sample and the track that describes it. planCommit() then combines sample and header into a
 * plan, and its apply() carries out the edit. Failures return false, in some cases without a log
 * line.
 */
#include "project/quicktime/MovieTimecodeTrack.h"

#include "log/Log.h"
#include "project/quicktime/FrameRateMath.h"
#include "project/quicktime/HeaderFields.h"
#include "project/quicktime/MediaTime.h"
#include "project/quicktime/Movie.h"
#include "project/quicktime/TimecodeTrackBox.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace kb::Timecode {

void addTrack(const QString& movieUrl, double fps, std::int64_t startFrames)
{
    QuickTime::addTimecodeTrack(movieUrl, fps, startFrames);
}

} // namespace kb::Timecode

namespace kb::QuickTime {
namespace {

constexpr std::uint32_t kTwentyFourHourMaximum = 0x2;

} // namespace

bool addTimecodeTrack(const QString& movieUrl, double fps, std::int64_t startFrames,
                      std::optional<MovieEditPlan::Step> stopAfter)
{
    MovieFile file;
    QString error;
    if (!file.open(movieUrl, MovieFile::Mode::ReadWrite, error)) {
        qCWarning(Log::recording, "Timecode-patch: %s har ingen læsbar video", qUtf8Printable(QFileInfo(movieUrl).fileName()));
        return false;
    }
    return addTimecodeTrack(file, movieUrl, fps, startFrames, stopAfter);
}

bool addTimecodeTrack(MovieFile& file, const QString& movieUrl, double fps, std::int64_t startFrames,
                      std::optional<MovieEditPlan::Step> stopAfter)
{
    const QByteArray name = QFileInfo(movieUrl).fileName().toUtf8();

    // The sample description: without a valid frame duration and count there is no
    // timecode to write, and nothing is said (as when the format cannot be described).
    const auto rational = frameRational(fps);
    const auto quanta = frameQuanta(fps);
    // `frameQuanta` in the track spec is one byte, hence the limit of 255 frames per second.
    if (!rational || !quanta || *quanta > 255)
        return false;

    QString error;
    std::optional<Movie> movie;
    bool resumed = false;
    if (file.isOpen())
        movie = Movie::loadForEditing(file, error, resumed);
    if (movie && movie->isFragmented() && !movie->hasStrayFragments() && !movie->defragment(file, error))
        movie.reset();
    const Movie::Track* video = nullptr;
    if (movie)
        for (const auto& track : movie->tracks())
            if (track.handler == fourCC("vide")) {
                video = &track;
                break;
            }
    if (!movie || movie->duration() == 0 || !video) {
        qCWarning(Log::recording, "Timecode-patch: %s har ingen læsbar video", name.constData());
        return false;
    }
    // The position is saved as a number because the reference is later added through the header's
    // child list, not through `video`.
    const std::uint32_t videoIndex = std::uint32_t(video->index);

    const std::uint32_t mediaScale = std::uint32_t(rational->timescale);
    // The sample must last as long as the movie: 10 seconds at 25 fps, with a media timescale of
    // 25, make a duration of 250.
    const auto sampleDuration = rescaleQuickTime(movie->duration(), movie->timescale(), mediaScale);
    if (!sampleDuration || *sampleDuration > std::numeric_limits<std::uint32_t>::max())
        return false; // no sample of that length can be made
    if (*sampleDuration == 0) {
        qCWarning(Log::recording, "Timecode-patch: insertMediaTimeRange fejlede for %s", name.constData());
        return false;
    }

    const std::int32_t clamped = std::int32_t(std::clamp<std::int64_t>(
        startFrames, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    ByteWriter media;
    media.beginBox(fourCC("mdat"));
    media.i32(clamped);
    media.endBox();

    const std::uint32_t trackId = movie->unusedTrackId();
    // Zero is no valid track ID, and the largest one is refused because `trackId + 1` below would
    // wrap to 0.
    if (trackId == 0 || trackId == std::numeric_limits<std::uint32_t>::max()) {
        qCWarning(Log::recording, "Timecode-patch: kunne ikke oprette tmcd-spor i %s", name.constData());
        return false;
    }
    TimecodeTrackSpec spec;
    spec.trackId = trackId;
    spec.trackDuration = movie->duration();
    spec.mediaTimescale = mediaScale;
    spec.sampleDuration = std::uint32_t(*sampleDuration);
    spec.frameDuration = std::uint32_t(rational->value);
    spec.frameQuanta = std::uint8_t(*quanta);
    spec.flags = kTwentyFourHourMaximum;
    // Skips the 8-byte header of the 'mdat' built above, so the offset names the 4 sample bytes
    // themselves. This holds only if the media data is appended exactly at appendOffset().
    spec.sampleOffset = movie->appendOffset() + 8;
    addTimecodeReference(movie->header().children[videoIndex], trackId);
    movie->addTrack(makeTimecodeTrack(spec));
    // Keeps the header's next free ID above the one just used.
    setNextTrackId(*movie->header().child(fourCC("mvhd")), trackId + 1);

    auto plan = movie->planCommit(media.data(), error);
    // A plan that could not be made counts as rolled back, so both cases share one message. A
    // failed cleanup is only logged: the movie counts as stamped, and the call still returns true.
    const auto applied = plan ? plan->apply(file, error, stopAfter) : MovieEditPlan::Result::RolledBack;
    if (applied == MovieEditPlan::Result::RolledBack) {
        qCWarning(Log::recording, "Timecode-patch fejlede for %s: %s", name.constData(), qUtf8Printable(error));
        return false;
    }
    if (applied == MovieEditPlan::Result::CleanupFailed)
        qCWarning(Log::recording, "Timecode-patch fejlede for %s: %s", name.constData(), qUtf8Printable(error));
    qCInfo(Log::recording, "Timecode-spor patchet på %s (start %s)", name.constData(),
           qUtf8Printable(timecodeText(startFrames, fps)));
    return true;
}

} // namespace kb::QuickTime
