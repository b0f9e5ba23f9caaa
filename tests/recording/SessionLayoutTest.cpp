/*
 * Pins down the names, rates and time offsets of a recording session with literal inputs and
 * expected results. The tests share no state, and most call plain functions; the folder tests also
 * use a temporary directory, since finding a free name depends on what is on disk. Several
 * expected strings are paths or texts written into a session, so a changed rule shows up here as a
 * changed name.
 */
#include "recording/SessionLayout.h"

#include "project/Timecode.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace kb {
namespace {

namespace L = SessionLayout;

// Letters and digits of any script, underscores and hyphens stay; each other character becomes one
// hyphen, and hyphens at the ends are then trimmed. Runs are not collapsed: the colon and space in
// "Show: Ep" give two hyphens, and space, emoji, space give three, although the emoji takes two
// UTF-16 units. A letter with a combining accent is dropped as a whole, and a name with nothing
// left gets the fallback.
TEST(SessionLayoutTest, CleanNames)
{
    const struct {
        QString raw;
        QString clean;
    } cases[] = {
        {QStringLiteral("My Show: Ep 1/2"), QStringLiteral("My-Show--Ep-1-2")},
        {QStringLiteral("  Interview  "), QStringLiteral("Interview")},
        {QStringLiteral("---"), QStringLiteral("Unavngivet")},
        {QString(), QStringLiteral("Unavngivet")},
        {QStringLiteral("Æblegrød"), QStringLiteral("Æblegrød")},
        {QStringLiteral("Cafe\u0301"), QStringLiteral("Caf")},              // letter + combining accent
        {QStringLiteral("Caf\u00e9"), QStringLiteral("Caf\u00e9")},         // precomposed letter
        {QStringLiteral("Live \U0001F3A5 show"), QStringLiteral("Live---show")}, // emoji
        {QStringLiteral("../etc/passwd"), QStringLiteral("etc-passwd")},
        {QStringLiteral("snake_case-2"), QStringLiteral("snake_case-2")},
        {QStringLiteral("Tab\tand\nnewline"), QStringLiteral("Tab-and-newline")},
        {QStringLiteral("٣ أرقام"), QStringLiteral("٣-أرقام")},               // other scripts' digits and letters
    };
    for (const auto& c : cases)
        EXPECT_EQ(L::sanitize(c.raw), c.clean) << qPrintable(c.raw);
}

TEST(SessionLayoutTest, LongNamesAreCutToFitAFileName)
{
    const QString longName(400, QLatin1Char('x'));
    const QString cut = L::limitedName(L::sanitize(longName));
    // Equality rather than an upper bound: with one-byte characters the cut has to use the full
    // allowance.
    EXPECT_EQ(cut.toUtf8().size(), L::kMaxCleanNameBytes);
    // Multi-byte characters are never split.
    const QString danish = L::limitedName(QString(200, QChar(0x00F8)));
    // The letter takes two bytes in UTF-8, so with an odd limit the result would end one byte
    // short of it.
    EXPECT_LE(danish.toUtf8().size(), L::kMaxCleanNameBytes);
    // Half a character would decode to something else, so comparing with the same count of whole
    // letters shows a split.
    EXPECT_EQ(danish, QString(danish.size(), QChar(0x00F8)));
    // The folder part before the slash is left out, as 255 bytes is the usual limit for a single
    // path component. "Cam12_" and ".mov" add 10 bytes to the cut name, so the name limit must
    // leave room for them.
    EXPECT_LE(L::videoFileName(12, longName).section(QLatin1Char('/'), 1).toUtf8().size(), 255);
}

TEST(SessionLayoutTest, FolderNameAndCollisions)
{
    // The 59 seconds are dropped, not rounded up to 14:31. Recordings begun within the same minute
    // therefore share a base name and need the suffix tested below.
    const QDateTime when(QDate(2024, 5, 1), QTime(14, 30, 59));
    const QString base = L::folderBaseName(QStringLiteral("Show"), when);
    EXPECT_EQ(base, QStringLiteral("Show_2024-05-01T1430"));

    QTemporaryDir root;
    const std::filesystem::path rootPath = root.path().toStdString();
    // Only proposes a path and creates nothing: the mkdir that follows would fail if the folder
    // already existed. Suffixes start at 2, the bare name being the first.
    EXPECT_EQ(L::uniqueFolder(rootPath, base), rootPath / "Show_2024-05-01T1430");
    ASSERT_TRUE(QDir(root.path()).mkdir(base));
    EXPECT_EQ(L::uniqueFolder(rootPath, base), rootPath / "Show_2024-05-01T1430-2");
    ASSERT_TRUE(QDir(root.path()).mkdir(base + QStringLiteral("-2")));
    EXPECT_EQ(L::uniqueFolder(rootPath, base), rootPath / "Show_2024-05-01T1430-3");
    // A plain file takes the name as well.
    QFile file(root.filePath(base + QStringLiteral("-3")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(L::uniqueFolder(rootPath, base), rootPath / "Show_2024-05-01T1430-4");
}

// The search for a free name ends: after every allowed name was taken, or at once for a
// root that holds a NUL (the system would see the path cut short and find it taken on
// every try). The empty result is a path no folder can be made at.
TEST(SessionLayoutTest, FolderSearchIsBounded)
{
    int asked = 0;
    const auto allTaken = [&](const std::filesystem::path&) {
        ++asked;
        return true;
    };
    EXPECT_EQ(L::uniqueFolder("/recordings", QStringLiteral("Show"), allTaken), std::filesystem::path());
    // The bare name counts as a try, so the last suffix equals the limit: with a limit of 3 the
    // names would be Show, Show-2 and Show-3.
    EXPECT_EQ(asked, L::kMaxFolderTries);

    // Leaves only the very last allowed name free, which catches a search that stops one try
    // early.
    const auto lastFree = [](const std::filesystem::path& path) {
        return path.filename() != QStringLiteral("Show-%1").arg(L::kMaxFolderTries).toStdString();
    };
    EXPECT_EQ(L::uniqueFolder("/recordings", QStringLiteral("Show"), lastFree),
              std::filesystem::path("/recordings") / QStringLiteral("Show-%1").arg(L::kMaxFolderTries).toStdString());

    QTemporaryDir root;
    // The explicit length keeps the NUL; without it the string would end there and the root would
    // be an ordinary path.
    const std::filesystem::path cut = root.path().toStdString() + std::string("\0more", 5);
    EXPECT_EQ(L::uniqueFolder(cut, QStringLiteral("Show")), std::filesystem::path());
}

// The results are relative to the session folder and include the subfolder. Display names are
// cleaned on the way in, so callers pass them raw.
TEST(SessionLayoutTest, MediaFileNames)
{
    EXPECT_EQ(L::videoFileName(1, QStringLiteral("Host")), QStringLiteral("Video ISO/Cam1_Host.mov"));
    EXPECT_EQ(L::videoFileName(3, QStringLiteral("Cam: wide")), QStringLiteral("Video ISO/Cam3_Cam--wide.mov"));
    EXPECT_EQ(L::programFileName(), QStringLiteral("Program/Program.mov"));
    EXPECT_EQ(L::audioFileName(2, QStringLiteral("Guest 1")), QStringLiteral("Audio ISO/Audio_2_Guest-1.wav"));
}

TEST(SessionLayoutTest, CodecDescription)
{
    using Q = RecordingQuality;
    VideoEncodingSettings e;
    e.codec = VideoCodecOption::h264;
    e.quality.resolution = Q::ResolutionOption::hd1080;
    e.quality.frameRate = Q::FrameRateOption::fps50;
    // The fraction is cut off, so 20.9 shows as 20 and not 21.
    e.quality.manualBitrateMbps = 20.9;
    EXPECT_EQ(L::codecDescription(e), QStringLiteral("H.264, 1080p, 50 fps, 20 Mbit/s"));
    for (const auto& [mbps, shown] : {std::pair{1e300, "1000"}, std::pair{-5.0, "0"}, std::pair{1e15, "1000"}}) {
        e.quality.manualBitrateMbps = mbps; // held in range, never an undefined conversion
        EXPECT_EQ(L::codecDescription(e), QStringLiteral("H.264, 1080p, 50 fps, %1 Mbit/s").arg(QLatin1String(shown)));
    }
    e.codec = VideoCodecOption::proRes422LT; // no bit rate for ProRes
    EXPECT_EQ(L::codecDescription(e), QStringLiteral("ProRes 422 LT, 1080p, 50 fps"));
    e.codec = VideoCodecOption::hevc;
    // Fresh quality settings name no resolution, frame rate or bit rate, so only the codec is left
    // in the text.
    e.quality = {};
    EXPECT_EQ(L::codecDescription(e), QStringLiteral("HEVC (H.265)"));
    e.quality.resolution = Q::ResolutionOption::uhd2160;
    EXPECT_EQ(L::codecDescription(e), QStringLiteral("HEVC (H.265), 2160p (4K UHD)"));
}

// A fixed choice wins over the source's rate, even when they differ. Automatic takes the source's
// rate unchanged, and falls back to 25 when it is missing, zero or not a number.
TEST(SessionLayoutTest, GridRateChoice)
{
    using F = RecordingQuality::FrameRateOption;
    const auto quality = [](F rate) {
        RecordingQuality q;
        q.frameRate = rate;
        return q;
    };
    const struct {
        F option;
        std::optional<double> source;
        double expected;
    } cases[] = {
        {F::fps30, 25.0, 30}, {F::fps25, 50.0, 25}, {F::fps50, std::nullopt, 50}, {F::fps60, 29.97, 60},
        {F::automatic, 29.97, 29.97}, {F::automatic, std::nullopt, 25}, {F::automatic, 0.0, 25},
        {F::automatic, std::nan(""), 25},
    };
    for (const auto& c : cases)
        EXPECT_EQ(L::gridFPS(quality(c.option), c.source), c.expected);
}

TEST(SessionLayoutTest, MeasuredRatesGoToTheNearestStandardRate)
{
    const double ntscFilm = 24000.0 / 1001, ntsc = 30000.0 / 1001, ntscDouble = 60000.0 / 1001;
    const struct {
        std::optional<double> measured;
        std::optional<double> expected;
    } cases[] = {
        {25.0, 25},          {26.0, 25},         {24.6, 25},      {23.99, 24},      {23.98, ntscFilm}, {12.0, ntscFilm},
        {27.6, ntsc},        {29.9, ntsc},       {30.2, 30},      {45.0, 50},       {59.93, ntscDouble},
        {68.7, 60},          {573.0, 60},        {24.4880, 24},   {std::nullopt, std::nullopt},
        {0.0, std::nullopt}, {-25.0, std::nullopt}, {std::nan(""), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.measured.value_or(-1));
        EXPECT_EQ(L::nearestStandardFPS(c.measured), c.expected);
    }
    // The 1001 rates keep their exact grid.
    EXPECT_EQ(Timecode::rational(*L::nearestStandardFPS(29.9)), (Timecode::FrameRational{1001, 30000}));
}

TEST(SessionLayoutTest, SyncSlotsToneLengthsAndOffsets)
{
    const double zero = 500.0;
    // The slot lies ahead of the request: 2.01 s is position 50.25 on the 25 fps grid, but slot 58
    // is chosen, at 58 / 25 = 2.32 s, 0.31 s later.
    auto slot = L::syncSlot(zero + 2.01, zero, 25);
    EXPECT_EQ(slot.slot, 58);
    EXPECT_NEAR(slot.offsetSeconds, 2.32, 1e-12);
    // Too long before the zero for the lead to reach it, so the slot is held at 0 and never goes
    // negative.
    slot = L::syncSlot(zero - 0.8, zero, 25);
    EXPECT_EQ(slot.slot, 0);
    EXPECT_EQ(slot.offsetSeconds, 0);
    // Asked for before the zero, yet the lead carries it past: slot 3 is at 0.12 s, 0.32 s after
    // the request.
    slot = L::syncSlot(zero - 0.2, zero, 25);
    EXPECT_EQ(slot.slot, 3);
    EXPECT_NEAR(slot.offsetSeconds, 0.12, 1e-12);

    // The tone lasts exactly one frame: 48000 / 25 = 1920 samples.
    EXPECT_EQ(L::toneLength(48000, 25), 1920);
    EXPECT_EQ(L::toneLength(44100, 30), 1470);

    // Events from before the zero are placed at the start of the recording.
    EXPECT_EQ(L::eventOffset(zero - 0.5, zero), 0);
    EXPECT_EQ(L::eventOffset(zero, zero), 0);
    EXPECT_DOUBLE_EQ(L::eventOffset(zero + 1.25, zero), 1.25);
}

TEST(SessionLayoutTest, AudioClockDrift)
{
    // 1,440,000 samples at 48 kHz last 30 s, while the two times are 30.0005 s apart; the drift is
    // the difference, 0.5 ms, positive when more time passed than the samples fill.
    const auto drift = L::audioClockDrift(0.010, 30.0105, 1'440'000, 48000);
    ASSERT_TRUE(drift);
    EXPECT_NEAR(*drift * 1000.0, 0.5, 1e-6);
    // Without a first time or without samples there is nothing to compare, so the result is none
    // rather than zero drift.
    EXPECT_FALSE(L::audioClockDrift(std::nullopt, 1.0, 10, 48000));
    EXPECT_FALSE(L::audioClockDrift(0.0, 1.0, 0, 48000));
}

} // namespace
} // namespace kb
