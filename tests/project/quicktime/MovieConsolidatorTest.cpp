/*
 * Writes small movies into a temporary directory, cuts, patches or rearranges their bytes, runs
 * consolidate() on them in place and compares the file before and after. Since the movie is
 * overwritten, each expected value (bytes, ffprobe's packets, box offsets) has to be taken before
 * the call. Packets compare by byte position as well as by time and size, so equal lists also show
 * that no media moved. Tests that cannot do without ffprobe and ffmpeg skip when these are
 * missing; the others work on bytes and results alone.
 */
#include "project/quicktime/MovieConsolidator.h"

#include "LogCapture.h"
#include "MovieFixture.h"
#include "MovieTestSupport.h"
#include "project/quicktime/HeaderFields.h"
#include "project/quicktime/Movie.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

namespace kb::QuickTime {
namespace {

using test::MovieSpec;
using Outcome = ConsolidationResult::Outcome;

// GoogleTest builds a new fixture for each test, so file names may repeat between tests without
// clashing.
class MovieConsolidatorTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // A failed write is recorded with EXPECT and the path is returned all the same, so the test
    // goes on and fails again at its own checks.
    QString make(const char* name, const MovieSpec& spec)
    {
        const QString file = path(name);
        QString error;
        EXPECT_TRUE(test::writeMovie(file, spec, &error)) << qPrintable(error);
        return file;
    }

    // Loads the file afresh from disk, so it judges what was written and not what consolidate()
    // reports. A file that can't be opened or parsed counts as not plain.
    static bool loadsAsPlainMovie(const QString& file)
    {
        MovieFile f;
        QString error;
        if (!f.open(file, MovieFile::Mode::ReadOnly, error))
            return false;
        const auto movie = Movie::load(f, error);
        return movie && !movie->isFragmented();
    }

