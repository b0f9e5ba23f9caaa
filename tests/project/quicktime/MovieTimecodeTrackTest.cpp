/*
 * Stamps generated movies with a timecode track and checks the result in two ways: by reading the
 * boxes back field by field and, where the tools are installed, by asking ffprobe, ffmpeg or
 * mediainfo. A test makes a movie in the fixture's temporary directory, stamps it in place, then
 * compares boxes, packets or log lines with expected values. Because stamping edits the file
 * itself, whatever a test needs from the unstamped movie must be read first, and loops over cases
 * that do get a stamp start each round from a fresh file.
 */
#include "project/quicktime/MovieTimecodeTrack.h"

#include "LogCapture.h"
#include "MovieFixture.h"
#include "MovieTestSupport.h"
#include "project/quicktime/ByteReader.h"
#include "project/quicktime/HeaderFields.h"
#include "project/quicktime/Movie.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kb::QuickTime {
namespace {

using test::MovieSpec;

// A timecode track as read back from the file with the box reader.
struct Stamp {
    std::uint32_t trackId = 0;
    // Counts in the movie timescale, unlike mediaDuration, which counts in units of
    // mediaTimescale.
    std::uint64_t trackDuration = 0;
    std::vector<EditEntry> edits;
    std::uint32_t mediaTimescale = 0;
    std::uint64_t mediaDuration = 0;
    std::uint32_t flags = 0;
    std::uint32_t descriptionTimescale = 0;
    std::uint32_t frameDuration = 0;
    std::uint32_t frameQuanta = 0;
    std::uint32_t sampleCount = 0;
    std::uint32_t sampleDuration = 0;
    // The four stored bytes, most significant first; stays empty when they cannot be read.
    QByteArray sample;
};

struct StampedMovie {
    std::uint64_t movieDuration = 0;
    std::vector<Stamp> stamps;
    std::vector<std::uint32_t> videoReferences; // 'tmcd' references of the first video track
};

// Returns nothing when the file does not open or does not load as a movie. Each tmcd track must
// have its tkhd, mdhd and sample tables, with the chunk offset in a 32-bit stco; only the edit
// list may be absent.
std::optional<StampedMovie> readStamps(const QString& path)
{
    MovieFile file;
    QString error;
    if (!file.open(path, MovieFile::Mode::ReadOnly, error))
        return std::nullopt;
    const auto movie = Movie::load(file, error);
    if (!movie)
        return std::nullopt;
    StampedMovie result;
    result.movieDuration = movie->duration();
    bool videoSeen = false;
    for (const auto& track : movie->tracks()) {
        // `track.index` is a position among the header's children, where other boxes sit beside
        // the tracks, so it is not the position in tracks().
        const Box& trak = movie->header().children[track.index];
        if (track.handler == fourCC("vide") && !videoSeen) {
            videoSeen = true;
            // The payload is a bare run of 32-bit track ids. A video track without this reference
            // leaves the list empty.
            if (const Box* ref = trak.descendant({fourCC("tref"), fourCC("tmcd")})) {
                ByteReader r(ref->payload);
                while (r.remaining() >= 4)
                    result.videoReferences.push_back(r.u32());
            }
        }
        if (track.handler != fourCC("tmcd"))
            continue;
        Stamp s;
        s.trackId = track.id;
        s.trackDuration = readTrackHeader(*trak.child(fourCC("tkhd")))->duration;
        if (const Box* elst = trak.descendant({fourCC("edts"), fourCC("elst")}))
            s.edits = readEditList(*elst).value_or(std::vector<EditEntry>{});
        const auto media = readMediaHeader(*trak.descendant({fourCC("mdia"), fourCC("mdhd")}));
        s.mediaTimescale = media->timescale;
        s.mediaDuration = media->duration;
        const Box* stbl = trak.descendant({fourCC("mdia"), fourCC("minf"), fourCC("stbl")});
        ByteReader d(stbl->child(fourCC("stsd"))->payload);
        // These 28 bytes end where the timecode fields begin; the reads below have to keep the
        // order in which the fields are stored.
        d.skip(8 + 8 + 6 + 2 + 4); // header, count, entry header, reserved, index, reserved
        s.flags = d.u32();
        s.descriptionTimescale = d.u32();
        s.frameDuration = d.u32();
        s.frameQuanta = d.u8();
        ByteReader t(stbl->child(fourCC("stts"))->payload);
        // Steps over version, flags and entry count. Only the first run is read, which is the
        // whole table for a track with one sample.
        t.skip(8);
        s.sampleCount = t.u32();
        s.sampleDuration = t.u32();
        ByteReader c(stbl->child(fourCC("stco"))->payload);
        c.skip(8);
        // The offset counts from the start of the file, so the sample is read through the file and
        // not from a box payload.
        const std::uint64_t offset = c.u32();
        std::vector<std::uint8_t> bytes(4);
        if (file.read(offset, bytes, error))
            s.sample = QByteArray(reinterpret_cast<const char*>(bytes.data()), 4);
        result.stamps.push_back(s);
    }
    return result;
}

// Gives the first match, or an empty object when there is none. The tag of an empty object is an
// empty string, which the crash test relies on for a movie whose stamp was not committed.
QJsonObject streamOfType(const QJsonDocument& probe, const QString& type)
{
    for (const auto& value : probe.object().value(QStringLiteral("streams")).toArray())
        if (value.toObject().value(QStringLiteral("codec_type")).toString() == type)
            return value.toObject();
    return {};
}

QString timecodeTag(const QJsonObject& stream)
{
    return stream.value(QStringLiteral("tags")).toObject().value(QStringLiteral("timecode")).toString();
}

// GoogleTest builds a new fixture for each test, so file names may repeat between tests. The
// directory and its movies are deleted together with the fixture.
class MovieTimecodeTrackTest : public ::testing::Test {
protected:
    QString make(const char* name, const MovieSpec& spec)
    {
        const QString file = dir_.filePath(QString::fromLatin1(name));
        QString error;
        // EXPECT and not ASSERT, because a fatal assertion cannot leave a function that returns a
        // value. The path is returned even when the write failed.
        EXPECT_TRUE(test::writeMovie(file, spec, &error)) << qPrintable(error);
        return file;
    }
    QString copyOf(const QString& source, const char* name)
    {
        const QString file = dir_.filePath(QString::fromLatin1(name));
        // The source is read whole before the target is truncated, so both may be the same path,
        // as with text.mov below.
        test::writeFile(file, test::readFile(source));
        return file;
    }

