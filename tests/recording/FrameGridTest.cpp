/*
 * Feeds pictures at chosen times to a FrameGrid and compares what reaches a fake sink. The grid
 * rounds each time to a slot, then appends, refills, counts or ignores; the sink's log shows the
 * slots written, while the returned outcome carries the dropped and duplicated counts. The table
 * covers placing and refilling, and the single tests cover stop reasons, exceptions, priming and
 * NTSC rates. The sink must be started first, since the grid places nothing in one that is not
 * writing.
 */
#include "recording/FrameGrid.h"

#include "FakeMovieSink.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

#include <numeric>

namespace kb {
namespace {

using test::FakeMovieSink;
using Stop = FrameGrid::Outcome::Stop;

// One picture handed to the grid: its time in slots of 1/25 s (fractions allowed), and
// how the sink answers.
struct Step {
    double slot;
    bool ready = true;
    bool refuse = false;
};

struct GridCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::int64_t> expectedSlots;
    int expectedDropped;
    int expectedDuplicated;
    std::optional<std::int64_t> expectedSessionSlot;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const GridCase& c, std::ostream* out)
{
    *out << c.name;
}


std::vector<Step> run(int from, int to)
{
    std::vector<Step> steps;
    for (int i = from; i <= to; ++i)
        steps.push_back({double(i)});
    return steps;
}

std::vector<std::int64_t> range(std::int64_t from, std::int64_t to)
{
    // Both ends are included. A `to` more than one below `from` would turn into a huge unsigned
    // size.
    std::vector<std::int64_t> result(static_cast<std::size_t>(to - from + 1));
    std::iota(result.begin(), result.end(), from);
    return result;
}

// Parts are appended in argument order without sorting, so the caller lists them in the order the
// sink should see them.
template <class... Parts>
std::vector<std::int64_t> join(Parts... parts)
{
    std::vector<std::int64_t> all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
}

template <class... Parts>
std::vector<Step> steps(Parts... parts)
{
    std::vector<Step> all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
}

class FrameGridTable : public ::testing::TestWithParam<GridCase> {};

TEST_P(FrameGridTable, PlacesCountsAndRefills)
{
    const GridCase& c = GetParam();
    auto log = std::make_shared<FakeMovieSink::Log>();
    auto controls = std::make_shared<FakeMovieSink::Controls>();
    FakeMovieSink sink(log, controls);
    ASSERT_FALSE(sink.start(MovieSinkSettings{}));
    FrameGrid grid(25.0);

    int dropped = 0;
    int duplicated = 0;
    for (const Step& step : c.steps) {
        // The controls keep their values between steps, so both are set every time. Not ready
        // means the sink reports itself busy; refusing means it looks ready but the append returns
        // false.
        controls->readyForVideo = step.ready;
        controls->refuseAppends = step.refuse;
        const auto outcome = grid.place(sink, test::solidBuffer(16, 16, 0xFF202020), step.slot / 25.0);
        EXPECT_FALSE(outcome.exception);
        dropped += outcome.dropped;
        duplicated += outcome.duplicated;
    }
    EXPECT_EQ(log->videoSlots(), c.expectedSlots);
    EXPECT_EQ(dropped, c.expectedDropped);
    EXPECT_EQ(duplicated, c.expectedDuplicated);
    EXPECT_EQ(log->sessionSlot, c.expectedSessionSlot);
}

// Slots last 1/25 s. After a streak of a full second, a hole of up to 125 slots (five seconds) is
// refilled whole: slot 29 to 155 leaves 30 to 154. With a shorter streak only two copies are made
// and the rest count as dropped: 9 to 13 copies into 10 and 11 and drops 12. In the busy case slot
// 30 counts once as dropped, then 34 refills 30 and 31 and drops 32 and 33, three in all. In the
// refused case slot 30 is counted as dropped and still refilled later.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameGridTable,
    ::testing::Values(
        GridCase{"PicturesBeforeTheZeroAreIgnored", steps(std::vector<Step>{{-0.5}, {-3}}, run(0, 2)), range(0, 2), 0, 0, 0},
        GridCase{"ASecondPictureInATakenSlotIsIgnored", {{0}, {0.4}, {1}, {0.9}, {2}}, range(0, 2), 0, 0, 0},
        // A steady source whose picture came 0.4 slots before the zero starts the movie
        // in slot 0: nothing is missing.
        GridCase{"APictureJustBeforeTheZeroTakesTheFirstSlot", {{-1.4}, {-0.4}, {0.6}, {1.6}}, range(0, 2), 0, 0, 0},
        GridCase{"ALateFirstPictureCountsTheSlotsBeforeIt", {{10}, {11}}, range(10, 11), 10, 0, 10},
        GridCase{"AFirstPictureAfterFiveSecondsCountsNothing", {{200}, {201}}, range(200, 201), 0, 0, 200},
        GridCase{"AShortHoleAfterACleanSecondIsRefilled", steps(run(0, 29), run(33, 33)), range(0, 33), 0, 3, 0},
        GridCase{"AShortHoleWithinTheFirstSecondGetsTwoCopies", steps(run(0, 9), run(13, 13)),
                 join(range(0, 11), range(13, 13)), 1, 2, 0},
        GridCase{"AFiveSecondHoleIsRefilledWhole", steps(run(0, 29), run(155, 155)), range(0, 155), 0, 125, 0},
        GridCase{"ALongerHoleIsNeitherRefilledNorCounted", steps(run(0, 29), run(156, 157)),
                 join(range(0, 29), range(156, 157)), 0, 0, 0},
        // A busy encoder drops the picture and resets the streak: the next hole gets two copies.
        GridCase{"ABusyEncoderDropsAndResetsTheStreak", steps(run(0, 29), std::vector<Step>{{30, false}}, run(34, 34)),
                 join(range(0, 31), range(34, 34)), 3, 2, 0},
        // A refused picture is dropped but keeps the streak: the next hole is refilled whole.
        GridCase{"ARefusedPictureKeepsTheStreak", steps(run(0, 29), std::vector<Step>{{30, true, true}}, run(33, 33)),
                 range(0, 33), 1, 3, 0},
        // 2.5 slots round up to 3 (not to the even 2), which leaves slot 2 to refill.
        GridCase{"RoundingIsToTheNearestSlotHalvesAwayFromZero", {{0.49}, {1}, {2.5}, {3.49}}, range(0, 3), 0, 1, 0}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(FrameGridTest, OutcomesOfIgnoredPicturesAndExceptions)
{
    auto log = std::make_shared<FakeMovieSink::Log>();
    auto controls = std::make_shared<FakeMovieSink::Controls>();
    FakeMovieSink sink(log, controls);
    FrameGrid grid(25.0);
    const auto picture = test::solidBuffer(8, 8, 0xFF000000);

    // Not started yet: nothing is done.
    EXPECT_EQ(grid.place(sink, picture, 0.0).stop, Stop::notWriting);
    ASSERT_FALSE(sink.start(MovieSinkSettings{}));
    EXPECT_EQ(grid.place(sink, picture, -0.1).stop, Stop::beforeZero);
    const auto first = grid.place(sink, picture, 0.4);
    EXPECT_EQ(first.stop, Stop::none);
    EXPECT_EQ(first.appendedAtSeconds, std::optional<double>(0.4));
    EXPECT_EQ(grid.sessionStartSeconds(), std::optional<double>(0.4));
    EXPECT_EQ(grid.place(sink, picture, 0.4).stop, Stop::slotTaken);

    controls->throwOnAppend = true;
    // 0.6 s is slot 15 and the last one written is 10. The exception comes back in the outcome
    // instead of leaving place(), and the copy that threw is not counted.
    const auto thrown = grid.place(sink, picture, 0.6); // a hole of 4: the refill throws first
    ASSERT_TRUE(thrown.exception);
    EXPECT_EQ(thrown.exception->text(), QStringLiteral("std::runtime_error: encoder exploded"));
    EXPECT_EQ(thrown.duplicated, 0);
}

TEST(FrameGridTest, PicturesBeforeTheZeroPrimeTheEncoderUntilTheMovieStarts)
{
    auto log = std::make_shared<FakeMovieSink::Log>();
    auto controls = std::make_shared<FakeMovieSink::Controls>();
    FakeMovieSink sink(log, controls);
    FrameGrid grid(25.0);
    const auto picture = test::solidBuffer(8, 8, 0xFF000000);
    grid.place(sink, picture, -0.5); // not writing yet: nothing to prime
    ASSERT_FALSE(sink.start(MovieSinkSettings{}));
    grid.place(sink, picture, -0.2);
    grid.place(sink, picture, -0.1); // slot -2.5: before the zero, so -3
    grid.place(sink, picture, -0.021); // slot -0.525 rounds to -1: before the movie
    grid.place(sink, picture, -0.01); // slot -0.25 rounds to 0: the movie's first slot
    grid.place(sink, picture, 0.0); // slot 0 is taken
    // This is slot -1 again, but the movie has begun, so it is not primed: the list below holds -1
    // only once.
    grid.place(sink, picture, -0.04);
    // Has to come before the lock below, because videoSlots() takes the same non-recursive mutex
    // and would deadlock.
    EXPECT_EQ(log->videoSlots(), std::vector<std::int64_t>{0});
    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->primed, (std::vector<std::int64_t>{-5, -3, -1}));
}

TEST(FrameGridTest, NtscRatesUseTheirFrameRational)
{
    auto log = std::make_shared<FakeMovieSink::Log>();
    auto controls = std::make_shared<FakeMovieSink::Controls>();
    FakeMovieSink sink(log, controls);
    ASSERT_FALSE(sink.start(MovieSinkSettings{}));
    FrameGrid grid(29.97);
    EXPECT_EQ(grid.rational(), (Timecode::FrameRational{1001, 30000}));
    const auto outcome = grid.place(sink, test::solidBuffer(8, 8, 0xFF000000), 10.0);
    EXPECT_EQ(log->videoSlots(), std::vector<std::int64_t>{300}); // round(10 × 29.97) = 300
    // The outcome reports the slot's own time, 10.01 s, not the 10.0 s that was passed in.
    EXPECT_DOUBLE_EQ(*outcome.appendedAtSeconds, 300.0 * 1001 / 30000);
}

} // namespace
} // namespace kb
