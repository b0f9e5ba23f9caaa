/*
 * Checks the session record as a file format: its exact text, what the decoder accepts or refuses,
 * and how it is written to and read from a folder. Two sample records carry the tests, one as it
 * stands when recording starts and one completed at the end. Most decoding tests encode the
 * completed record, change one detail in the JSON and decode the result. The last test covers the
 * number and string formatting in JsonText, which a byte-exact layout depends on.
 */
#include "project/JsonText.h"
#include "project/SessionManifest.h"

#include "ProjectTestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include <sys/stat.h>

namespace kb {
namespace {

using nlohmann::json;

// Leaves unset what is not known until later, such as the duration and the frame counts. It must
// match kStartRecordFile field by field, so a change here needs the same change there.
SessionManifest startRecord()
{
    SessionManifest m;
    m.appVersion = "0.1.0";
    m.sessionName = "Morning Show";
    m.createdAt = "2024-05-01T08:00:00.123Z";
    m.recordStart = {"2024-05-01T08:00:01.123Z", 1234.5};
    m.audioSampleRateHz = 48000;
    m.videoCodec = "ProRes 422, 1080p, 25 fps";
    m.videoTracks = {{"Host", "Video ISO/Cam1_Host.mov"}};
    SessionManifest::AudioTrack mic;
    mic.channelIndex = 0;
    mic.channelName = "Mic 1";
    mic.fileName = "Audio ISO/Audio_1_Mic 1.wav";
    SessionManifest::AudioTrack guest;
    guest.channelIndex = 2;
    guest.channelName = "Guest";
    guest.fileName = "Audio ISO/Audio_2_Guest.wav";
    // Set for the stereo track alone; the mono track leaves it out, and the file then has no such
    // key.
    guest.channelCount = 2;
    m.audioTracks = {mic, guest};
    m.programTrack = SessionManifest::VideoTrack{"Program", "Program/Program.mov"};
    m.timelineFPS = 25;
    m.timecodeStart = "10:00:01:00";
    // The same moment as the text above: 10 hours and 1 second is 36001 seconds, times 25 gives
    // 900025 frames.
    m.timecodeStartFrames = 900025;
    return m;
}

// The same recording as finalized: statistics, events and stop values, with texts that
// need escaping.
SessionManifest finalRecord()
{
    SessionManifest m = startRecord();
    // Mixes letters outside ASCII, which are written as they are, with quotes and a tab, which
    // must be escaped.
    m.sessionName = "Søren – \"live\"\tpart 2";
    auto& cam = m.videoTracks.front();
    cam.firstFrameOffsetSeconds = 0.52;
    cam.appendedFrames = 90000;
    cam.droppedFrames = 0;
    cam.duplicatedFrames = 3;
    cam.failed = false;
    cam.width = 1920;
    cam.height = 1080;
    m.audioTracks[0].firstSampleOffsetSeconds = 0.0213;
    m.audioTracks[0].failed = false;
    m.programTrack->firstFrameOffsetSeconds = 0.04;
    m.programTrack->droppedFrames = 2;
    m.programTrack->failed = true;
    m.programTrack->width = 1920;
    m.programTrack->height = 1080;
    // The first event has no fade length and the second has one, so both forms pass through the
    // encoder.
    m.switchEvents = {{0, "Host", "cut", std::nullopt}, {12.36, "Guest", "fade", 0.5}};
    // One third has no exact decimal form, so it shows whether numbers are written with enough
    // digits to read back unchanged.
    m.syncMarkers = {3.32, 1.0 / 3.0};
    m.markers = {{5, "Intro", "green"}, {61.25, "Guest, laughs", "pink"}};
    m.soundEvents = std::vector<SessionManifest::SoundEvent>{
        {7.5, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "Applause", "start"}};
    m.recordStopWallClock = "2024-05-01T09:02:06.900Z";
    m.durationSeconds = 3725.9;
    m.audioClockDriftSecondsAtStop = -0.0123;
    return m;
}

// The exact bytes of a start record: two spaces per level, a space on both sides of the colon,
// slashes escaped, keys in byte order, a blank line inside empty lists and no newline at the end.
// Keys without a value are absent. As a raw string its backslashes are literal, and re-indenting
// it would change the expected file.
const char* const kStartRecordFile = R"({
  "appVersion" : "0.1.0",
  "audioSampleRateHz" : 48000,
  "audioTracks" : [
    {
      "channelIndex" : 0,
      "channelName" : "Mic 1",
      "fileName" : "Audio ISO\/Audio_1_Mic 1.wav"
    },
    {
      "channelCount" : 2,
      "channelIndex" : 2,
      "channelName" : "Guest",
      "fileName" : "Audio ISO\/Audio_2_Guest.wav"
    }
  ],
  "createdAt" : "2024-05-01T08:00:00.123Z",
  "markers" : [

  ],
  "programTrack" : {
    "fileName" : "Program\/Program.mov",
    "sourceName" : "Program"
  },
  "recordStart" : {
    "hostSeconds" : 1234.5,
    "wallClock" : "2024-05-01T08:00:01.123Z"
  },
  "sessionName" : "Morning Show",
  "switchEvents" : [

  ],
  "syncMarkers" : [

  ],
  "timecodeStart" : "10:00:01:00",
  "timecodeStartFrames" : 900025,
  "timelineFPS" : 25,
  "videoCodec" : "ProRes 422, 1080p, 25 fps",
  "videoTracks" : [
    {
      "fileName" : "Video ISO\/Cam1_Host.mov",
      "sourceName" : "Host"
    }
  ]
})";

