#include "capture/audio/PeakTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace kb {
namespace {

std::unique_ptr<PeakTimeline> filled(const std::vector<float>& peaks, const std::vector<float>& rms)
{
    auto t = std::make_unique<PeakTimeline>();
    t->reset();
    for (std::size_t i = 0; i < peaks.size(); ++i)
        t->append(peaks[i], rms[i]);
    return t;
}

TEST(PeakTimelineTest, DownsamplingTable)
{
    // Entry k holds k / 10 as peak and (9 - k) / 10 as RMS.
    std::vector<float> peaks, rms;
    for (int k = 0; k < 10; ++k) {
        peaks.push_back(float(k) / 10);
        rms.push_back(float(9 - k) / 10);
    }
    const auto t = filled(peaks, rms);
    struct Case {
        std::int64_t points;
        double fraction;
        std::vector<float> peaks;
        std::vector<float> rms;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        // step 2.5: buckets 0–2, 2–5, 5–7, 7–9; the maxima are taken independently
        {4, 0.0, {0.2f, 0.5f, 0.7f, 0.9f}, {0.9f, 0.7f, 0.4f, 0.2f}},
        {20, 0.5, {0.5f, 0.6f, 0.7f, 0.8f, 0.9f}, {0.4f, 0.3f, 0.2f, 0.1f, 0.0f}}, // raw tail
        {3, 1.0, {0.9f}, {0.0f}},          // a fraction of 1 starts at the last entry
        {1, -0.5, {0.9f}, {0.9f}},         // below 0 starts at the first
        {10, nan, peaks, rms},             // not a number: from the first, raw
        {0, 0.0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " points from " << c.fraction);
        const auto d = t->downsampled(c.points, c.fraction);
        EXPECT_EQ(d.peaks, c.peaks);
        EXPECT_EQ(d.rms, c.rms);
    }
    EXPECT_TRUE(PeakTimeline().downsampled(4, 0).peaks.empty());
}

TEST(PeakTimelineTest, NeighbouringBucketsShareTheirBoundaryEntry)
{
    std::vector<float> peaks(10, 0.0f), rms(10, 0.0f);
    peaks[2] = 1.0f; // the boundary of buckets 0 (0–2) and 1 (2–5)
    const auto d = filled(peaks, rms)->downsampled(4, 0);
    EXPECT_EQ(d.peaks, (std::vector<float>{1.0f, 1.0f, 0.0f, 0.0f}));
}

TEST(PeakTimelineTest, StopsAtOneMillionAndResetEmpties)
{
    PeakTimeline t;
    t.reset();
    for (int i = 0; i < 1'000'005; ++i)
        t.append(0.5f, 0.25f);
    EXPECT_EQ(t.count(), 1'000'000);
    t.reset();
    EXPECT_EQ(t.count(), 0);
    t.append(0.1f, 0.1f);
    EXPECT_EQ(t.count(), 1);
}

// A timeline that joins a recording late keeps the recording's time scale: missed
// buffers read as silence; one that was never given room takes no entries.
TEST(PeakTimelineTest, EntriesByBufferIndexPadMissedBuffersWithSilence)
{
    PeakTimeline unprepared;
    unprepared.appendAt(0, 0.5f, 0.5f);
    EXPECT_EQ(unprepared.count(), 0); // the audio thread never allocates

    PeakTimeline t;
    t.appendAt(0, 0.9f, 0.8f); // before any room: dropped
    t.prepare();
    t.appendAt(3, 0.5f, 0.25f);
    t.appendAt(4, 0.6f, 0.3f);
    t.appendAt(2, 0.7f, 0.35f); // behind the count: simply appended
    t.prepare();                // keeps what is there
    auto d = t.downsampled(10, 0);
    EXPECT_EQ(d.peaks, (std::vector<float>{0, 0, 0, 0.5f, 0.6f, 0.7f}));
    EXPECT_EQ(d.rms, (std::vector<float>{0, 0, 0, 0.25f, 0.3f, 0.35f}));

    t.appendAt(2'000'000, 1.0f, 1.0f); // padding stops at the limit
    EXPECT_EQ(t.count(), 1'000'000);
}

} // namespace
} // namespace kb
