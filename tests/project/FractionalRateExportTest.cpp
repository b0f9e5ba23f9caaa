// A 29.97 fps session on disk, its movies finished and its WAV files stamped as the
// recorder does it, and the editor projects written from it: every time in the projects
// must land where the media's own timecode (the movies' tmcd tracks as ffprobe reads
// them, the WAV files' bext time references) puts it.
#include "project/BWF.h"
#include "project/NLEProjectExporter.h"
#include "project/Timecode.h"
#include "project/quicktime/MovieConsolidator.h"
#include "project/quicktime/MovieTimecodeTrack.h"

#include "NLEMediaFixtures.h"
#include "NLETestSupport.h"
#include "ProjectTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <regex>

namespace kb {
namespace {

namespace fs = std::filesystem;

constexpr double kFps = 29.97;
constexpr std::int64_t kFrameValue = 1001; // one frame lasts 1001/30000 s
constexpr std::int64_t kTimescale = 30000;
constexpr double kSampleRate = 48000;

// Seconds after the zero of grid slot `slot`, as the movie writers report a first frame.
double slotSeconds(std::int64_t slot)
{
    return static_cast<double>(slot * kFrameValue) / kTimescale;
}

// "hh:mm:ss:ff" counted at 30 frames a second (non-drop), as a frame count.
std::int64_t framesOfText(const std::string& text)
{
    int h = 0, m = 0, s = 0, f = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%d:%d", &h, &m, &s, &f) != 4)
        return -1;
    return ((std::int64_t(h) * 60 + m) * 60 + s) * 30 + f;
}

// The numerator of an FCPXML time "n/30000s"; fails the test on any other denominator.
std::int64_t ticks(const std::string& time)
{
    const std::size_t slash = time.find('/');
    EXPECT_EQ(time.substr(slash + 1), "30000s") << time;
    return std::stoll(time.substr(0, slash));
}

// The value of attribute `name` in the first line of `document` that holds `needle`.
std::string attribute(const std::string& document, const std::string& needle, const std::string& name)
{
    for (const std::string& line : test::splitLines(document)) {
        if (line.find(needle) == std::string::npos)
            continue;
        const std::size_t at = line.find(" " + name + "=\"");
        if (at == std::string::npos)
            return {};
        const std::size_t begin = at + name.size() + 3;
        return line.substr(begin, line.find('"', begin) - begin);
    }
    return {};
}

// The text between `open` and the next `close` after the first `anchor` in `document`.
std::string textAfter(const std::string& document, const std::string& anchor, const std::string& open,
                      const std::string& close)
{
    const std::size_t at = document.find(anchor);
    if (at == std::string::npos)
        return {};
    const std::size_t begin = document.find(open, at) + open.size();
    return document.substr(begin, document.find(close, begin) - begin);
}

std::optional<nlohmann::json> probe(const fs::path& path)
{
    const std::string ffprobe = test::findTool("ffprobe");
    if (ffprobe.empty())
        return std::nullopt;
    const test::ToolResult run =
        test::runTool(ffprobe, {"-v", "error", "-show_streams", "-show_format", "-of", "json",
                                QString::fromStdString(path.string())});
    if (run.exitCode != 0)
        return std::nullopt;
    return nlohmann::json::parse(run.standardOutput, nullptr, false);
}

const nlohmann::json* streamOf(const nlohmann::json& probed, const std::string& type)
{
    const auto streams = probed.find("streams");
    if (streams == probed.end() || !streams->is_array())
        return nullptr;
    for (const nlohmann::json& stream : *streams)
        if (stream.value("codec_type", "") == type)
            return &stream;
    return nullptr;
}

class FractionalRateExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The zero at 10:00:36.010: 1 079 999 frames of 29.97 since midnight, so a movie
        // whose first frame is the next slot starts at 10:00:00:00 counted at 30, which
        // is 36 036 s of real time.
        startDate = test::localTime(2024, 5, 1, 10, 0, 36, 10);
        zeroFrames = Timecode::timeOfDayFrames(startDate, kFps);
        ASSERT_EQ(zeroFrames, 1079999);

