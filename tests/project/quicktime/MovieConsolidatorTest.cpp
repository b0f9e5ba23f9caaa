#include "project/quicktime/MovieConsolidator.h"

#include "LogCapture.h"
#include "MovieFixture.h"
#include "MovieTestSupport.h"
#include "project/quicktime/Movie.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kb::QuickTime {
namespace {

using test::MovieSpec;
using Outcome = ConsolidationResult::Outcome;

class MovieConsolidatorTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    QString make(const char* name, const MovieSpec& spec)
    {
        const QString file = path(name);
        QString error;
        EXPECT_TRUE(test::writeMovie(file, spec, &error)) << qPrintable(error);
        return file;
    }

    static bool loadsAsPlainMovie(const QString& file)
    {
        MovieFile f;
        QString error;
        if (!f.open(file, MovieFile::Mode::ReadOnly, error))
            return false;
        const auto movie = Movie::load(f, error);
        return movie && !movie->isFragmented();
    }

    QTemporaryDir dir_;
};

MovieSpec spec(MovieSpec::Codec codec, bool audio, const char* movflags)
{
    MovieSpec s;
    s.codec = codec;
    s.audio = audio;
    s.movflags = movflags;
    return s;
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
    Case ntsc{"h264-pcm-2997", spec(C::H264, true, "+frag_custom+empty_moov")};
    ntsc.spec.fpsNum = 30000;
    ntsc.spec.fpsDen = 1001;
    cases.push_back(ntsc);
    Case oddBlocks{"prores-pcm-odd-blocks", spec(C::ProRes, true, "+frag_custom+empty_moov")};
    oddBlocks.spec.audioFramesPerPacket = 700;
    cases.push_back(oddBlocks);
    Case crashed{"prores-pcm-no-trailer", spec(C::ProRes, true, "+frag_custom+empty_moov")};
    crashed.spec.finish = false;
    cases.push_back(crashed);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = make(c.name, c.spec);
        const QByteArray original = test::readFile(file);
        const auto before = test::probePackets(file);
        ASSERT_TRUE(before && !before->empty());
        const auto errorsBefore = test::decodeErrors(file);
        ASSERT_TRUE(errorsBefore);

        const auto result = consolidate(file);
        ASSERT_EQ(result.outcome, Outcome::Consolidated) << qPrintable(result.error);
        EXPECT_EQ(result.droppedFragments, 0);

        EXPECT_TRUE(loadsAsPlainMovie(file));
        const QByteArray plain = test::readFile(file);
        EXPECT_TRUE(test::onlyBoxHeadersChanged(original, plain));
        for (const auto& box : test::topLevelBoxes(plain))
            EXPECT_TRUE(box.type != "moof" && box.type != "mfra") << box.type.constData();
        EXPECT_EQ(test::probePackets(file), before);
        EXPECT_EQ(test::decodeErrors(file).value_or(QStringLiteral("?")).toStdString(), "");
        EXPECT_EQ(errorsBefore->toStdString(), "");

        // A second run finds a plain movie and writes nothing.
        EXPECT_EQ(consolidate(file).outcome, Outcome::AlreadyPlain);
        EXPECT_EQ(test::readFile(file), plain);
    }
}

TEST_F(MovieConsolidatorTest, PlainMovieIsLeftAsItIs)
{
    const QString file = make("plain.mov", spec(MovieSpec::Codec::ProRes, true, ""));
    const QByteArray original = test::readFile(file);
    const auto result = consolidate(file);
    EXPECT_EQ(result.outcome, Outcome::AlreadyPlain);
    EXPECT_EQ(result.bytesWritten, 0u);
    EXPECT_EQ(test::readFile(file), original);
}

} // namespace
} // namespace kb::QuickTime