std::string encoded(const SessionManifest& m)
{
    const auto bytes = m.encode();
    EXPECT_TRUE(bytes.has_value());
    // On a failed encoding the expectation above has already been recorded, and the empty text
    // lets the caller carry on without touching a missing value.
    return bytes.value_or("");
}

// The start record's JSON after `edit`, decoded.
std::optional<SessionManifest> decodeEdited(const std::function<void(json&)>& edit, std::string* error = nullptr)
{
    // Begins with the completed record so that the optional parts which the edits reach into, such
    // as soundEvents and programTrack, are there.
    json value = json::parse(encoded(finalRecord()));
    edit(value);
    // dump() writes compact JSON, so these tests also show that the decoder does not depend on the
    // pretty layout. A refused record comes back as no value, with the reason in error if one was
    // passed.
    return SessionManifest::decode(value.dump(), error);
}

TEST(SessionManifestTest, StartRecordHasTheFileLayout)
{
    EXPECT_EQ(encoded(startRecord()), kStartRecordFile);

    const auto decoded = SessionManifest::decode(kStartRecordFile);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, startRecord());
    EXPECT_TRUE(decoded->programTrack.has_value());
    EXPECT_FALSE(decoded->soundEvents.has_value());
    EXPECT_FALSE(decoded->durationSeconds.has_value());
    EXPECT_FALSE(decoded->audioTracks[0].channelCount.has_value()); // mono: no key
    EXPECT_EQ(decoded->audioTracks[1].channelCount, 2);
    EXPECT_EQ(decoded->videoTracks[0].fileName, "Video ISO/Cam1_Host.mov");
}

TEST(SessionManifestTest, FinalRecordRoundTripsWithIdenticalBytes)
{
    const std::string first = encoded(finalRecord());
    const auto decoded = SessionManifest::decode(first);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, finalRecord());
    // Encoding the decoded record again must give the same bytes, so reading and saving a session
    // does not alter its file.
    EXPECT_EQ(encoded(*decoded), first);

    // Sorted keys at the top level, in byte order.
    const json value = json::parse(first);
    // The parsed object hands out its keys in byte order, so the expected list must be in that
    // order too. A new top-level field set in the completed record has to be added here.
    std::vector<std::string> keys;
    for (auto it = value.begin(); it != value.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "appVersion", "audioClockDriftSecondsAtStop", "audioSampleRateHz", "audioTracks", "createdAt",
                        "durationSeconds", "markers", "programTrack", "recordStart", "recordStopWallClock",
                        "sessionName", "soundEvents", "switchEvents", "syncMarkers", "timecodeStart",
                        "timecodeStartFrames", "timelineFPS", "videoCodec", "videoTracks"}));
    EXPECT_NE(first.find(R"("sessionName" : "Søren – \"live\"\tpart 2")"), std::string::npos);
    // An unset value is left out rather than written as null; the first switch event's fade length
    // is such a case.
    EXPECT_EQ(first.find("null"), std::string::npos);
}