        m.appVersion = "0.1.0";
        m.sessionName = "Late camera";
        m.createdAt = "2024-05-01T08:00:35.010Z";
        m.recordStart = {"2024-05-01T08:00:36.010Z", 1000.0};
        m.audioSampleRateHz = kSampleRate;
        m.videoCodec = "ProRes 422";
        m.timelineFPS = kFps;
        m.timecodeStartFrames = zeroFrames;
        m.timecodeStart = Timecode::string(zeroFrames, kFps);
        m.durationSeconds = 10.0;
        m.switchEvents = {{0, "Cam A"}, {6, "Cam B", "fade", 0.5}, {8, "Cam A", "cut"}};
        m.markers = {{1.0, "Intro", "green"}, {3.5, "Question", "red"}, {7.25, "Laugh", "yellow"}};

        // Cam A from the first slot, as an ordinary recording; Cam B joined 5 s late;
        // the program's sound runs on past its last picture, and its picture stops
        // short of the session's end.
        addMovie(m.videoTracks.emplace_back("Cam A", "Video ISO/Cam1_Cam A.mov"), 1, 298, 0);
        addMovie(m.videoTracks.emplace_back("Cam B", "Video ISO/Cam2_Cam B.mov"), 150, 145, 0);
        m.programTrack = SessionManifest::VideoTrack{"Program", "Program/Program.mov"};
        m.programTrack->width = 1920;
        m.programTrack->height = 1080;
        addMovie(*m.programTrack, 1, 290, 10.0);
        addWav(m.audioTracks.emplace_back(0, "Host", "Audio ISO/Audio_1_Host.wav"), 0.0, 10.0);
        addWav(m.audioTracks.emplace_back(1, "Guest", "Audio ISO/Audio_2_Guest.wav"), 0.25, 9.75);

        NLEProjectExporter::writeAll(m, session.path(), NLEExportSelection{}, SoMeClipLengths{});
        fcpxml = test::readBytes(session / "Project files/Late camera (FinalCut).fcpxml");
        xmeml = test::readBytes(session / "Project files/Late camera (Premiere).xml");
        ASSERT_FALSE(fcpxml.empty());
        ASSERT_FALSE(xmeml.empty());
    }

    // A movie whose first frame is grid slot `firstSlot`, finished as the recorder
    // finishes its movies: made plain, then stamped with its own start timecode.
    void addMovie(SessionManifest::VideoTrack& track, std::int64_t firstSlot, std::int64_t frames, double soundSeconds)
    {
        track.firstFrameOffsetSeconds = slotSeconds(firstSlot);
        const fs::path path = session / track.fileName;
        fs::create_directories(path.parent_path());
        std::string error;
        ASSERT_TRUE(test::writePlaceholderMovie(path, {frames, 1001, 30000, 64, 36, true, soundSeconds}, &error))
            << error;
        const QString file = QString::fromStdString(path.string());
        ASSERT_NE(QuickTime::consolidate(file).outcome, QuickTime::ConsolidationResult::Outcome::Failed);
        const std::int64_t startFrames =
            Timecode::fileStartFrames(Timecode::timeOfDayFrames(startDate, kFps), track.firstFrameOffsetSeconds, kFps);
        ASSERT_TRUE(QuickTime::addTimecodeTrack(file, kFps, startFrames));
    }

    // A WAV file whose first sample lies `offset` after the zero, stamped as the
    // recorder stamps it at stop.
    void addWav(SessionManifest::AudioTrack& track, double offset, double seconds)
    {
        track.firstSampleOffsetSeconds = offset;
        const fs::path path = session / track.fileName;
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(test::writeSilentWav(path, std::llround(seconds * kSampleRate), int(kSampleRate), 1));
        BWF::patchTimeReference(path, BWF::timeReferenceSamples(kSampleRate, offset, kFps, startDate), startDate);
    }

    // The main project's clip of a movie: on a lane above the spine.
    std::string mainProjectClip(const std::string& name) const
    {
        for (const std::string& line : test::splitLines(fcpxml))
            if (line.find("<asset-clip ref=") != std::string::npos && line.find(" lane=\"") != std::string::npos
                && line.find(" lane=\"-") == std::string::npos
                && line.find("name=\"" + name + "\"/>") != std::string::npos)
                return line;
        return {};
    }

