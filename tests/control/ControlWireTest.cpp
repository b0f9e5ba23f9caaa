// The control API's wire form, decoding and access rules: pure functions, in tables.

#include "control/ControlAccess.h"
#include "control/ControlCommand.h"
#include "control/ControlEvents.h"
#include "control/ControlJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kb {
namespace {

using ControlJson::Json;

// Keys go in as zeta, alpha, Beta and come out in byte order, so capital "Beta" stands before
// "alpha". The expected text pins the whole output, with no spaces after commas or colons.
TEST(ControlJsonTest, CompactSortedAndNumbersWithoutNoise)
{
    Json value = Json::object();
    value["zeta"] = 1;
    value["alpha"] = Json::array({true, nullptr, "q\"b\\s\n\x01/é"});
    value["Beta"] = 0.1;
    value["whole"] = 12.0;
    // Negative zero, NaN and the infinities all come out as plain 0. JSON has no form for the last
    // two, so a number is written where a reader expects one.
    value["negativeZero"] = -0.0;
    value["nan"] = std::numeric_limits<double>::quiet_NaN();
    value["inf"] = -std::numeric_limits<double>::infinity();
    value["tiny"] = 1e-05;
    // This is one beyond 2^53 in size, which a double cannot hold: sent through one, it would come
    // out ending in 992. Integers must therefore keep their own path to the text.
    value["big"] = std::int64_t(-9007199254740993);
    value["empty"] = Json::object();
    EXPECT_EQ(ControlJson::serialize(value).toStdString(),
              R"({"Beta":0.1,"alpha":[true,null,"q\"b\\s\n\u0001/é"],"big":-9007199254740993,"empty":{},)"
              R"("inf":0,"nan":0,"negativeZero":0,"tiny":1e-05,"whole":12,"zeta":1})");
}

// 1.25 and 0.125 are exact in binary, so they are true ties: to one decimal 1.25 gives 1.3, where
// rounding half to even would give 1.2. The negative cases mirror this, and values that are not
// finite become 0.
TEST(ControlJsonTest, RoundingIsHalfAwayFromZero)
{
    struct Case {
        double value;
        int decimals;
        double expected;
    };
    const Case cases[] = {
        {1.25, 1, 1.3},   {-1.25, 1, -1.3}, {0.125, 2, 0.13}, {-0.125, 2, -0.13}, {0.04, 1, 0.0},
        {-0.04, 1, 0.0},  {61.5249, 2, 61.52}, {12.0, 1, 12.0},
        {std::numeric_limits<double>::quiet_NaN(), 1, 0.0}, {std::numeric_limits<double>::infinity(), 2, 0.0},
    };
    for (const auto& c : cases) {
        const double got = ControlJson::rounded(c.value, c.decimals);
        EXPECT_EQ(got, c.expected) << c.value;
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit needs its own check. The -0.04
        // case is the one that could round to a negative zero.
        EXPECT_FALSE(std::signbit(got) && got == 0) << "no negative zero for " << c.value;
    }
}

// A hello without a version says "?" so that the key is still there. A reply carries "error" only
// when it has one, and "ok" follows from that: no error text means true.
TEST(ControlJsonTest, HelloAndReplyForms)
{
    EXPECT_EQ(ControlJson::serialize(ControlJson::hello(QStringLiteral("1.2.3"))).toStdString(),
              R"({"app":"Kestrelbloom","event":"hello","protocol":1,"version":"1.2.3"})");
    EXPECT_EQ(ControlJson::serialize(ControlJson::hello({})).toStdString(),
              R"({"app":"Kestrelbloom","event":"hello","protocol":1,"version":"?"})");
    EXPECT_EQ(ControlJson::serialize(ControlJson::reply(QStringLiteral("cut"), std::nullopt)).toStdString(),
              R"({"command":"cut","ok":true})");
    EXPECT_EQ(ControlJson::serialize(ControlJson::reply(QStringLiteral("x"), QStringLiteral("No"))).toStdString(),
              R"({"command":"x","error":"No","ok":false})");
}