    QTemporaryDir dir_;
};

// At the default 25 fps this gives 250 pictures. The fragment length matters only when `movflags`
// contains frag_custom.
MovieSpec tenSeconds(const char* movflags, bool audio)
{
    MovieSpec s;
    s.seconds = 10;
    s.audio = audio;
    s.movflags = movflags;
    s.fragmentSeconds = 5;
    return s;
}

// A 10-second 25 fps movie that started at 10:00:00:00 gets the whole stamp, plain or
// still fragmented; its own tracks read back packet for packet.
TEST_F(MovieTimecodeTrackTest, StampsTheTimeOfDayOfTheFirstFrame)
{
    // Without the tools the box and log checks still run; only the comparison with outside readers
    // is skipped.
    const bool tools = test::haveTool(QStringLiteral("ffprobe")) && test::haveTool(QStringLiteral("ffmpeg"));
    struct Case {
        const char* name;
        MovieSpec spec;
        int streams;
    };
    const Case cases[] = {
        {"plain.mov", tenSeconds("", false), 1},
        {"fragmented.mov", tenSeconds("+frag_custom+empty_moov", true), 2},
        {"header-first.mov", tenSeconds("+faststart", true), 2}, // the media lies between old and new header
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = make(c.name, c.spec);
        // Has to be probed before the stamp, since addTrack changes this same file.
        const auto before = tools ? test::probePackets(file) : std::nullopt;
        test::LogCapture log;
        Timecode::addTrack(file, 25.0, 900000);

        EXPECT_EQ(log.messages(QtInfoMsg, "recording"),
                  QStringList{QStringLiteral("Timecode-spor patchet på %1 (start 10:00:00:00)").arg(QLatin1String(c.name))});
        EXPECT_TRUE(log.messages(QtWarningMsg, "recording").isEmpty());
        const auto stamped = readStamps(file);
        ASSERT_TRUE(stamped);
        ASSERT_EQ(stamped->stamps.size(), 1u);
        const Stamp& s = stamped->stamps[0];
        // 900000 frames at 25 fps are 36000 seconds, exactly ten hours; 0x000DBBA0 is 900000 in
        // hex.
        EXPECT_EQ(s.sample, QByteArray::fromHex("000DBBA0"));
        EXPECT_EQ(s.mediaTimescale, 25u);
        EXPECT_EQ(s.sampleCount, 1u);
        // The single sample lasts the whole movie: 10 seconds at 25 units per second are 250
        // units.
        EXPECT_EQ(s.sampleDuration, 250u);
        EXPECT_EQ(s.mediaDuration, 250u);
        EXPECT_EQ(s.flags, 2u);
        EXPECT_EQ(s.descriptionTimescale, 25u);
        EXPECT_EQ(s.frameDuration, 1u);
        EXPECT_EQ(s.frameQuanta, 25u);
        // Track and edit durations count in the movie timescale, so they are compared with the
        // movie duration and not with the 250 media units.
        EXPECT_EQ(s.trackDuration, stamped->movieDuration);
        ASSERT_EQ(s.edits.size(), 1u);
        EXPECT_EQ(s.edits[0].segmentDuration, stamped->movieDuration);
        EXPECT_EQ(s.edits[0].mediaTime, 0);
        // The rate is 16.16 fixed point, so 0x10000 is 1.0, normal speed.
        EXPECT_EQ(s.edits[0].mediaRate, 0x10000);
        EXPECT_EQ(stamped->videoReferences, std::vector<std::uint32_t>{s.trackId});

        if (!tools)
            continue;
        // The new track follows the original ones, so keeping the streams below `c.streams` leaves
        // its packet out of the comparison.
        EXPECT_EQ(test::packetsOfStreams(*test::probePackets(file), c.streams), *before);
        // When no result comes back the value is "?", which fails the test; an empty optional must
        // not pass for a decode without errors.
        EXPECT_EQ(test::decodeErrors(file).value_or(QStringLiteral("?")).toStdString(), "");
        const auto probe = test::probeStreams(file);
        ASSERT_TRUE(probe);
        const QJsonObject data = streamOfType(*probe, QStringLiteral("data"));
        EXPECT_EQ(data.value(QStringLiteral("codec_tag_string")).toString(), QStringLiteral("tmcd"));
        EXPECT_EQ(timecodeTag(data), QStringLiteral("10:00:00:00"));
        EXPECT_EQ(timecodeTag(streamOfType(*probe, QStringLiteral("video"))), QStringLiteral("10:00:00:00"));
    }
}

TEST_F(MovieTimecodeTrackTest, MediaInfoReadsTheFirstFrameTimecode)
{
    if (!test::haveTool(QStringLiteral("mediainfo")))
        GTEST_SKIP() << "mediainfo missing";
    const QString file = make("info.mov", tenSeconds("", true));
    Timecode::addTrack(file, 25.0, 900000);
    const auto info = test::mediaInfo(file);
    ASSERT_TRUE(info);
    QString firstFrame;
    QString frameCount;
    for (const auto& value : info->object().value(QStringLiteral("media")).toObject().value(QStringLiteral("track")).toArray()) {
        const QJsonObject track = value.toObject();
        if (track.value(QStringLiteral("@type")).toString() == QStringLiteral("Other"))
            firstFrame = track.value(QStringLiteral("TimeCode_FirstFrame")).toString();
        if (track.value(QStringLiteral("@type")).toString() == QStringLiteral("Video"))
            frameCount = track.value(QStringLiteral("FrameCount")).toString();
    }
    EXPECT_EQ(firstFrame, QStringLiteral("10:00:00:00"));
    // The stamp must not disturb the picture track: 10 seconds at 25 fps are still 250 frames.
    EXPECT_EQ(frameCount, QStringLiteral("250"));
}

// The sample description follows the frame rate: 1001-based rates keep their exact
// frame duration, and the count of frames per second is the rounded rate.
TEST_F(MovieTimecodeTrackTest, FrameRatesGiveTheirTimescaleAndFrameCount)
{
    MovieSpec twoSeconds;
    twoSeconds.movflags = "";
    const QString source = make("source.mov", twoSeconds); // 2 s in movie timescale 1000
    struct Case {
        double fps;
        std::uint32_t timescale, frameDuration, quanta, sampleDuration;
    };
    // The rate passed in decides the format, not the 25 fps of the source. At 29.97 the 2 seconds
    // last 2 x 30000 = 60000 units, which is the movie's length and not a whole multiple of the
    // 1001-unit frame. At 1.4 the rate rounds to 1, so the same 2 seconds last 2 units.
    const Case cases[] = {
        {29.97, 30000, 1001, 30, 60000}, {30.0, 30, 1, 30, 60},      {24.0, 24, 1, 24, 48},
        {23.976, 24000, 1001, 24, 48000}, {25.0, 25, 1, 25, 50},     {50.0, 50, 1, 50, 100},
        {59.94, 60000, 1001, 60, 120000}, {60.0, 60, 1, 60, 120},    {1.4, 1, 1, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        // Writing the copy truncates the previous one, so each rate starts without the track of
        // the rate before it.
        const QString file = copyOf(source, "rate.mov");
        Timecode::addTrack(file, c.fps, 100);
        const auto stamped = readStamps(file);
        ASSERT_TRUE(stamped && stamped->stamps.size() == 1);
        const Stamp& s = stamped->stamps[0];
        EXPECT_EQ(s.mediaTimescale, c.timescale);
        EXPECT_EQ(s.descriptionTimescale, c.timescale);
        EXPECT_EQ(s.frameDuration, c.frameDuration);
        EXPECT_EQ(s.frameQuanta, c.quanta);
        EXPECT_EQ(s.sampleDuration, c.sampleDuration);
        EXPECT_EQ(s.flags, 2u);
    }
}

TEST_F(MovieTimecodeTrackTest, NtscMovieShowsItsTimecodeCountedAtThirty)
{
    if (!test::haveTool(QStringLiteral("ffprobe")))
        GTEST_SKIP() << "ffprobe missing";
    MovieSpec ntsc;
    ntsc.codec = MovieSpec::Codec::H264;
    ntsc.fpsNum = 30000;
    ntsc.fpsDen = 1001;
    ntsc.audio = true;
    const QString file = make("ntsc.mov", ntsc);
    test::LogCapture log;
    Timecode::addTrack(file, 29.97, 1078920); // 10:00:00 local time at 29.97 fps
    // 36000 seconds x 29.97 give 1078920 frames. Counted at 30 frames per second without dropping
    // numbers, that is 35964 seconds, or 09:59:24, which is 36 seconds behind the clock.
    EXPECT_EQ(log.messages(QtInfoMsg, "recording"),
              QStringList{QStringLiteral("Timecode-spor patchet på ntsc.mov (start 09:59:24:00)")});
    const auto probe = test::probeStreams(file);
    ASSERT_TRUE(probe);
    EXPECT_EQ(timecodeTag(streamOfType(*probe, QStringLiteral("data"))), QStringLiteral("09:59:24:00"));
}

// Start frames beyond 32 bits are clamped in the file but logged as given.
TEST_F(MovieTimecodeTrackTest, StartFramesAreClampedToThirtyTwoBits)
{
    MovieSpec s;
    s.movflags = "";
    const QString source = make("source.mov", s);
    struct Case {
        std::int64_t start;
        QByteArray sample;
        QString logged;
    };
    // 3000000000 / 25 = 120000000 seconds, or 33333 hours and 20 minutes, which the log shows
    // although the file holds the largest signed 32-bit value. The second case is exactly that
    // value, 2147483647: 85899345 seconds and 22 frames, stored as it is. Negative starts stop at
    // the smallest value, 0x80000000, and the log puts the sign on each field that is not zero.
    const Case cases[] = {
        {3'000'000'000, QByteArray::fromHex("7FFFFFFF"), QStringLiteral("33333:20:00:00")},
        {std::int64_t(std::numeric_limits<std::int32_t>::max()), QByteArray::fromHex("7FFFFFFF"),
         QStringLiteral("23860:55:45:22")},
        {-3'000'000'000, QByteArray::fromHex("80000000"), QStringLiteral("-33333:-20:00:00")},
        {0, QByteArray::fromHex("00000000"), QStringLiteral("00:00:00:00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        const QString file = copyOf(source, "clamp.mov");
        test::LogCapture log;
        Timecode::addTrack(file, 25.0, c.start);
        const auto stamped = readStamps(file);
        ASSERT_TRUE(stamped && stamped->stamps.size() == 1);
        EXPECT_EQ(stamped->stamps[0].sample, c.sample);
        EXPECT_EQ(log.messages(QtInfoMsg, "recording"),
                  QStringList{QStringLiteral("Timecode-spor patchet på clamp.mov (start %1)").arg(c.logged)});
    }
}

// A movie without readable video keeps every byte, with the log line that says so.
TEST_F(MovieTimecodeTrackTest, MovieWithoutReadableVideoIsLeftUntouched)
{
    MovieSpec audioOnly;
    audioOnly.video = false;
    audioOnly.audio = true;
    audioOnly.movflags = "";
    MovieSpec noFragments;
    // Shorter than the default fragment length of one second, so no fragment is flushed before the
    // writer stops.
    noFragments.seconds = 0.5;
    noFragments.finish = false; // a crash before the first fragment: a header and nothing else
    const QString files[] = {
        make("audio.mov", audioOnly),
        make("empty.mov", noFragments),
        copyOf(make("text.mov", audioOnly), "text.mov"),
        dir_.filePath(QStringLiteral("missing.mov")),
    };
    // Has to come after the array, whose construction puts a real movie at this path.
    test::writeFile(files[2], "Not a movie.");
    for (const QString& file : files) {
        SCOPED_TRACE(qPrintable(file));
        const QByteArray before = test::readFile(file);
        test::LogCapture log;
        Timecode::addTrack(file, 25.0, 900000);
        // For missing.mov both reads give an empty array, so the same comparison serves a file
        // that does not exist.
        EXPECT_EQ(test::readFile(file), before);
        EXPECT_EQ(log.messages(QtWarningMsg, "recording"),
                  QStringList{QStringLiteral("Timecode-patch: %1 har ingen læsbar video").arg(QFileInfo(file).fileName())});
        EXPECT_TRUE(log.messages(QtInfoMsg, "recording").isEmpty());
    }
}

// Without a frame rate there is no timecode format: nothing is written or said.
TEST_F(MovieTimecodeTrackTest, RateWithoutTimecodeFormatChangesNothing)
{
    MovieSpec s;
    s.movflags = "";
    const QString file = make("rate.mov", s);
    const QByteArray before = test::readFile(file);
    // 300 is a finite, positive rate, but the frames per second have a single byte in the sample
    // description, which ends at 255.
    for (const double fps : {0.0, -25.0, std::nan(""), double(INFINITY), 300.0}) {
        test::LogCapture log;
        Timecode::addTrack(file, fps, 900000);
        // The same file serves all rates, because none of them may change it.
        EXPECT_EQ(test::readFile(file), before) << fps;
        EXPECT_TRUE(log.messages().isEmpty()) << fps;
    }
}

TEST_F(MovieTimecodeTrackTest, SecondCallAddsASecondTrack)
{
    MovieSpec s;
    s.movflags = "";
    const QString file = make("twice.mov", s);
    Timecode::addTrack(file, 25.0, 900000);
    // Stamping twice does not replace the first track: each call adds its own, and its id goes
    // after those the video already refers to. 900025 is one second later at 25 fps and 0x000DBBB9
    // in hex, so the samples tell the two tracks apart.
    Timecode::addTrack(file, 25.0, 900025);
    const auto stamped = readStamps(file);
    ASSERT_TRUE(stamped);
    ASSERT_EQ(stamped->stamps.size(), 2u);
    EXPECT_NE(stamped->stamps[0].trackId, stamped->stamps[1].trackId);
    EXPECT_EQ(stamped->stamps[1].sample, QByteArray::fromHex("000DBBB9"));
    EXPECT_EQ(stamped->videoReferences,
              (std::vector<std::uint32_t>{stamped->stamps[0].trackId, stamped->stamps[1].trackId}));
    if (test::haveTool(QStringLiteral("ffmpeg"))) {
        EXPECT_EQ(test::decodeErrors(file).value_or(QStringLiteral("?")).toStdString(), "");
    }
}

// A crash while stamping leaves the movie readable, stamped or not.
TEST_F(MovieTimecodeTrackTest, CrashWhileStampingLeavesAReadableMovie)
{
    if (!test::haveTool(QStringLiteral("ffprobe")) || !test::haveTool(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffprobe or ffmpeg missing";
    MovieSpec plain = tenSeconds("", true);
    plain.seconds = 2;
    MovieSpec fragmented = plain;
    fragmented.movflags = "+frag_custom+empty_moov";
    // Flushing every half second gives the 2-second movie several fragments, so the cleanup step
    // has something to work on.
    fragmented.fragmentSeconds = 0.5;
    using Step = MovieEditPlan::Step;
    for (const QString& source : {make("plain.mov", plain), make("fragmented.mov", fragmented)}) {
        const auto packets = test::probePackets(source);
        for (const Step step : {Step::Append, Step::Commit, Step::CleanupFragments}) {
            SCOPED_TRACE(testing::Message() << qPrintable(source) << " step " << int(step));
            const QString file = copyOf(source, "crash.mov");
            // The last argument names the step after which the work stops, as if the process had
            // died there.
            ASSERT_TRUE(addTimecodeTrack(file, 25.0, 900000, step));
            const auto probe = test::probeStreams(file);
            ASSERT_TRUE(probe);
            // After Append alone the new track is in the file but readers do not see it yet, so no
            // tag may show. From Commit on the tag must be complete, even when the fragment
            // cleanup did not follow.
            const bool committed = step != Step::Append;
            EXPECT_EQ(timecodeTag(streamOfType(*probe, QStringLiteral("data"))),
                      committed ? QStringLiteral("10:00:00:00") : QString());
            // Streams 0 and 1 are the picture and the sound; they must read back unchanged
            // whichever step was the last.
            EXPECT_EQ(test::packetsOfStreams(*test::probePackets(file), 2), *packets);
            EXPECT_EQ(test::decodeErrors(file).value_or(QStringLiteral("?")).toStdString(), "");
        }
    }
}

} // namespace
} // namespace kb::QuickTime
