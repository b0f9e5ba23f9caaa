// The first-run assistant's pure parts: the "--qc-onboarding" step and its number reader,
// moving between steps, the camera and storage estimates at their edges, and the guide
// address per language.

#include "recording/VideoEncodingSettings.h"
#include "ui/onboarding/OnboardingStep.h"
#include "ui/onboarding/OnboardingText.h"
#include "ui/settings/ContactLinks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kb {
namespace {

using Resolution = RecordingQuality::ResolutionOption;
using FrameRate = RecordingQuality::FrameRateOption;

// Checks the assistant's step arithmetic, estimate texts and guide address as plain functions,
// with no dialog, state or event loop. Texts are compared as whole sentences, so a change of
// wording or number format fails here even when the estimate is right. onboardingFormat() sets the
// resolution and the frame rate only. The other quality fields keep their defaults, and the
// expected storage figures depend on those.
RecordingQuality onboardingFormat(Resolution resolution, FrameRate rate)
{
    RecordingQuality quality;
    quality.resolution = resolution;
    quality.frameRate = rate;
    return quality;
}

TEST(OnboardingStepTest, OnlyTheFirstOptionWithAnIndexInRangeChoosesTheStep)
{
    struct Case {
        QStringList arguments;
        std::optional<OnboardingStep> step;
    };
    const QString option = QStringLiteral("--qc-onboarding");
    // An optional sign and plain ASCII digits are accepted, leading zeros included: "+3" is 3 and
    // "001" is 1. Spaces, decimals, other digits and numbers beyond 64 bits give no step. The
    // first option alone decides: "x" followed by a valid second option still gives none, and 4
    // wins over a later 2.
    const std::vector<Case> cases{
        {{QStringLiteral("kb"), option, QStringLiteral("3")}, OnboardingStep::nle},
        {{QStringLiteral("kb"), option, QStringLiteral("5")}, OnboardingStep::done},
        {{QStringLiteral("kb"), option, QStringLiteral("+3")}, OnboardingStep::nle},
        {{QStringLiteral("kb"), option, QStringLiteral("0")}, OnboardingStep::welcome},
        {{QStringLiteral("kb"), option, QStringLiteral("-0")}, OnboardingStep::welcome},
        {{QStringLiteral("kb"), option, QStringLiteral("001")}, OnboardingStep::format},
        {{QStringLiteral("kb"), option, QStringLiteral("6")}, std::nullopt},
        {{QStringLiteral("kb"), option, QStringLiteral("-1")}, std::nullopt},
        {{QStringLiteral("kb"), option, QStringLiteral("x")}, std::nullopt},
        {{QStringLiteral("kb"), option, QString()}, std::nullopt},
        {{QStringLiteral("kb"), option, QStringLiteral("+")}, std::nullopt},
        {{QStringLiteral("kb"), option, QStringLiteral(" 3")}, std::nullopt},
        {{QStringLiteral("kb"), option, QStringLiteral("3.0")}, std::nullopt},
        {{QStringLiteral("kb"), option, QStringLiteral("\u0663")}, std::nullopt}, // Arabic-Indic three
        {{QStringLiteral("kb"), option, QStringLiteral("99999999999999999999")}, std::nullopt},
        {{QStringLiteral("kb"), option}, std::nullopt},
        {{QStringLiteral("kb")}, std::nullopt},
        {{QStringLiteral("kb"), option, QStringLiteral("x"), option, QStringLiteral("2")}, std::nullopt},
        {{QStringLiteral("kb"), option, QStringLiteral("4"), option, QStringLiteral("2")}, OnboardingStep::markers},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnboardingSteps::requestedStep(c.arguments), c.step) << c.arguments.join(QLatin1Char('|')).toStdString();
}

TEST(OnboardingStepTest, WholeNumbersCoverTheSigned64BitRangeExactly)
{
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(OnboardingSteps::parseWholeNumber(QStringLiteral("9223372036854775807")), kMax);
    EXPECT_EQ(OnboardingSteps::parseWholeNumber(QStringLiteral("-9223372036854775808")), kMin);
    // One past each end must be refused, not wrapped or clamped. The smallest value has a
    // magnitude one larger than the largest, so a reader that collects the digits as a positive
    // number and negates at the end would lose it.
    EXPECT_EQ(OnboardingSteps::parseWholeNumber(QStringLiteral("9223372036854775808")), std::nullopt);
    EXPECT_EQ(OnboardingSteps::parseWholeNumber(QStringLiteral("-9223372036854775809")), std::nullopt);
    EXPECT_EQ(OnboardingSteps::parseWholeNumber(QStringLiteral("--1")), std::nullopt);
}

TEST(OnboardingStepTest, MovingStopsAtEitherEnd)
{
    // Leaving the range gives no step at all instead of stopping on the nearest one, so a caller
    // can tell that nothing moved.
    EXPECT_EQ(OnboardingSteps::moved(OnboardingStep::welcome, -1), std::nullopt);
    EXPECT_EQ(OnboardingSteps::moved(OnboardingStep::welcome, 1), OnboardingStep::format);
    EXPECT_EQ(OnboardingSteps::moved(OnboardingStep::done, 1), std::nullopt);
    // Larger moves are fine as long as they land inside: done is 5, and 5 - 5 = 0 is welcome.
    EXPECT_EQ(OnboardingSteps::moved(OnboardingStep::done, -5), OnboardingStep::welcome);
    EXPECT_EQ(OnboardingSteps::moved(OnboardingStep::storage, std::numeric_limits<std::int64_t>::min()), std::nullopt);
    // 2 plus the largest value does not fit into 64 bits. The addition must not be allowed to
    // overflow, which is undefined for signed numbers in C++.
    EXPECT_EQ(OnboardingSteps::moved(OnboardingStep::storage, std::numeric_limits<std::int64_t>::max()), std::nullopt);
}

TEST(OnboardingTextTest, EncoderEstimateCountsOneStreamAsTheProgram)
{
    struct Case {
        FrameRate rate;
        double fps1080;
        const char* text;
    };
    // 2160p has four times the pixels of 1080p, so 400 fps become 100. At 50 fps that is two
    // streams, one camera beside the program. At 60 fps it is 1.67, cut to the program alone.
    // 239.9 gives 59.975, just short of one 60 fps stream. Infinite, NaN or huge speeds show a
    // dash instead of a count.
    const std::vector<Case> cases{
        {FrameRate::fps50, 400, "At 2160p (4K UHD), 50 fps that equals about 1 camera(s) + the program mix on this computer."},
        {FrameRate::fps60, 400, "At 2160p (4K UHD), 60 fps that equals about 0 camera(s) + the program mix on this computer."},
        {FrameRate::fps60, 239.9,
         "At 2160p (4K UHD), 60 fps this computer cannot keep up with even the program mix \u2013 lower the settings."},
        {FrameRate::fps50, std::numeric_limits<double>::infinity(),
         "At 2160p (4K UHD), 50 fps that equals about \u2013 camera(s) + the program mix on this computer."},
        {FrameRate::fps50, std::nan(""),
         "At 2160p (4K UHD), 50 fps that equals about \u2013 camera(s) + the program mix on this computer."},
        {FrameRate::fps50, 1e300,
         "At 2160p (4K UHD), 50 fps that equals about \u2013 camera(s) + the program mix on this computer."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnboardingText::encoderCameraEstimate(onboardingFormat(Resolution::uhd2160, c.rate), c.fps1080),
                  QString::fromUtf8(c.text))
            << c.fps1080;
    // "Auto" counts as 1080p at 50 fps.
    EXPECT_EQ(OnboardingText::encoderCameraEstimate(onboardingFormat(Resolution::automatic, FrameRate::automatic), 150),
              QStringLiteral("At Auto (match source), Auto (match source) that equals about 2 camera(s) + the program "
                             "mix on this computer."));
    // Without a measurement there is no sentence at all, which differs from the sentence for a
    // computer that is too slow.
    EXPECT_EQ(OnboardingText::encoderCameraEstimate(onboardingFormat(Resolution::hd1080, FrameRate::fps50), std::nullopt),
              std::nullopt);
}

TEST(OnboardingTextTest, DiskEstimateNeedsHalfAgainTheStreamRate)
{
    const RecordingQuality quality = onboardingFormat(Resolution::hd1080, FrameRate::fps25);
    const VideoCodecOption codec = VideoCodecOption::proRes422;
    // Taken from the encoding settings instead of written as a number, so the test checks the
    // margin and keeps working when the bit rates change.
    const double perStream = VideoEncodingSettings{codec, quality}.estimatedBytesPerSecondPerStream();
    const double exact = perStream * 1.5;
    // Exactly one and a half times the stream rate carries one stream. That one is the program, so
    // no camera is left.
    EXPECT_EQ(OnboardingText::diskCameraEstimate(codec, quality, exact),
              QStringLiteral("At 1080p, 25 fps the disk keeps up with about 0 camera(s) + the program mix."));
    // The next smaller double already falls short, which pins the limit as inclusive.
    EXPECT_EQ(OnboardingText::diskCameraEstimate(codec, quality, std::nextafter(exact, 0.0)),
              QStringLiteral("At 1080p, 25 fps the disk cannot keep up with even the program mix \u2013 choose a "
                             "faster disk or lower the settings."));
    // Three times the limit carries three streams: the program and two cameras.
    EXPECT_EQ(OnboardingText::diskCameraEstimate(codec, quality, exact * 3),
              QStringLiteral("At 1080p, 25 fps the disk keeps up with about 2 camera(s) + the program mix."));
    EXPECT_EQ(OnboardingText::diskCameraEstimate(codec, quality, std::nullopt), std::nullopt);
}

TEST(OnboardingTextTest, StorageEstimateCountsAtLeastOneSourceAndTheProgram)
{
    const RecordingQuality quality = onboardingFormat(Resolution::hd1080, FrameRate::fps25);
    // H.264 1080p25 Medium: 1.5 MB/s a stream; an hour of two streams is 10.8 GB.
    EXPECT_EQ(OnboardingText::diskEstimate(VideoCodecOption::h264, quality, 0),
              QStringLiteral("\u2248 10.8 GB/hour at 1 source(s) + program"));
    // Two sources and the program make three streams: 3 x 1.5 MB/s x 3600 s = 16.2 GB. Zero
    // sources above count as one, so that figure is for two streams.
    EXPECT_EQ(OnboardingText::diskEstimate(VideoCodecOption::h264, quality, 2),
              QStringLiteral("\u2248 16.2 GB/hour at 2 source(s) + program"));
    // The count itself is still printed in full, but the amount is beyond what the text can
    // express, so a dash takes its place.
    EXPECT_EQ(OnboardingText::diskEstimate(VideoCodecOption::h264, quality, std::numeric_limits<std::int64_t>::max() / 2),
              QStringLiteral("\u2248 \u2013/hour at 4611686018427387903 source(s) + program"));
}

TEST(OnboardingTextTest, GuideOpensInDanishForADanishLocaleWithOneLabel)
{
    // Read from the program, so the checks cover only the part after it and hold for whatever base
    // is configured.
    const QString base = ContactLinks::webBase();
    EXPECT_EQ(ContactLinks::guideURL(QLocale(QLocale::Danish, QLocale::Denmark)).toString(),
              base + QStringLiteral("/da/guide"));
    EXPECT_EQ(ContactLinks::guideURL(QLocale(QLocale::English, QLocale::UnitedKingdom)).toString(),
              base + QStringLiteral("/guide"));
    // A language without its own guide gets the same address as English, with no language part.
    EXPECT_EQ(ContactLinks::guideURL(QLocale(QLocale::German)).toString(), base + QStringLiteral("/guide"));
    EXPECT_FALSE(OnboardingText::guideLabel().contains(QStringLiteral("://")));
    EXPECT_TRUE(OnboardingText::guideLabel().endsWith(QStringLiteral("/guide")));
    // Cuts the six characters of "/guide" off the label. What remains must be the end of the base
    // address, so label and link cannot drift apart.
    EXPECT_TRUE(base.endsWith(OnboardingText::guideLabel().chopped(6)));
}

} // namespace
} // namespace kb