TEST(ControlCommandTest, DecodesStrictly)
{
    struct Case {
        const char* message;
        // Only a fragment of the error, since the check below looks for it anywhere in the text.
        // Parser messages carry more words around it.
        const char* error; // nullptr: decodes
    };
    // A whole number may be written 2.0, null counts as absent, and unknown keys are ignored,
    // among them "Source", because names are case-sensitive. 9223372036854775808 is 2^63, one more
    // than a signed 64-bit integer holds; 1e300 is whole but also too large. 1e400 does not even
    // fit a double, so the parser refuses it before the field is looked at. Valid JSON that is not
    // an object is refused too, and so is the byte 0xff, which cannot occur in UTF-8.
    const Case cases[] = {
        {R"({"command":"cut","source":2})", nullptr},
        {R"({"command":"cut","source":2.0,"Source":"x","extra":[1,{}]})", nullptr},
        {R"({"command":"cut","source":null,"db":null})", nullptr},
        {R"({"command":"cut","source":2.5})", "\"source\" must be a whole number within range"},
        {R"({"command":"cut","source":9223372036854775808})", "\"source\" must be a whole number within range"},
        {R"({"command":"cut","source":1e300})", "\"source\" must be a whole number within range"},
        {R"({"command":"cut","source":"2"})", "\"source\" must be a whole number"},
        {R"({"command":"mute","muted":1})", "\"muted\" must be true or false"},
        {R"({"command":"volume","db":"3"})", "\"db\" must be a finite number"},
        {R"({"command":"volume","db":1e400})", "number overflow"},
        {R"({"command":2})", "\"command\" must be a string"},
        {R"({"Command":"cut"})", "\"command\" is missing"},
        {R"({"command":null})", "\"command\" is missing"},
        {R"([{"command":"cut"}])", "the message is not a JSON object"},
        {R"("cut")", "the message is not a JSON object"},
        {"not json", "syntax error"},
        {"{\"command\":\"cut\",\"sound\":\"\xff\"}", "UTF-8"},
    };
    for (const auto& c : cases) {
        QString error;
        const auto command = ControlCommand::decode(QByteArray(c.message), &error);
        if (!c.error) {
            EXPECT_TRUE(command) << c.message << ": " << error.toStdString();
        } else {
            // A refused message must give both no command and a text, since the text is what tells
            // the sender which field was wrong.
            EXPECT_FALSE(command) << c.message;
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << c.message << " gave: " << error.toStdString();
            EXPECT_FALSE(error.startsWith(QLatin1Char('['))) << "no exception prefix: " << error.toStdString();
        }
    }
}

// One message fills all the fields, with values chosen so that neighbours such as "db" and
// "deltaDb", or "volume" and "delta", cannot be swapped unnoticed.
TEST(ControlCommandTest, ReadsEveryArgument)
{
    const auto command = ControlCommand::decode(
        R"({"command":"x","token":"T","source":1,"action":"start","index":-2,"track":3,"db":-1.5,"deltaDb":2,)"
        R"("muted":true,"solo":false,"volume":0.5,"delta":-0.25,"style":"fade","duration":2,"levels":false,)"
        R"("output":"ndi","target":"program","sound":"S"})");
    // The checks below dereference the command, so the test has to stop here if decoding failed.
    ASSERT_TRUE(command);
    EXPECT_EQ(command->command, QStringLiteral("x"));
    EXPECT_EQ(command->token, QStringLiteral("T"));
    EXPECT_EQ(command->source, 1);
    EXPECT_EQ(command->action, QStringLiteral("start"));
    // A negative index passes decoding, which checks the type and the integer range but not
    // whether such an entry exists.
    EXPECT_EQ(command->index, -2);
    EXPECT_EQ(command->track, 3);
    EXPECT_EQ(command->db, -1.5);
    EXPECT_EQ(command->deltaDb, 2.0);
    EXPECT_EQ(command->muted, true);
    EXPECT_EQ(command->solo, false);
    EXPECT_EQ(command->volume, 0.5);
    EXPECT_EQ(command->delta, -0.25);
    EXPECT_EQ(command->style, QStringLiteral("fade"));
    // The message says 2 without a fraction; a field that holds a real number takes a JSON integer
    // as well.
    EXPECT_EQ(command->duration, 2.0);
    EXPECT_EQ(command->levels, false);
    EXPECT_EQ(command->output, QStringLiteral("ndi"));
    EXPECT_EQ(command->target, QStringLiteral("program"));
    EXPECT_EQ(command->sound, QStringLiteral("S"));
}

