// Damaged movies, made by flipping, overwriting and cutting bytes of a valid
// fragmented movie at random (fixed seeds, so a failure repeats): the editor must never
// crash, and each call either succeeds with the media bytes intact or leaves the file
// exactly as it was.
#include "project/quicktime/MovieConsolidator.h"
#include "project/quicktime/MovieTimecodeTrack.h"

#include "LogCapture.h"
#include "MovieFixture.h"
#include "MovieTestSupport.h"
#include "project/quicktime/Movie.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace kb::QuickTime {
namespace {

// Where damage matters: every top-level box header, and the whole of each header,
// fragment and index box (not the media data, which the editor never reads).
std::vector<std::pair<int, int>> structureRanges(const QByteArray& movie)
{
    std::vector<std::pair<int, int>> ranges;
    for (const auto& box : test::topLevelBoxes(movie)) {
        const bool wholeBox = box.type == "moov" || box.type == "moof" || box.type == "mfra";
        ranges.emplace_back(int(box.offset), int(wholeBox ? box.size : std::min<std::int64_t>(box.size, 16)));
    }
    return ranges;
}

QByteArray damage(QByteArray movie, const std::vector<std::pair<int, int>>& ranges, std::mt19937& random)
{
    auto pick = [&random](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    auto structureOffset = [&]() {
        const auto& [start, length] = ranges[std::size_t(pick(int(ranges.size())))];
        return start + pick(length);
    };
    switch (pick(4)) {
    case 0: // a few flipped bits
        for (int i = 0, n = 1 + pick(4); i < n; ++i)
            movie[structureOffset()] = char(movie[structureOffset()] ^ (1 << pick(8)));
        break;
    case 1: { // a 32-bit field set to a value that tends to break sizes and counts
        const std::uint32_t values[] = {0, 1, 7, 8, 16, 0x7FFFFFFF, 0xFFFFFFFF, std::uint32_t(movie.size()),
                                        std::uint32_t(movie.size() - 8)};
        const int at = std::min(structureOffset() & ~3, int(movie.size()) - 4);
        const std::uint32_t v = values[pick(std::size(values))];
        for (int i = 0; i < 4; ++i)
            movie[at + i] = char(v >> (24 - 8 * i));
        break;
    }
    case 2: // random bytes
        for (int i = 0, n = 1 + pick(8); i < n; ++i)
            movie[structureOffset()] = char(pick(256));
        break;
    default: // cut off anywhere
        movie.truncate(pick(int(movie.size())));
        break;
    }
    return movie;
}

TEST(CorruptionTest, DamagedMoviesAreFinishedOrLeftAlone)
{
    QTemporaryDir dir;
    test::MovieSpec spec;
    spec.audio = true;
    spec.seconds = 1;
    spec.fragmentSeconds = 0.25;
    const QString sourcePath = dir.filePath(QStringLiteral("source.mov"));
    ASSERT_TRUE(test::writeMovie(sourcePath, spec));
    const QByteArray source = test::readFile(sourcePath);
    const auto ranges = structureRanges(source);
    const QString file = dir.filePath(QStringLiteral("damaged.mov"));
    test::LogCapture quiet; // keeps hundreds of expected failure lines out of the output

    // KESTRELBLOOM_CORRUPTION_SEEDS runs more cases, for a longer hunt.
    const std::uint32_t seeds = std::max(300, qEnvironmentVariableIntValue("KESTRELBLOOM_CORRUPTION_SEEDS"));
    int finished = 0;
    int refused = 0;
    for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        const QByteArray damaged = damage(source, ranges, random);
        test::writeFile(file, damaged);

        const auto result = consolidate(file);
        const QByteArray after = test::readFile(file);
        if (result.outcome == ConsolidationResult::Outcome::Failed) {
            ++refused;
            ASSERT_EQ(after, damaged) << qPrintable(result.error);
        } else {
            ++finished;
            ASSERT_TRUE(test::onlyBoxHeadersChanged(damaged, after));
            MovieFile f;
            QString error;
            ASSERT_TRUE(f.open(file, MovieFile::Mode::ReadOnly, error));
            const auto movie = Movie::load(f, error);
            ASSERT_TRUE(movie) << qPrintable(error);
            ASSERT_FALSE(movie->isFragmented());
        }

        // Stamping the (finished or refused) file: stamped with media intact, or untouched.
        const QByteArray beforeStamp = test::readFile(file);
        const bool stamped = addTimecodeTrack(file, 25.0, 900000);
        const QByteArray afterStamp = test::readFile(file);
        if (stamped)
            ASSERT_TRUE(test::onlyBoxHeadersChanged(beforeStamp, afterStamp));
        else
            ASSERT_EQ(afterStamp, beforeStamp);
    }
    // Both paths were taken: damage that the editor can live with and damage it refuses.
    EXPECT_GT(finished, 10);
    EXPECT_GT(refused, 10);
}

} // namespace
} // namespace kb::QuickTime