    test::ScratchFolder session;
    std::chrono::system_clock::time_point startDate;
    std::int64_t zeroFrames = 0;
    SessionManifest m;
    std::string fcpxml;
    std::string xmeml;
};

TEST_F(FractionalRateExportTest, EveryTimeIsAWholeFrameOfTheRational)
{
    EXPECT_NE(fcpxml.find(R"(<format id="r1" name="FFVideoFormat1080p2997" frameDuration="1001/30000s" )"),
              std::string::npos);
    const std::regex time(R"re("(-?\d+)/(\d+)s")re");
    std::size_t times = 0;
    for (auto it = std::sregex_iterator(fcpxml.begin(), fcpxml.end(), time); it != std::sregex_iterator();
         ++it, ++times) {
        EXPECT_EQ((*it)[2].str(), "30000") << (*it)[0];
        EXPECT_EQ(std::stoll((*it)[1].str()) % kFrameValue, 0) << (*it)[0];
    }
    EXPECT_GT(times, 40u);

    // Markers at round(29.97 × t) frames of 1001/30000 s, one frame long.
    for (const SessionManifest::Marker& marker : m.markers) {
        const std::string start = attribute(fcpxml, "value=\"" + marker.name + "\"", "start");
        EXPECT_EQ(ticks(start), std::llround(kFps * marker.offsetSeconds) * kFrameValue) << marker.name;
        EXPECT_NEAR(double(ticks(start)) / kTimescale, marker.offsetSeconds, 0.5 * kFrameValue / kTimescale);
        EXPECT_EQ(attribute(fcpxml, "value=\"" + marker.name + "\"", "duration"), "1001/30000s");
        EXPECT_NE(xmeml.find("<name>" + marker.name + "</name>\n     <comment></comment>\n     <in>"
                             + std::to_string(std::llround(kFps * marker.offsetSeconds)) + "</in>"),
                  std::string::npos)
            << marker.name;
    }
    // The fade into Cam B at 6 s: 15 frames made even, centred on frame 180.
    const std::string dissolve = "<transition name=\"Cross Dissolve\" offset=\""
                                 + std::to_string((zeroFrames + 172) * kFrameValue) + "/30000s\" duration=\"16016/30000s\"/>";
    EXPECT_NE(fcpxml.find(dissolve), std::string::npos);
    EXPECT_NE(xmeml.find("<start>172</start>\n     <end>188</end>\n     <alignment>center</alignment>"), std::string::npos);

    // The interchange XML counts the same frames at the NTSC timebase.
    EXPECT_EQ(xmeml.find("<ntsc>FALSE</ntsc>"), std::string::npos);
    EXPECT_EQ(test::countOf(xmeml, "<rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate>"),
              test::countOf(xmeml, "<rate>"));
    EXPECT_EQ(test::xmllintErrors(fcpxml), "");
    EXPECT_EQ(test::xmllintErrors(xmeml), "");
}

