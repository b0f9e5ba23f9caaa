// The launch options' reading: the gate, option values, repeated images and SECONDS,
// also under a locale that writes numbers with a decimal comma.

#include "app/launch/LaunchArguments.h"
#include "app/launch/LaunchAutomation.h"
#include "app/launch/LaunchOutput.h"
#include "LocaleSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace kb {
namespace {

// Builds argument lists in memory and compares what is read from them with expected answers; no
// launch is run. args() puts a program path in front of the options, where a real launch has it,
// and decodes the rest as UTF-8 so that a non-ASCII digit arrives as one character. The lists go
// straight to LaunchArguments, or through it to LaunchAutomation for the recording check's wait.
// The last test changes the C numeric locale to show that neither reading nor writing numbers
// depends on it.
QStringList args(std::initializer_list<const char*> list)
{
    QStringList arguments{QStringLiteral("/usr/bin/kestrelbloom")};
    for (const char* argument : list)
        arguments.push_back(QString::fromUtf8(argument));
    return arguments;
}

struct GateCase {
    const char* name;
    QStringList arguments;
    bool passes;
};

TEST(LaunchArgumentsTest, GateOpensOnlyForWholeCaseSensitiveOptions)
{
    // Options that need a value open the gate without one. The last row bypasses args() to show
    // that the first argument is searched like the others.
    const std::vector<GateCase> cases{
        {"no options", args({}), false},
        {"call modifiers alone", args({"--call-hold", "--call-record", "--call-kick"}), false},
        {"other letter case", args({"--QC-OPTAG", "--Tilfoej-Testmoenster"}), false},
        {"option with a suffix", args({"--qc-optag=8", "--qc-optagx"}), false},
        {"option as part of another", args({"x--qc-optag"}), false},
        {"onboarding is no launch option", args({"--qc-onboarding", "2"}), false},
        {"settings", args({"--vis-indstillinger"}), true},
        {"latest session", args({"--afspil-seneste"}), true},
        {"ndi", args({"--tilfoej-ndi"}), true},
        {"test pattern", args({"--tilfoej-testmoenster"}), true},
        {"image without its path", args({"--tilfoej-billede"}), true},
        {"recording check", args({"--qc-optag"}), true},
        {"soundboard check without its file", args({"--qc-lyd"}), true},
        {"demo", args({"--demo-koreografi", "20"}), true},
        {"call check", args({"--call-qc", "--call-hold"}), true},
        {"support", args({"--qc-support"}), true},
        {"program path itself", QStringList{QStringLiteral("--qc-optag")}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LaunchArguments(c.arguments).passesGate(), c.passes) << c.name;
}

TEST(LaunchArgumentsTest, ValuesAreTheNextArgumentVerbatim)
{
    // An option's value is taken as it stands, even when it is an option itself; the
    // option after it still counts as present on its own.
    const LaunchArguments optionAsValue(args({"--tilfoej-billede", "--qc-optag"}));
    EXPECT_EQ(optionAsValue.valuesAfterEach(LaunchArguments::kAddImage), QStringList{QStringLiteral("--qc-optag")});
    EXPECT_TRUE(optionAsValue.contains(LaunchArguments::kRecordingCheck));

    // The spaces around the second path must survive: trimming them would name a different file.
    const LaunchArguments repeated(
        args({"--tilfoej-billede", "first one.png", "--qc-optag", "--tilfoej-billede", " ./second.jpg "}));
    EXPECT_EQ(repeated.valuesAfterEach(LaunchArguments::kAddImage),
              (QStringList{QStringLiteral("first one.png"), QStringLiteral(" ./second.jpg ")}));

    // Two occurrences give one value, because nothing follows the last one, yet the option still
    // counts as present.
    const LaunchArguments last(args({"--tilfoej-billede", "a.png", "--tilfoej-billede"}));
    EXPECT_EQ(last.valuesAfterEach(LaunchArguments::kAddImage), QStringList{QStringLiteral("a.png")});
    EXPECT_TRUE(last.contains(LaunchArguments::kAddImage));

    // For a single value the first occurrence wins, so the later 6 is ignored.
    const LaunchArguments firstCounts(args({"--qc-optag", "2", "--qc-optag", "6"}));
    EXPECT_EQ(firstCounts.valueAfterFirst(LaunchArguments::kRecordingCheck), QStringLiteral("2"));
    EXPECT_EQ(LaunchArguments(args({"--qc-lyd"})).valueAfterFirst(LaunchArguments::kSoundboardCheck), std::nullopt);
}

struct SecondsCase {
    const char* text;
    // Half of the number in the text, since the check waits twice for equal times: 3.5 gives 1.75.
    std::optional<double> halfSeconds; // none: the 4-second default
};

TEST(LaunchArgumentsTest, RecordingCheckSecondsFollowTheCLocaleNumberRule)
{
    // Hexadecimal is accepted, so 0x10 is 16 and gives 8, and negative numbers pass through. A
    // blank on either side, trailing text, a non-finite value or an overflow such as 1e400 rejects
    // the whole text.
    const std::vector<SecondsCase> cases{
        {"10", 5},          {"1e1", 5},        {"3.5", 1.75},     {"+4", 2},         {"0", 0},
        {"-2", -1},         {".5", 0.25},      {"0x10", 8},       {"1E-1", 0.05},    {" 5", std::nullopt},
        {"\t5", std::nullopt}, {"5 ", std::nullopt}, {"5x", std::nullopt}, {"2,5", std::nullopt},
        {"", std::nullopt}, {"nan", std::nullopt}, {"NaN", std::nullopt}, {"inf", std::nullopt},
        {"-infinity", std::nullopt}, {"1e400", std::nullopt}, {"fem", std::nullopt}, {"--qc-lyd", std::nullopt},
        {"٥", std::nullopt}, // an Arabic-Indic digit is no C-locale digit
    };
    for (const auto& c : cases) {
        const LaunchArguments arguments(args({"--qc-optag", c.text}));
        // The default is already a half, so it is compared as it stands and not divided again.
        const double expected = c.halfSeconds.value_or(LaunchAutomation::kRecordingCheckDefaultHalfSeconds);
        EXPECT_DOUBLE_EQ(LaunchAutomation::recordingCheckHalfSeconds(arguments), expected) << '"' << c.text << '"';
    }
    EXPECT_DOUBLE_EQ(LaunchAutomation::recordingCheckHalfSeconds(LaunchArguments(args({"--qc-optag"}))), 4);
    EXPECT_DOUBLE_EQ(LaunchAutomation::recordingCheckHalfSeconds(LaunchArguments(args({}))), 4);
    // A NUL byte inside the argument leaves something over.
    EXPECT_EQ(LaunchArguments::parseSeconds(QString::fromUtf8("5\0" "5", 3)), std::nullopt);
}

TEST(LaunchArgumentsTest, NumbersIgnoreTheUsersLocale)
{
    test::ScopedNumericLocale danish("da_DK");
    // Without such a locale the checks below would pass without proving anything, so the test is
    // skipped.
    if (!danish.active())
        GTEST_SKIP() << "no locale with a decimal comma could be made here";
    // The locale is really in force: the C library itself now reads a decimal comma.
    ASSERT_DOUBLE_EQ(std::strtod("2,5", nullptr), 2.5);

    // A reader that followed the locale would fail both lines: it would take 2,5 as 2.5 and stop
    // at the point in 2.5, leaving 2.
    EXPECT_EQ(LaunchArguments::parseSeconds(QStringLiteral("2,5")), std::nullopt);
    EXPECT_EQ(LaunchArguments::parseSeconds(QStringLiteral("2.5")), 2.5);
    EXPECT_EQ(LaunchOutput::fixed(2.5, 2), QStringLiteral("2.50"));
    // Rounds to the one decimal asked for, with a point and no thousands separator.
    EXPECT_EQ(LaunchOutput::fixed(-1234.5678, 1), QStringLiteral("-1234.6"));
    EXPECT_EQ(LaunchOutput::integer(1234567), QStringLiteral("1234567"));
}

} // namespace
} // namespace kb