TEST(SessionManifestTest, WriteIsAtomicRepeatableAndHidesTheFile)
{
    test::ScratchFolder folder;
    const SessionManifest m = finalRecord();
    m.write(folder.path());
    const std::string once = test::readBytes(folder / "session.json");
    // The second write goes over an existing file and must give the same bytes again.
    m.write(folder.path());
    EXPECT_EQ(test::readBytes(folder / "session.json"), once);
    EXPECT_EQ(once, encoded(m));
    EXPECT_EQ(SessionManifest::read(folder.path()), m);

    // File managers that follow this convention hide the names listed in a .hidden file, one per
    // line.
    EXPECT_EQ(test::readBytes(folder / ".hidden"), "session.json\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "session.json"})); // no temporary file left
}

// What lies at "session.json" in a session folder is not trusted to be a small file: one
// far larger than any record, a pipe or a folder is refused at once and unread (a 235 MB
// record once took the session browser 8 seconds and a gigabyte).
TEST(SessionManifestTest, ReadRefusesWhatCannotBeARecordUnread)
{
    namespace fs = std::filesystem;
    // Each case puts something at the record's path and names a part of the error text that must
    // come back, so a refusal for another reason fails the test.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
    } cases[] = {
        {"larger than any record",
         [](const fs::path& file) {
             // The temporary stream closes at the end of this statement, before the file is
             // resized. One byte over the limit is the smallest size that must be refused.
             std::ofstream(file).put('{');
             fs::resize_file(file, SessionManifest::kMaxFileBytes + 1); // sparse: costs no disk
         },
         "larger than"},
        {"a pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
        {"a folder", [](const fs::path& file) { fs::create_directory(file); }, "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchFolder folder;
        c.make(folder / "session.json");
        std::string error;
        // For the pipe, returning at all is part of the check: a plain open for reading would
        // block, since nothing writes to it.
        EXPECT_FALSE(SessionManifest::read(folder.path(), &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(SessionManifestTest, OptionalKeysMayBeMissingOrNull)
{
    // Each edit removes an optional key or sets it to null, and the record must still decode.
    const std::function<void(json&)> edits[] = {
        [](json& v) { v.erase("soundEvents"); },
        [](json& v) { v["soundEvents"] = nullptr; },
        [](json& v) { v["programTrack"] = nullptr; },
        [](json& v) { v["timelineFPS"] = nullptr; },
        [](json& v) { v["videoTracks"][0]["width"] = nullptr; },
        [](json& v) { v["switchEvents"][1].erase("transition"); },
        [](json& v) { v["audioTracks"][1]["channelCount"] = nullptr; },
    };
    for (const auto& edit : edits) {
        std::string error;
        EXPECT_TRUE(decodeEdited(edit, &error).has_value()) << error;
    }
    const auto withoutSounds = decodeEdited([](json& v) { v["soundEvents"] = nullptr; });
    EXPECT_FALSE(withoutSounds->soundEvents.has_value());
    // A record without a rate is treated as 25 frames a second.
    EXPECT_EQ(decodeEdited([](json& v) { v["timelineFPS"] = nullptr; })->timelineFPSOrDefault(), 25.0);
}

TEST(SessionManifestTest, MissingRequiredKeysAndWrongTypesFailTheWholeRecord)
{
    struct Case {
        const char* what;
        std::function<void(json&)> edit;
    };
    // Each edit breaks one thing in an otherwise valid record. One bad value rejects the whole
    // record rather than being skipped, so callers do not meet a half-filled one. There is no
    // conversion between types either: "25" is not a number and 1 is not a Boolean. The width in
    // the last case is the largest unsigned 64-bit value, about twice what a signed 64-bit integer
    // can hold.
    const Case cases[] = {
        {"markers missing", [](json& v) { v.erase("markers"); }},
        {"appVersion null", [](json& v) { v["appVersion"] = nullptr; }},
        {"recordStart.wallClock missing", [](json& v) { v["recordStart"].erase("wallClock"); }},
        {"recordStart not an object", [](json& v) { v["recordStart"] = 5; }},
        {"video fileName missing", [](json& v) { v["videoTracks"][0].erase("fileName"); }},
        {"audio channelIndex missing", [](json& v) { v["audioTracks"][0].erase("channelIndex"); }},
        {"marker colour missing", [](json& v) { v["markers"][0].erase("color"); }},
        {"sound action missing", [](json& v) { v["soundEvents"][0].erase("action"); }},
        {"timelineFPS as text", [](json& v) { v["timelineFPS"] = "25"; }},
        {"failed as a number", [](json& v) { v["videoTracks"][0]["failed"] = 1; }},
        {"channelIndex with a fraction", [](json& v) { v["audioTracks"][0]["channelIndex"] = 1.5; }},
        {"sync marker as text", [](json& v) { v["syncMarkers"][0] = "3.3"; }},
        {"videoTracks as an object", [](json& v) { v["videoTracks"] = json::object(); }},
        {"soundEvents as an object", [](json& v) { v["soundEvents"] = json::object(); }},
        {"width beyond 64 bits", [](json& v) { v["videoTracks"][0]["width"] = 18446744073709551615ull; }},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(decodeEdited(c.edit, &error).has_value()) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    for (const char* text : {"", "[]", "{\"appVersion\":", "not json"})
        EXPECT_FALSE(SessionManifest::decode(text).has_value()) << text;
    // A hostile file nested a million levels deep is refused without exhausting the stack.
    const std::string deep = "{\"appVersion\":" + std::string(1000000, '[') + std::string(1000000, ']') + "}";
    // The brackets balance, so the text is well-formed JSON. A decoder that calls itself once per
    // level would crash here instead of returning.
    EXPECT_FALSE(SessionManifest::decode(deep).has_value());
}

TEST(SessionManifestTest, UnknownKeysAndColoursDecode)
{
    const auto decoded = decodeEdited([](json& v) {
        // Keys the decoder does not know are ignored at the top level and inside a marker alike,
        // and the result equals the unchanged record. Saving it again would therefore drop them.
        v["futureField"] = json::array({1, 2});
        v["markers"][0]["futureField"] = true;
    });
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, finalRecord());
    EXPECT_EQ(decoded->markers[1].color, "pink");
    // A whole number written with a fraction still reads as an integer.
    EXPECT_EQ(decodeEdited([](json& v) { v["videoTracks"][0]["width"] = 1920.0; })->videoTracks[0].width, 1920);
}

TEST(SessionManifestTest, FileNamesMustStayInsideTheSessionFolder)
{
    // Covers an absolute path, a step to the parent folder at the start, in the middle and at the
    // end, and an empty name. The same rule holds for video, audio and program tracks, as these
    // names are joined to the session folder later.
    for (const char* name : {"/etc/passwd", "../outside.mov", "Video ISO/../../outside.mov", "..", "Video ISO/..", ""}) {
        std::string error;
        EXPECT_FALSE(decodeEdited([&](json& v) { v["videoTracks"][0]["fileName"] = name; }, &error).has_value())
            << name;
        EXPECT_FALSE(decodeEdited([&](json& v) { v["audioTracks"][0]["fileName"] = name; }).has_value()) << name;
        EXPECT_FALSE(decodeEdited([&](json& v) { v["programTrack"]["fileName"] = name; }).has_value()) << name;
    }
    // Two dots count as a parent step only when they make up a whole path component, so "a..b" and
    // "c..mov" are ordinary names.
    for (const char* name : {"Video ISO/Cam1.mov", "a..b/c..mov", "Video ISO/.hidden.mov", "Cam1.mov"})
        EXPECT_TRUE(decodeEdited([&](json& v) { v["videoTracks"][0]["fileName"] = name; }).has_value()) << name;
}

TEST(SessionManifestTest, NonFiniteOptionalValuesAreLeftOutSoTheRecordStillWrites)
{
    test::ScratchFolder folder;
    SessionManifest m = finalRecord();
    // JSON has no way to write NaN or infinity. Since these three fields are optional, they can be
    // dropped and the rest of the record kept.
    m.videoTracks[0].firstFrameOffsetSeconds = std::nan("");
    m.durationSeconds = std::numeric_limits<double>::infinity();
    m.switchEvents[1].fadeDurationSeconds = -std::numeric_limits<double>::infinity();

    test::LogCapture log;
    m.write(folder.path());
    const auto back = SessionManifest::read(folder.path());
    ASSERT_TRUE(back.has_value());
    EXPECT_FALSE(back->videoTracks[0].firstFrameOffsetSeconds.has_value());
    EXPECT_FALSE(back->durationSeconds.has_value());
    EXPECT_FALSE(back->switchEvents[1].fadeDurationSeconds.has_value());
    // The rest survives: the markers are unchanged, and the switch event remains although its fade
    // length is gone.
    EXPECT_EQ(back->markers, m.markers);
    EXPECT_EQ(back->switchEvents.size(), 2u);
    // The log names the full path of the dropped value, including its index in the list. The
    // Danish text says that it is not a finite number.
    EXPECT_TRUE(log.contains(QStringLiteral("videoTracks[0].firstFrameOffsetSeconds er ikke et endeligt tal")));
    EXPECT_TRUE(log.contains(QStringLiteral("durationSeconds er ikke et endeligt tal")));
    EXPECT_TRUE(log.contains(QStringLiteral("switchEvents[1].fadeDurationSeconds")));
}

TEST(SessionManifestTest, FailedWritesAreLoggedAndKeepThePreviousFile)
{
    test::ScratchFolder folder;
    startRecord().write(folder.path());
    const std::string before = test::readBytes(folder / "session.json");

    SessionManifest broken = finalRecord();
    // A marker's offset is required, so unlike the optional values above it cannot be left out,
    // and the whole write fails.
    broken.markers[0].offsetSeconds = std::nan("");
    {
        // The inner block ends this capture before the next one begins, because captures share one
        // list and must not overlap.
        test::LogCapture log;
        broken.write(folder.path());
        EXPECT_TRUE(log.contains(QStringLiteral("Kunne ikke skrive session-manifest: \"markers[0].offsetSeconds\"")));
    }
    // The record is checked before the old file is replaced, so the earlier record remains
    // readable.
    EXPECT_EQ(test::readBytes(folder / "session.json"), before);

    test::LogCapture log;
    const auto missing = folder / "no such folder";
    // The call reports the failure through the log alone. It must not create the missing folder,
    // or a session that has been moved away would come back as a nearly empty one.
    finalRecord().write(missing);
    EXPECT_TRUE(log.contains(QStringLiteral("Kunne ikke skrive session-manifest:")));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(SessionManifestTest, WallClockTextIsUtcWithTruncatedMilliseconds)
{
    using namespace std::chrono;
    EXPECT_EQ(SessionManifest::wallClockText(system_clock::time_point(milliseconds(1500))),
              "1970-01-01T00:00:01.500Z");
    // The time lies 0.999999 seconds past 08:00:00. Rounding to milliseconds would carry it to
    // 08:00:01.000; cutting the digits off keeps it within its second.
    const auto date = system_clock::time_point(seconds(1714550400) + microseconds(999999)); // 2024-05-01
    EXPECT_EQ(SessionManifest::wallClockText(date), "2024-05-01T08:00:00.999Z");
}

TEST(JsonTextTest, NumbersAndStringsInTheEncoderForm)
{
    struct Case {
        double value;
        const char* text;
    };
    // Whole numbers have no decimal point, other values get the shortest digits that identify
    // them, and very small or large ones use an exponent: 0.0001 is still plain, while 1e-05 is
    // not.
    const Case cases[] = {
        {48000, "48000"}, {0.25, "0.25"}, {0.1, "0.1"},     {-0.0123, "-0.0123"}, {1e-5, "1e-05"},
        {0.0001, "0.0001"}, {1.0 / 3.0, "0.3333333333333333"}, {1e17, "1e+17"}, {123456789.125, "123456789.125"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonText::formatDouble(c.value), c.text);
        // Reading the text back must give exactly the same double, which is why the comparison has
        // no tolerance.
        EXPECT_EQ(std::stod(JsonText::formatDouble(c.value)), c.value);
    }
    // The slash is escaped although JSON does not require it, and a control character without a
    // short form is written as a four-digit code.
    EXPECT_EQ(JsonText::pretty(json("a/b\"c\\\n\x01")), R"("a\/b\"c\\\n\u0001")");
    // The byte ff can never occur in UTF-8. It is replaced by the three bytes of the replacement
    // character U+FFFD, so one bad name does not keep a record from being written.
    EXPECT_EQ(JsonText::pretty(json(std::string("ok \xff end"))), "\"ok \xEF\xBF\xBD end\"");
    // The input has b before a; the output is sorted, and the empty list takes the same three-line
    // form as in the session file.
    EXPECT_EQ(JsonText::pretty(json::parse(R"({"b":[],"a":{"c":true}})")),
              "{\n  \"a\" : {\n    \"c\" : true\n  },\n  \"b\" : [\n\n  ]\n}");
}

} // namespace
} // namespace kb
