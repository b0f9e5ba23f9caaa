// The launch checks' standard output: line form, flushing, and value forms.

#include "app/launch/LaunchOutput.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace kb {
namespace {

// The lambda stands in for standard output and keeps each call's bytes as one entry. Two calls to
// line must therefore give exactly two entries, with the label, colon, space, text and line feed
// already joined.
TEST(LaunchOutputTest, EachLineIsOneWholeWriteInUtf8)
{
    std::vector<QByteArray> writes;
    const LaunchOutput output([&](QByteArrayView line) { writes.emplace_back(line.toByteArray()); });
    output.line(QStringLiteral("QC-LYD"), QStringLiteral("klar=true dødFil=false sporResolvet=nil"));
    output.line(QStringLiteral("QC-SUPPORT-ID"), QStringLiteral("AB12"));
    ASSERT_EQ(writes.size(), 2u);
    // The literal is broken after \xb8 because a hex escape swallows every hex digit that follows,
    // and the d of "dFil" is one. The letter ø is U+00F8, in UTF-8 the bytes c3 b8.
    EXPECT_EQ(writes[0], QByteArray("QC-LYD: klar=true d\xc3\xb8""dFil=false sporResolvet=nil\n"));
    EXPECT_EQ(writes[1], QByteArray("QC-SUPPORT-ID: AB12\n"));
}

// A script reading through a pipe sees each line at once, even when standard output is
// fully buffered (as it is for a pipe).
TEST(LaunchOutputTest, StandardOutputIsFlushedAfterEveryLine)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::fcntl(pipeEnds[0], F_SETFL, ::fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);
    // Text already buffered must leave before the descriptor is redirected, or it would arrive in
    // the pipe ahead of the line.
    std::fflush(stdout);
    const int savedStdout = ::dup(STDOUT_FILENO);
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    // Static, because stdio goes on using this memory until the later setvbuf call. With full
    // buffering a line feed alone flushes nothing, so only an explicit flush gets the line
    // through.
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

    LaunchOutput().line(QStringLiteral("QC-SUPPORT-FEJL"), QStringLiteral("No support server configured."));
    char received[256] = {};
    // The read end is non-blocking, so a line still held back gives -1 here instead of hanging the
    // test.
    const ssize_t count = ::read(pipeEnds[0], received, sizeof received - 1);

    // Flushed while the descriptor is still the pipe, so leftovers do not reach the restored
    // output.
    std::fflush(stdout);
    ::dup2(savedStdout, STDOUT_FILENO);
    ::close(savedStdout);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);

    ASSERT_GT(count, 0) << "the line stayed in the stdio buffer";
    EXPECT_EQ(QByteArray(received, int(count)), QByteArray("QC-SUPPORT-FEJL: No support server configured.\n"));
}

TEST(LaunchOutputTest, ValueForms)
{
    EXPECT_EQ(LaunchOutput::flag(true), QStringLiteral("true"));
    EXPECT_EQ(LaunchOutput::flag(false), QStringLiteral("false"));
    EXPECT_EQ(LaunchOutput::integer(-42), QStringLiteral("-42"));
    EXPECT_EQ(LaunchOutput::integer(std::numeric_limits<std::int64_t>::max()), QStringLiteral("9223372036854775807"));
    EXPECT_EQ(LaunchOutput::integerOrNil(std::nullopt), QStringLiteral("nil"));
    EXPECT_EQ(LaunchOutput::integerOrNil(3), QStringLiteral("3"));

    struct FixedCase {
        double value;
        int decimals;
        const char* text;
    };
    // Exact halves go to the even digit: 0.125 gives 0.12 and 1234.5 gives 1234. A negative value
    // rounded to zero keeps its sign, and 999.96 carries into a new digit.
    const std::vector<FixedCase> cases{
        {4.0, 2, "4.00"},     {4.005, 2, "4.00"}, // 4.005 is stored just below; printf agrees
        {0.125, 2, "0.12"},   {-0.4, 0, "-0"},    {1234.5, 0, "1234"}, {999.96, 1, "1000.0"},
        {1e21, 0, "1000000000000000000000"},      {std::nan(""), 2, "nan"},
        {-std::numeric_limits<double>::infinity(), 1, "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LaunchOutput::fixed(c.value, c.decimals), QString::fromLatin1(c.text)) << c.value;
        // The printf text for nan varies between C libraries, so only finite values are compared
        // with it.
        if (std::isfinite(c.value)) {
            char printed[64];
            std::snprintf(printed, sizeof printed, "%.*f", c.decimals, c.value);
            EXPECT_EQ(LaunchOutput::fixed(c.value, c.decimals), QString::fromLatin1(printed)) << c.value;
        }
    }
}

} // namespace
} // namespace kb