    // Deletes the directory and the movies in it when the fixture is destroyed.
    QTemporaryDir dir_;
};

// An empty `movflags` makes an ordinary movie without fragments, because the fixture then passes
// no option to the muxer.
MovieSpec spec(MovieSpec::Codec codec, bool audio, const char* movflags)
{
    MovieSpec s;
    s.codec = codec;
    s.audio = audio;
    s.movflags = movflags;
    return s;
}

// Four one-second fragments of ProRes with PCM sound, as a crash-prone recording has them.
MovieSpec fourFragments()
{
    // The fixture flushes at 1, 2 and 3 s and the trailer writes out the rest, which gives the
    // four 'moof' boxes that tests index as 0 to 3.
    MovieSpec s = spec(MovieSpec::Codec::ProRes, true, "+frag_custom+empty_moov");
    s.seconds = 4;
    return s;
}

// Looks at the top level only and keeps file order, so entry n of the 'moof' list belongs to
// fragment n. The offsets stay usable after consolidation, which leaves the boxes where they are.
std::vector<test::RawBox> boxesOfType(const QByteArray& bytes, const char* type)
{
    std::vector<test::RawBox> found;
    for (const auto& box : test::topLevelBoxes(bytes))
        if (box.type == type)
            found.push_back(box);
    return found;
}

// Selects by place in the file and not by time, because a cut removes bytes. With a cut in the
// third fragment, the packets of both tracks in the first two are what must survive.
std::vector<test::ProbedPacket> packetsBefore(const std::vector<test::ProbedPacket>& packets, std::int64_t offset)
{
    std::vector<test::ProbedPacket> kept;
    for (const auto& p : packets)
        if (p.position < offset)
            kept.push_back(p);
    return kept;
}

bool haveProbeTools()
{
    return test::haveTool(QStringLiteral("ffprobe")) && test::haveTool(QStringLiteral("ffmpeg"));
}

// The writers' kinds of movie, fragmented in each way the mov muxer can: packets read
// back from the plain movie are the fragmented movie's packets, and nothing but box
// headers changed in the original bytes.
TEST_F(MovieConsolidatorTest, FragmentedMoviesBecomePlainWithTheSamePackets)
{
    if (!test::haveTool(QStringLiteral("ffprobe")) || !test::haveTool(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffprobe or ffmpeg missing";
    using C = MovieSpec::Codec;
    struct Case {
        const char* name;
        MovieSpec spec;
    };
    // The cases vary codec, sound and the way the muxer describes fragments: one 'moof' for both
    // tracks or one each, data offsets counted from the file's start, from the 'moof' or left out,
    // and a first fragment held in the movie header itself.
    std::vector<Case> cases = {
        {"prores", spec(C::ProRes, false, "+frag_custom+empty_moov")},
        {"prores-pcm", spec(C::ProRes, true, "+frag_custom+empty_moov")},
        {"h264-bframes", spec(C::H264, false, "+frag_custom+empty_moov")},
        {"h264-pcm-keyframes", spec(C::H264, true, "+frag_keyframe+empty_moov")},
        {"prores-pcm-first-fragment-in-header", spec(C::ProRes, true, "+frag_custom")},
        {"prores-pcm-base-is-moof", spec(C::ProRes, true, "+frag_custom+empty_moov+default_base_moof")},
        {"h264-pcm-separate-moof", spec(C::H264, true, "+frag_custom+empty_moov+separate_moof")},
        {"prores-pcm-no-tfhd-offset", spec(C::ProRes, true, "+frag_custom+empty_moov+omit_tfhd_offset")},
    };
    // At 30000/1001 frames a second no picture starts exactly on a whole second: picture 29 starts
    // at 0.968 s and picture 30 at 1.001 s, so the first flush comes before picture 30.
    Case ntsc{"h264-pcm-2997", spec(C::H264, true, "+frag_custom+empty_moov")};
    ntsc.spec.fpsNum = 30000;
    ntsc.spec.fpsDen = 1001;
    cases.push_back(ntsc);
    // Sound blocks of 700 sample frames need not end where a picture ends, so the number of blocks
    // per picture can vary.
    Case oddBlocks{"prores-pcm-odd-blocks", spec(C::ProRes, true, "+frag_custom+empty_moov")};
    oddBlocks.spec.audioFramesPerPacket = 700;
    cases.push_back(oddBlocks);
    // The tracks start at different times here, and that gap has to survive the change of header.
    Case lateSound{"prores-pcm-late-sound", spec(C::ProRes, true, "+frag_custom+empty_moov")};
    lateSound.spec.audioDelaySeconds = 0.5;
    cases.push_back(lateSound);
    // Without a trailer there is no 'mfra' index, and packets since the last flush never reach the
    // file. What is there is complete, so no fragment counts as dropped.
    Case crashed{"prores-pcm-no-trailer", spec(C::ProRes, true, "+frag_custom+empty_moov")};
    crashed.spec.finish = false;
    cases.push_back(crashed);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = make(c.name, c.spec);
        const QByteArray original = test::readFile(file);
        const auto before = test::probePackets(file);
        ASSERT_TRUE(before && !before->empty());
        // Checked on the fragmented movie too, so that an error after consolidation can't come
        // from the fixture.
        const auto errorsBefore = test::decodeErrors(file);
        ASSERT_TRUE(errorsBefore);

        const auto result = consolidate(file);
        ASSERT_EQ(result.outcome, Outcome::Consolidated) << qPrintable(result.error);
        EXPECT_EQ(result.droppedFragments, 0);

        EXPECT_TRUE(loadsAsPlainMovie(file));
        const QByteArray plain = test::readFile(file);
        EXPECT_TRUE(test::onlyBoxHeadersChanged(original, plain));
        // Readers must not meet a visible fragment box behind the plain header, or they would take
        // the movie for a fragmented one.
        for (const auto& box : test::topLevelBoxes(plain))
            EXPECT_TRUE(box.type != "moof" && box.type != "mfra") << box.type.constData();
        EXPECT_EQ(test::probePackets(file), before);
        // The "?" stands in for a run of ffmpeg that failed, so that a missing result differs from
        // the empty text of a decode without errors.
        EXPECT_EQ(test::decodeErrors(file).value_or(QStringLiteral("?")).toStdString(), "");
        EXPECT_EQ(errorsBefore->toStdString(), "");

        // MediaInfo is optional: without it this check alone is left out.
        if (const auto info = test::mediaInfo(file)) {
            // MediaInfo counts every picture of the plain movie.
            const auto videoPackets = std::count_if(before->begin(), before->end(),
                                                    [](const test::ProbedPacket& p) { return p.stream == 0; });
            QString frames;
            // The report has one entry per track beside a general one, and the count is a string,
            // hence the comparison as text. If no video track is found, `frames` stays empty and
            // the check fails.
            for (const auto& track : info->object().value(QStringLiteral("media")).toObject()
                                         .value(QStringLiteral("track")).toArray())
                if (track.toObject().value(QStringLiteral("@type")).toString() == QStringLiteral("Video"))
                    frames = track.toObject().value(QStringLiteral("FrameCount")).toString();
            EXPECT_EQ(frames, QString::number(videoPackets));
        }

        // A second run finds a plain movie and writes nothing.
        EXPECT_EQ(consolidate(file).outcome, Outcome::AlreadyPlain);
        // The bytes are compared as well as the outcome, so a rewrite that reports AlreadyPlain
        // would still be caught.
        EXPECT_EQ(test::readFile(file), plain);
    }
}

// Needs no outside tools, since an unchanged file is proved by its bytes alone.
TEST_F(MovieConsolidatorTest, PlainMovieIsLeftAsItIs)
{
    const QString file = make("plain.mov", spec(MovieSpec::Codec::ProRes, true, ""));
    const QByteArray original = test::readFile(file);
    const auto result = consolidate(file);
    EXPECT_EQ(result.outcome, Outcome::AlreadyPlain);
    EXPECT_EQ(result.bytesWritten, 0u);
    EXPECT_EQ(test::readFile(file), original);
}

// A recording cut off by a crash keeps its complete fragments, wherever the cut falls.
TEST_F(MovieConsolidatorTest, TruncatedMovieKeepsItsCompleteFragments)
{
    if (!haveProbeTools())
        GTEST_SKIP() << "ffprobe or ffmpeg missing";
    const QString source = make("source.mov", fourFragments());
    const QByteArray original = test::readFile(source);
    const auto packets = test::probePackets(source);
    ASSERT_TRUE(packets);
    const auto moofs = boxesOfType(original, "moof");
    const auto mdats = boxesOfType(original, "mdat");
    const auto mfra = boxesOfType(original, "mfra");
    // The cases below index the third fragment and the index box, so the layout has to be certain
    // before they are built.
    ASSERT_EQ(moofs.size(), 4u);
    ASSERT_EQ(mfra.size(), 1u);

    struct Case {
        const char* name;
        std::int64_t cut;            // file length after the crash
        std::int64_t keptBefore;     // packets before this offset survive
        int fragments;
        int dropped;
    };
    // A cut 20 bytes into the third 'moof' leaves its 8-byte box header readable but not its
    // contents, so the fragment is known and counts as dropped. After 3 bytes not even the box
    // type can be read, so two fragments are kept and none is reported lost. A cut inside 'mfra'
    // costs no fragment, because that box only indexes the media before it.
    const Case cases[] = {
        {"inside the third fragment's media", mdats[2].offset + mdats[2].size / 2, moofs[2].offset, 2, 1},
        {"inside the third fragment's header", moofs[2].offset + 20, moofs[2].offset, 2, 1},
        {"inside a box header", moofs[2].offset + 3, moofs[2].offset, 2, 0},
        {"between fragments", moofs[2].offset, moofs[2].offset, 2, 0},
        {"inside the fragment index", mfra[0].offset + 10, mfra[0].offset, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("cut.mov");
        const QByteArray cut = original.left(int(c.cut));
        test::writeFile(file, cut);
        // A new capture for each case, so that only this run's warnings are counted.
        test::LogCapture log;
        const auto result = consolidate(file);
        ASSERT_EQ(result.outcome, Outcome::Consolidated) << qPrintable(result.error);
        EXPECT_EQ(result.fragments, c.fragments);
        EXPECT_EQ(result.droppedFragments, c.dropped);
        // One warning however many packets are lost, and none when the cut took no recognisable
        // fragment.
        EXPECT_EQ(log.messages(QtWarningMsg, "recording").size(), c.dropped > 0 ? 1 : 0);
        // The comparison starts from the cut bytes, since those are what consolidate() was given.
        EXPECT_TRUE(test::onlyBoxHeadersChanged(cut, test::readFile(file)));
        EXPECT_TRUE(loadsAsPlainMovie(file));
        // The expected packets come from the uncut movie and keep their original byte positions.
        EXPECT_EQ(test::probePackets(file), packetsBefore(*packets, c.keptBefore));
        EXPECT_EQ(test::decodeErrors(file).value_or(QStringLiteral("?")).toStdString(), "");
    }
}

// Stopping after each write step, as a crash would, leaves a movie that plays with
// every packet; running again finishes the job.
TEST_F(MovieConsolidatorTest, CrashDuringFinishingLeavesAPlayableMovie)
{
    if (!haveProbeTools())
        GTEST_SKIP() << "ffprobe or ffmpeg missing";
    const QString source = make("source.mov", fourFragments());
    const QByteArray complete = test::readFile(source);
    const auto moofs = boxesOfType(complete, "moof");
    // 100 bytes into the last 'moof' its header is readable but the box is incomplete, so three of
    // the four fragments can be kept.
    const QByteArray truncated = complete.left(int(moofs[3].offset + 100));
    const auto all = test::probePackets(source);
    ASSERT_TRUE(all);

    using Step = MovieEditPlan::Step;
    // The complete file ends with the same packets it began with; the truncated one ends with
    // those before the unfinished fourth fragment.
    for (const bool cut : {false, true}) {
        const QByteArray bytes = cut ? truncated : complete;
        const auto finalPackets = cut ? packetsBefore(*all, moofs[3].offset) : *all;
        // Every step starts from a freshly written file, so no case inherits what an earlier one
        // left behind.
        for (const Step step : {Step::Reveal, Step::Append, Step::Commit, Step::CleanupFragments}) {
            SCOPED_TRACE(testing::Message() << (cut ? "truncated, " : "complete, ") << "stopped after step " << int(step));
            const QString file = path("crash.mov");
            test::writeFile(file, bytes);
            // Probed on this file and not taken from `all`, because a reader may make something
            // else of a truncated file than its whole fragments.
            const auto stateBefore = test::probePackets(file);
            // The second argument makes consolidate() stop once that step is done, which stands
            // for the crash. The outcome is still Consolidated.
            ASSERT_EQ(consolidate(file, step).outcome, Outcome::Consolidated);
            // Until the commit readers see the file as it was; from then on, the new movie.
            const bool committed = step == Step::Commit || step == Step::CleanupFragments;
            EXPECT_EQ(test::probePackets(file), committed ? finalPackets : *stateBefore);
            // A truncated file before the commit still shows its broken end to the decoder, so
            // errors are allowed in that one case.
            if (committed || !cut) {
                EXPECT_EQ(test::decodeErrors(file).value_or(QStringLiteral("?")).toStdString(), "");
            }

            // This run meets whatever the stopped one left. Even after CleanupFragments it has
            // something to do, so the outcome is Consolidated and not AlreadyPlain.
            const auto again = consolidate(file);
            ASSERT_EQ(again.outcome, Outcome::Consolidated) << qPrintable(again.error);
            EXPECT_TRUE(loadsAsPlainMovie(file));
            for (const auto& box : test::topLevelBoxes(test::readFile(file)))
                EXPECT_TRUE(box.type != "moof" && box.type != "mfra" && box.complete);
            // The final packets must not depend on the step at which the first run stopped.
            EXPECT_EQ(test::probePackets(file), finalPackets);
            EXPECT_EQ(test::decodeErrors(file).value_or(QStringLiteral("?")).toStdString(), "");
        }
    }
}

// Fragment boxes left visible behind a plain header (by a tool that stopped half-way)
// make FFmpeg refuse the file; they are cleared.
TEST_F(MovieConsolidatorTest, LeftoverFragmentsBehindAPlainHeaderAreCleared)
{
    const QString file = make("leftover.mov", fourFragments());
    const auto moofs = boxesOfType(test::readFile(file), "moof");
    // The packets are an extra check: without the tools the test still proves that the fragment
    // box is gone.
    const auto packets = haveProbeTools() ? test::probePackets(file) : std::nullopt;
    ASSERT_EQ(consolidate(file).outcome, Outcome::Consolidated);
    QByteArray bytes = test::readFile(file);
    // The type follows the 4-byte size, so this brings the second fragment's 'moof' back into
    // view. The offset was taken before consolidation and still fits, because the box was hidden
    // in place.
    bytes.replace(int(moofs[1].offset + 4), 4, "moof");
    test::writeFile(file, bytes);

    const auto result = consolidate(file);
    // The header is already plain, but AlreadyPlain would be wrong here: the file had to be
    // changed to be readable.
    EXPECT_EQ(result.outcome, Outcome::Consolidated) << qPrintable(result.error);
    EXPECT_TRUE(boxesOfType(test::readFile(file), "moof").empty());
    if (packets) {
        EXPECT_EQ(test::probePackets(file), packets);
    }
}

// A switch record that would write outside its span is not trusted.
TEST_F(MovieConsolidatorTest, TamperedSwitchRecordIsRefused)
{
    const QString file = make("record.mov", fourFragments());
    // Stopping right after the commit leaves the switch record in the file for the test to alter.
    ASSERT_EQ(consolidate(file, MovieEditPlan::Step::Commit).outcome, Outcome::Consolidated);
    QByteArray bytes = test::readFile(file);
    // The marker is 16 bytes long and the four fields after it take 8 + 8 + 4 + 4 = 24, so the
    // first patch's offset lies 40 bytes past the marker's start.
    const int marker = bytes.indexOf("Kestrelbloom sw1");
    ASSERT_GT(marker, 0);
    // marker, span offset, span size, stage count, patch count, then the first patch's offset
    bytes.replace(marker + 16 + 8 + 8 + 4 + 4, 8, QByteArray(8, 0));
    test::writeFile(file, bytes);
    test::LogCapture log;
    // The altered patch points at offset 0, the file's first bytes. The record has to be checked
    // before any of it is applied, or the file would already differ at the next line.
    EXPECT_EQ(consolidate(file).outcome, Outcome::Failed);
    EXPECT_EQ(test::readFile(file), bytes);
    EXPECT_EQ(log.messages(QtWarningMsg, "recording").size(), 1);
}

// Takes the movie by value, so the caller's good copy stays intact for the next case. A patch
// replaces as many bytes as it has, so the length and later offsets don't move. A negative
// position returns the movie unpatched.
QByteArray withPatch(QByteArray bytes, std::int64_t at, const QByteArray& patch)
{
    if (at >= 0)
        bytes.replace(int(at), patch.size(), patch);
    return bytes;
}

// Box fields are big-endian whatever the machine: 99 becomes 00 00 00 63 and 0x00100000 becomes 00
// 10 00 00.
QByteArray be32(std::uint32_t v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}

// Damage anywhere in the structure leaves the file exactly as it was, with a log line.
TEST_F(MovieConsolidatorTest, MalformedMovieIsLeftUntouched)
{
    const QString source = make("source.mov", fourFragments());
    const QByteArray good = test::readFile(source);
    // These are offsets of whole boxes: the size is at +0, the type at +4 and the contents at +8.
    // In 'mvhd', 'stsd', 'tfhd' and 'trun' the contents begin with 4 bytes of version and flags,
    // so their own fields start at +12.
    const std::int64_t moov = test::findBox(good, "moov");
    const std::int64_t mvhd = test::findBox(good, "mvhd");
    const std::int64_t stsd = test::findBox(good, "stsd");
    const std::int64_t tfhd = test::findBox(good, "tfhd");
    const std::int64_t trun = test::findBox(good, "trun");
    ASSERT_TRUE(moov > 0 && mvhd > 0 && stsd > 0 && tfhd > 0 && trun > 0);
    MovieSpec tooShort = fourFragments();
    // Half a second ends before the first flush, and without a trailer the rest is never written.
    // What remains is a header that announces fragments and no fragment after it.
    tooShort.seconds = 0.5;
    tooShort.finish = false;
    make("empty.mov", tooShort);

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each patch breaks one rule. A child of 0x00100000 bytes (1 MiB) outgrows the header, and one
    // of 5 can't hold its own 8-byte header. The timescale is at 'mvhd' + 20, behind two 4-byte
    // times. 'tfhd' + 12 is the track id and + 16 the 64-bit base of the run's data: 0 points into
    // the file's head, and 0xFF000000, about 4.28 GB, far past its end. 'trun' + 12 is the sample
    // count.
    const std::vector<Case> cases = {
        {"not a movie", QByteArray("This is a text file, not a movie at all.\n")},
        {"empty file", QByteArray()},
        {"no movie header", withPatch(good, moov + 4, "mooz")},
        {"header child larger than the header", withPatch(good, mvhd, be32(0x00100000))},
        {"header child smaller than a box", withPatch(good, mvhd, be32(5))},
        {"movie timescale 0", withPatch(good, mvhd + 8 + 12, be32(0))},
        {"no sample descriptions", withPatch(good, stsd + 12, be32(0))},
        {"fragment of an unknown track", withPatch(good, tfhd + 12, be32(99))},
        {"run with more samples than its box", withPatch(good, trun + 12, be32(0x7FFFFFFF))},
        {"run data inside the movie header", withPatch(good, tfhd + 16, QByteArray(8, 0))},
        {"first fragment's data beyond the end", withPatch(good, tfhd + 16, QByteArray::fromHex("00000000ff000000"))},
        {"fragmented movie without fragments", test::readFile(path("empty.mov"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("bad.mov");
        test::writeFile(file, c.bytes);
        test::LogCapture log;
        const auto result = consolidate(file);
        EXPECT_EQ(result.outcome, Outcome::Failed);
        // The caller gets the reason in the result, besides the log line.
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_EQ(test::readFile(file), c.bytes);
        const QStringList warnings = log.messages(QtWarningMsg, "recording");
        ASSERT_EQ(warnings.size(), 1);
        // The warning names the file without its directory, and the reason follows the colon.
        EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Samling af film fejlede for bad.mov: "))) << qPrintable(warnings[0]);
    }
}

TEST_F(MovieConsolidatorTest, FileThatCannotBeEditedIsLeftAlone)
{
    const QString file = make("busy.mov", fourFragments());
    const QByteArray original = test::readFile(file);
    {
        // Another finishing step holds the file.
        MovieFile other;
        // While `other` has the file open for writing, a second open for writing has to fail, even
        // within one process. The inner block ends that hold.
        QString error;
        ASSERT_TRUE(other.open(file, MovieFile::Mode::ReadWrite, error));
        const auto result = consolidate(file);
        EXPECT_EQ(result.outcome, Outcome::Failed);
        EXPECT_EQ(test::readFile(file), original);
    }
    EXPECT_EQ(consolidate(path("missing.mov")).outcome, Outcome::Failed);
    EXPECT_EQ(consolidate(dir_.path()).outcome, Outcome::Failed);
    const QString fifo = path("fifo.mov");
    // A named pipe has no length and can't be sought. If consolidate() waited for the pipe's other
    // end, this test would hang instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(consolidate(fifo).outcome, Outcome::Failed);
}

// Adds `delay` to the decode time ('tfdt') of every fragment of `trackId`.
QByteArray delayTrack(QByteArray movie, std::uint32_t trackId, std::uint64_t delay)
{
    // Reads a big-endian number from the current bytes of `movie`. The cast to an unsigned byte
    // matters: a negative char would otherwise set all the higher bits.
    auto be = [&movie](std::int64_t at, int width) {
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i)
            v = (v << 8) | std::uint8_t(movie[int(at + i)]);
        return v;
    };
    for (const auto& moof : test::topLevelBoxes(movie)) {
        if (moof.type != "moof")
            continue;
        // Starts behind the 8-byte header of the 'moof'. Children of other types, such as 'mfhd',
        // are stepped over by their size.
        for (std::int64_t traf = moof.offset + 8; traf < moof.offset + moof.size; traf += std::int64_t(be(traf, 4))) {
            if (movie.mid(int(traf + 4), 4) != "traf")
                continue;
            std::uint32_t id = 0;
            for (std::int64_t box = traf + 8; box < traf + std::int64_t(be(traf, 4)); box += std::int64_t(be(box, 4))) {
                const QByteArray type = movie.mid(int(box + 4), 4);
                // 'tfhd' comes before 'tfdt' in a 'traf', so the track is known by the time its
                // decode time turns up.
                if (type == "tfhd")
                    id = std::uint32_t(be(box + 12, 4));
                if (type == "tfdt" && id == trackId) {
                    // Version 1 stores the time in 8 bytes, version 0 in 4.
                    const int width = movie[int(box + 8)] == 1 ? 8 : 4;
                    const std::uint64_t time = be(box + 12, width) + delay;
                    // Writes the highest byte first: 12800 is 0x3200, so four bytes become 00 00
                    // 32 00.
                    for (int i = 0; i < width; ++i)
                        movie[int(box + 12 + i)] = char(time >> (8 * (width - 1 - i)));
                }
            }
        }
    }
    return movie;
}

// A track whose first fragment starts after the movie's start keeps its place with an
// empty edit, as readers of the fragments placed it.
TEST_F(MovieConsolidatorTest, TrackThatStartsLateGetsAnEmptyEdit)
{
    if (!haveProbeTools())
        GTEST_SKIP() << "ffprobe or ffmpeg missing";
    const QString file = make("late.mov", spec(MovieSpec::Codec::ProRes, true, "+frag_custom+empty_moov"));
    test::writeFile(file, delayTrack(test::readFile(file), 1, 12800)); // video: 1 s late
    const auto before = test::probePackets(file);
    ASSERT_TRUE(before && !before->empty());
    // Makes sure that the delay reached the reader before consolidation is judged by it.
    ASSERT_EQ(before->front().dts, QStringLiteral("12800"));

    ASSERT_EQ(consolidate(file).outcome, Outcome::Consolidated);
    EXPECT_EQ(test::probePackets(file), before);
    EXPECT_EQ(test::decodeErrors(file).value_or(QStringLiteral("?")).toStdString(), "");

    MovieFile f;
    QString error;
    ASSERT_TRUE(f.open(file, MovieFile::Mode::ReadOnly, error));
    const auto movie = Movie::load(f, error);
    ASSERT_TRUE(movie);
    const Box* elst = movie->header().children[movie->tracks()[0].index].descendant({fourCC("edts"), fourCC("elst")});
    ASSERT_TRUE(elst);
    const auto edits = readEditList(*elst);
    // Two entries: the wait first, then the media from its own beginning.
    ASSERT_TRUE(edits && edits->size() == 2);
    EXPECT_EQ((*edits)[0].segmentDuration, 1000u); // 1 s in the movie timescale
    // A media time of -1 marks an empty edit, which shows nothing for its duration.
    EXPECT_EQ((*edits)[0].mediaTime, -1);
    EXPECT_EQ((*edits)[1].mediaTime, 0);
    EXPECT_EQ(movie->duration(), 3000u); // 1 s late + 2 s of pictures
}

// Fragments beyond 4 GiB (64-bit box sizes and chunk offsets), on a sparse file.
TEST_F(MovieConsolidatorTest, FragmentsBeyondFourGigabytes)
{
    if (!haveProbeTools())
        GTEST_SKIP() << "ffprobe or ffmpeg missing";
    // Offsets counted from each 'moof' stay right when the fragments are moved as a block.
    MovieSpec s = spec(MovieSpec::Codec::ProRes, true, "+frag_custom+empty_moov+default_base_moof");
    s.finish = false; // no 'mfra': its absolute offsets would not survive the move below
    s.seconds = 3;
    const QByteArray small = test::readFile(make("small.mov", s));
    const auto boxes = test::topLevelBoxes(small);
    // At least ftyp, moov and one moof with its mdat.
    ASSERT_GE(boxes.size(), 4u);
    ASSERT_EQ(boxes[1].type, "moov");
    const std::int64_t headEnd = boxes[1].offset + boxes[1].size;

    // ftyp, moov, a 'free' box with a 64-bit size spanning a 4.3 GB hole, then the
    // fragments, whose offsets count from their own 'moof'.
    const std::int64_t hole = 4'300'000'000;
    const QString file = path("large.mov");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(small.left(int(headEnd)));
        // A 32-bit size of 1 says that a 64-bit size follows the type, which makes the header 16
        // bytes long. The size is 4,300,000,016, just past 2^32: the high word is 1 and the low
        // word 5,032,720.
        QByteArray freeHeader = be32(1) + QByteArray("free") + be32(std::uint32_t((hole + 16) >> 32))
            + be32(std::uint32_t(hole + 16));
        out.write(freeHeader);
        // Seeking past the end and writing there leaves the gap unallocated. The target is exactly
        // the end of the 'free' box, where the next box has to start.
        ASSERT_TRUE(out.seek(headEnd + 16 + hole));
        out.write(small.mid(int(headEnd)));
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    // `st_blocks` counts units of 512 bytes. More than 100 MB in use means that the hole was
    // really filled, so the file is deleted at once.
    if (std::int64_t(info.st_blocks) * 512 > 100'000'000) {
        QFile::remove(file);
        GTEST_SKIP() << "the file system does not keep sparse files";
    }

    const auto before = test::probePackets(file);
    ASSERT_TRUE(before && !before->empty());
    // Proves that even the first packet lies where 32 bits can't reach.
    ASSERT_GT(before->front().position, std::int64_t(1) << 32);
    const auto result = consolidate(file);
    ASSERT_EQ(result.outcome, Outcome::Consolidated) << qPrintable(result.error);
    EXPECT_EQ(test::probePackets(file), before);

    MovieFile f;
    QString error;
    ASSERT_TRUE(f.open(file, MovieFile::Mode::ReadOnly, error));
    const auto movie = Movie::load(f, error);
    ASSERT_TRUE(movie);
    // 'stco' holds 32-bit chunk offsets and 'co64' 64-bit ones. Each track needs the wide table
    // and must not keep the narrow one beside it.
    for (const auto& track : movie->tracks()) {
        const Box* stbl = movie->header().children[track.index].descendant({fourCC("mdia"), fourCC("minf"), fourCC("stbl")});
        EXPECT_TRUE(stbl->child(fourCC("co64")));
        EXPECT_FALSE(stbl->child(fourCC("stco")));
    }
}

} // namespace
} // namespace kb::QuickTime