TEST_F(FractionalRateExportTest, MoviesLandWhereTheirTimecodeTracksPutThem)
{
    if (test::findTool("ffprobe").empty())
        GTEST_SKIP() << "ffprobe missing";
    const std::string tcStart = attribute(fcpxml, "<sequence format=\"r1\"", "tcStart");
    EXPECT_EQ(ticks(tcStart), zeroFrames * kFrameValue);
    struct Movie {
        const char* name;
        const SessionManifest::VideoTrack& track;
        const char* fileID;
    };
    const Movie movies[] = {{"Cam A", m.videoTracks[0], "file-v1"},
                            {"Cam B", m.videoTracks[1], "file-v2"},
                            {"Program", *m.programTrack, "file-program"}};
    for (const Movie& movie : movies) {
        SCOPED_TRACE(movie.name);
        const auto probed = probe(session / movie.track.fileName);
        ASSERT_TRUE(probed && !probed->is_discarded());
        const nlohmann::json* timecode = streamOf(*probed, "data");
        const nlohmann::json* video = streamOf(*probed, "video");
        ASSERT_TRUE(timecode && video);
        ASSERT_EQ(timecode->value("codec_tag_string", ""), "tmcd");
        const std::string text = timecode->value("tags", nlohmann::json::object()).value("timecode", "");
        const std::int64_t tmcdFrames = framesOfText(text);
        const std::int64_t pictures = std::stoll(video->value("nb_frames", "0"));

        // The asset starts at the real time of the track's frame count: n × 1001/30000 s.
        const std::string named = "name=\"" + std::string(movie.name) + "\" start=";
        EXPECT_EQ(ticks(attribute(fcpxml, named, "start")), tmcdFrames * kFrameValue) << text;
        // Its clip lies on the timeline where the timeline's own timecode reaches it.
        const std::string clip = mainProjectClip(movie.name);
        EXPECT_EQ(ticks(tcStart) + ticks(attribute(clip, "lane", "offset")), tmcdFrames * kFrameValue);
        EXPECT_EQ(ticks(attribute(clip, "lane", "start")), tmcdFrames * kFrameValue);
        // As long as its picture, never its longer sound.
        EXPECT_EQ(ticks(attribute(fcpxml, named, "duration")), pictures * kFrameValue);
        EXPECT_EQ(ticks(attribute(clip, "lane", "duration")), pictures * kFrameValue);

        // The interchange XML names the same start and length, and lays the clip where
        // the sequence's timecode reaches the file's.
        const std::string fileID = movie.fileID;
        const std::string file = xmeml.substr(xmeml.find("<file id=\"" + fileID + "\">"));
        EXPECT_EQ(textAfter(file, "<timecode>", "<string>", "</string>"), text);
        EXPECT_EQ(textAfter(file, "<pathurl>", "<duration>", "</duration>"), std::to_string(pictures));
        const std::string sequenceStart = textAfter(xmeml, "<clipitem id=\"seq-" + fileID + "\">", "<start>", "</start>");
        EXPECT_EQ(zeroFrames + std::stoll(sequenceStart), tmcdFrames);
    }
    // The ordinary movie carries 10:00:00:00, 36 036 s of real time; the late one 150
    // frames (5.005 s) later.
    EXPECT_EQ(attribute(fcpxml, "name=\"Cam A\" start=", "start"), "1081080000/30000s");
    EXPECT_EQ(attribute(fcpxml, "name=\"Cam B\" start=", "start"),
              std::to_string((1080000 + 149) * kFrameValue) + "/30000s");
}

TEST_F(FractionalRateExportTest, SoundLandsWhereItsTimeReferencePutsIt)
{
    if (test::findTool("ffprobe").empty())
        GTEST_SKIP() << "ffprobe missing";
    for (const SessionManifest::AudioTrack& track : m.audioTracks) {
        SCOPED_TRACE(track.channelName);
        const auto probed = probe(session / track.fileName);
        ASSERT_TRUE(probed && !probed->is_discarded());
        const nlohmann::json tags =
            probed->value("format", nlohmann::json::object()).value("tags", nlohmann::json::object());
        const std::string reference = tags.value("time_reference", "");
        ASSERT_FALSE(reference.empty()) << probed->dump();
        const double referenceSeconds = std::stod(reference) / kSampleRate;

        // The asset's start is the whole frame of 1001/30000 s nearest to it.
        const std::int64_t start = ticks(attribute(fcpxml, "name=\"" + track.channelName + "\" start=", "start"));
        EXPECT_NEAR(double(start) / kTimescale, referenceSeconds,
                    0.5 * kFrameValue / kTimescale + 1.0 / kSampleRate);

        const std::string fileID = "file-a" + std::to_string(&track - m.audioTracks.data() + 1);
        const std::string file = xmeml.substr(xmeml.find("<file id=\"" + fileID + "\">"));
        const std::int64_t frames = std::llround(referenceSeconds * kTimescale / kFrameValue);
        EXPECT_EQ(textAfter(file, "<timecode>", "<string>", "</string>"), Timecode::string(frames, kFps));
    }
}

} // namespace
} // namespace kb