TEST(ControlAccessTest, OnlyTheExactLoopbackAddressesCount)
{
    struct Case {
        const char* address;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true},         {"::1", true},          {"::ffff:127.0.0.1", true},
        {"127.0.0.2", false},        {"127.1.2.3", false},   {"::ffff:127.0.0.2", false},
        {"192.168.1.10", false},     {"::", false},          {"0.0.0.0", false},
        {"fe80::1", false},          {"::ffff:10.0.0.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlAccess::isLoopback(QHostAddress(QString::fromLatin1(c.address))), c.loopback) << c.address;
    // A default-constructed address is null and must not pass as local.
    EXPECT_FALSE(ControlAccess::isLoopback(QHostAddress()));

    const QHostAddress local(QStringLiteral("127.0.0.1"));
    // Both conditions must hold: a loopback address and a false second argument. Each of the two
    // lines after this one breaks just one of them.
    EXPECT_TRUE(ControlAccess::trustedWithoutToken(local, false));
    EXPECT_FALSE(ControlAccess::trustedWithoutToken(local, true)) << "a browser page on this machine";
    EXPECT_FALSE(ControlAccess::trustedWithoutToken(QHostAddress(QStringLiteral("192.168.1.10")), false));
}

TEST(ControlAccessTest, TokenMustMatchExactlyAndNeverBeEmpty)
{
    const QString token = QStringLiteral("ABCDEFGHJKMNPQRSTUVW");
    EXPECT_TRUE(ControlAccess::tokenMatches(token, token));
    // Each wrong token differs in one way: last letter, case, one character short, one too many,
    // empty, and a leading space, which shows that nothing is trimmed.
    for (const QString& wrong : {QStringLiteral("ABCDEFGHJKMNPQRSTUVX"), QStringLiteral("abcdefghjkmnpqrstuvw"),
                                 QStringLiteral("ABCDEFGHJKMNPQRSTUV"), QStringLiteral("ABCDEFGHJKMNPQRSTUVWA"),
                                 QString(), QStringLiteral(" ABCDEFGHJKMNPQRSTUVW")})
        EXPECT_FALSE(ControlAccess::tokenMatches(wrong, token)) << wrong.toStdString();
    // Two empty strings are equal, so a plain comparison would accept this pair; the empty stored
    // token has to be refused before comparing.
    EXPECT_FALSE(ControlAccess::tokenMatches(QString(), QString())) << "an empty stored token lets nobody in";
    EXPECT_FALSE(ControlAccess::tokenMatches(QStringLiteral("x"), QString()));
}

TEST(ControlEventsTest, RunningTimecode)
{
    struct Case {
        double elapsed;
        double fps;
        const char* timecode;
    };
    // The frame number is the fraction of the second times the rate, rounded down: 0.52 x 25 gives
    // 13, and 0.99 x 25 = 24.75 gives 24, so it never reaches the rate itself. A rate of 0 or 1
    // leaves frame 00, negative time counts as zero, and hours grow past two digits instead of
    // wrapping at 24 or 100.
    const Case cases[] = {
        {61.52, 25, "00:01:01:13"}, {-0.7, 25, "00:00:00:00"},  {0.99, 25, "00:00:00:24"},
        {3723.5, 0, "01:02:03:00"}, {3723.5, 1, "01:02:03:00"}, {360000.5, 50, "100:00:00:25"},
        {59.999, 29.97, "00:00:59:29"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlEvents::runningTimecode(c.elapsed, c.fps).toStdString(), c.timecode) << c.elapsed;
    // The elapsed time is rounded to two decimals, while the timecode rounds its frames down:
    // 0.5249 x 25 = 13.1 gives frame 13.
    EXPECT_EQ(ControlJson::serialize(ControlEvents::tick(61.5249, 25, 3)).toStdString(),
              R"({"droppedFrames":3,"elapsed":61.52,"event":"tick","timecode":"00:01:01:13"})");
    EXPECT_EQ(ControlJson::serialize(ControlEvents::tick(-0.4, 25, 0)).toStdString(),
              R"({"droppedFrames":0,"elapsed":0,"event":"tick","timecode":"00:00:00:00"})");
}

TEST(ControlEventsTest, LevelsInDecibelsWithAFloor)
{
    struct Case {
        float left;
        float right;
        double db;
    };
    // The louder channel decides: 20 x log10(0.5) is -6.02, rounded to -6, whichever side it is
    // on. Two full channels give 0 and are not summed. 0.0001 would be -80 and is lifted to the
    // floor of -60, which silence and NaN get too. There is no ceiling, so 1.2 gives 1.6.
    const Case cases[] = {
        {0, 0, -60}, {0.5f, 0, -6}, {0, 0.5f, -6}, {1.2f, 0.3f, 1.6}, {0.0001f, 0, -60}, {1, 1, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0, -60},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlEvents::levelDb(c.left, c.right), c.db) << c.left << " " << c.right;
    EXPECT_EQ(ControlJson::serialize(ControlEvents::levels({-6, -60, 1.6})).toStdString(),
              R"({"db":[-6,-60,1.6],"event":"levels"})");
}

TEST(ControlEventsTest, SoundTickNeverRunsPastTheLength)
{
    SoundboardRenderer::PlayingSnapshot looping;
    looping.soundID = QUuid(QStringLiteral("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"));
    looping.totalFrames = 96000;
    // 150000 / 48000 is 3.125 s against a length of 2 s. The elapsed time is held at 2 and not
    // wrapped to 1.125, which also keeps "remaining" at 0 instead of below it.
    looping.positionFrames = 150000; // a loop that went round once already
    looping.sampleRate = 48000;
    looping.loop = true;
    EXPECT_EQ(ControlJson::serialize(ControlEvents::soundTick(looping, 2)).toStdString(),
              R"({"duration":2,"elapsed":2,"event":"soundTick","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
              R"("index":2,"loop":true,"remaining":0})");

    // The copy keeps the sound's id, which is written in capitals without the braces.
    SoundboardRenderer::PlayingSnapshot halfway = looping;
    halfway.positionFrames = 36000;
    halfway.totalFrames = 100000;
    halfway.sampleRate = 0; // counts as 1 Hz
    halfway.loop = false;
    EXPECT_EQ(ControlJson::serialize(ControlEvents::soundTick(halfway, 1)).toStdString(),
              R"({"duration":100000,"elapsed":36000,"event":"soundTick","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
              R"("index":1,"loop":false,"remaining":64000})");
}

} // namespace
} // namespace kb
