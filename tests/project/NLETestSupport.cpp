/*
 * Supplies the show used by the project tests, puts its media on disk and examines the documents
 * written from it. The show and its media belong together: file names, offsets and durations in
 * the record decide what is created. Checks on documents work on plain text, either by running
 * xmllint on a temporary copy or by searching for markup and undoing its escaping. Golden files
 * are read here too, and refreshed on request.
 */
#include "NLETestSupport.h"

#include "NLEMediaFixtures.h"
#include "ProjectTestSupport.h"
#include "project/Rounding.h"
#include "project/XMLText.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace kb::test {

// The values depend on each other and on expected results elsewhere, so a change here reaches the
// golden files and tests that quote frame numbers. The session name contains characters that XML
// must escape.
SessionManifest goldenShow()
{
    SessionManifest m;
    m.appVersion = "0.1.0";
    m.sessionName = "Q&A <live>";
    m.createdAt = "2024-05-01T08:00:00.000Z";
    m.recordStart = {"2024-05-01T08:00:01.000Z", 1000.0};
    m.audioSampleRateHz = 48000;
    m.videoCodec = "ProRes 422";
    SessionManifest::VideoTrack camA{"Cam A", "Video ISO/Cam1_Cam A.mov"};
    camA.firstFrameOffsetSeconds = 0;
    camA.width = 1920;
    camA.height = 1080;
    // Copied once the size and offset are set, so both cameras share them and only the names
    // differ.
    SessionManifest::VideoTrack camB = camA;
    camB.sourceName = "Cam B";
    camB.fileName = "Video ISO/Cam2_Cam B.mov";
    m.videoTracks = {camA, camB};
    SessionManifest::VideoTrack program{"Program", "Program/Program.mov"};
    program.firstFrameOffsetSeconds = 0;
    program.width = 1920;
    program.height = 1080;
    m.programTrack = program;
    SessionManifest::AudioTrack host{0, "Host", "Audio ISO/Audio_1_Host.wav"};
    host.firstSampleOffsetSeconds = -0.5;
    host.channelCount = 2;
    // The guest's channel count stays unset, which createMedia takes as mono.
    SessionManifest::AudioTrack guest{2, "Guest", "Audio ISO/Audio_2_Guest.wav"};
    guest.firstSampleOffsetSeconds = 0.02;
    m.audioTracks = {host, guest};
    m.switchEvents = {{0, "Cam A"}, {10, "Cam B", "fade", 0.5}, {20, "Cam A", "cut"}};
    m.markers = {{5, "Intro", "green"}, {12.3456, "Guest, laughs", "red"}};
    // Falls on a half frame at 25 fps (7.5), so it shows how positions are rounded.
    m.syncMarkers = {0.3};
    m.timelineFPS = 25;
    m.timecodeStart = "10:00:00:00";
    // The same start counted in frames: 10 h × 3600 s × 25 fps. It must follow any change of the
    // rate or the timecode.
    m.timecodeStartFrames = 900000;
    m.recordStopWallClock = "2024-05-01T08:00:31.000Z";
    // Agrees with the wall clock times above, from 08:00:01 to 08:00:31.
    m.durationSeconds = 30;
    return m;
}

void createMedia(const SessionManifest& m, const std::filesystem::path& folder)
{
    const double fps = m.timelineFPSOrDefault();
    const double duration = m.durationSeconds.value_or(0);
    // A failed assertion in here leaves only this lambda, so the remaining tracks are still
    // attempted and the test is marked as failed.
    const auto movie = [&](const SessionManifest::VideoTrack& track) {
        const std::filesystem::path path = folder / track.fileName;
        std::filesystem::create_directories(path.parent_path());
        // A later first frame makes a shorter movie. With offset 0 the golden show gives 25 × 30 =
        // 750 frames.
        const std::int64_t frames = roundToInt64(fps * (duration - track.firstFrameOffsetSeconds.value_or(0)));
        std::string error;
        // At least one frame is written even when the record has no duration. The rate is rounded
        // to a whole number, so a fractional one is only approximated.
        ASSERT_TRUE(writePlaceholderMovie(path, std::max<std::int64_t>(1, frames), static_cast<int>(std::lround(fps)),
                                          64, 36, &error))
            << error;
    };
    for (const auto& track : m.videoTracks)
        movie(track);
    if (m.programTrack)
        movie(*m.programTrack);
    for (const auto& track : m.audioTracks) {
        const std::filesystem::path path = folder / track.fileName;
        std::filesystem::create_directories(path.parent_path());
        // A negative offset lengthens the file: the host starts 0.5 s early and gets 30.5 s, or
        // 1464000 sample frames at 48 kHz, while the guest gets 29.98 s.
        const double seconds = duration - track.firstSampleOffsetSeconds.value_or(0);
        ASSERT_TRUE(writeSilentWav(path, roundToInt64(seconds * m.audioSampleRateHz),
                                   static_cast<int>(m.audioSampleRateHz),
                                   static_cast<int>(track.channelCount.value_or(1))));
    }
}

std::string golden(const std::string& name, const std::string& actual)
{
    const std::filesystem::path path = std::filesystem::path(KB_PROJECT_GOLDEN_DIR) / name;
    // Only the exact value 1 refreshes. The file is then read back, so a comparison with the same
    // text passes in that run and checks nothing.
    const char* update = std::getenv("KB_UPDATE_GOLDEN");
    if (update && std::string(update) == "1")
        writeBytes(path, actual);
    return readBytes(path);
}

std::string withPortableFolder(const std::string& document, const std::filesystem::path& folder)
{
    std::string out = document;
    // The URL is escaped just as in the documents; a folder name with an ampersand would otherwise
    // not be found.
    const std::string url = XMLText::escaped(XMLText::fileURL(folder));
    for (std::size_t at = out.find(url); at != std::string::npos; at = out.find(url, at))
        out.replace(at, url.size(), "file:///SESSION");
    return out;
}

std::string xmllintErrors(const std::string& document)
{
    // A missing tool is reported as text, so tests expecting an empty string fail with the reason
    // instead of passing unchecked.
    const std::string xmllint = findTool("xmllint");
    if (xmllint.empty())
        return "xmllint is not installed";
    QTemporaryDir folder;
    const std::filesystem::path path = folder.filePath(QStringLiteral("document.xml")).toStdString();
    writeBytes(path, document);
    const ToolResult result = runTool(xmllint, {QStringLiteral("--noout"), QString::fromStdString(path.string())});
    // Warnings count as well: output on the error stream is a complaint even with exit code 0.
    if (result.exitCode == 0 && result.standardError.empty())
        return {};
    return "exit " + std::to_string(result.exitCode) + ": " + result.standardError;
}

namespace {

std::string unescaped(std::string text)
{
    // The ampersand comes last, so that "&amp;lt;" becomes "&lt;" and is not unescaped a second
    // time into "<". Searching on from one past each replacement prevents the same for
    // "&amp;amp;".
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities)
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::string(entity).size(), plain);
    return text;
}

std::filesystem::path pathOfURL(const std::string& url)
{
    std::string path;
    const std::string prefix = "file://";
    std::size_t i = url.rfind(prefix, 0) == 0 ? prefix.size() : 0;
    for (; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size()) {
            path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += url[i];
        }
    }
    return path;
}

} // namespace

std::vector<std::filesystem::path> mediaPaths(const std::string& document)
{
    std::vector<std::filesystem::path> paths;
    // The first pair matches the xmeml documents, the second FCPXML. Both are tried on every
    // document, so the caller need not say which kind it has.
    for (const auto& [open, close] : {std::pair<std::string, std::string>{"<pathurl>", "</pathurl>"}, {"src=\"", "\""}}) {
        for (std::size_t at = document.find(open); at != std::string::npos; at = document.find(open, at)) {
            at += open.size();
            const std::size_t end = document.find(close, at);
            // XML escaping was applied last when writing, so it is undone first, before the
            // percent codes. A path named twice appears twice in the result.
            paths.push_back(pathOfURL(unescaped(document.substr(at, end - at))));
        }
    }
    return paths;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack a line feed. Empty lines in between are kept, so "a\n\nb\n" gives
        // "a", "" and "b".
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Matches do not overlap: "aa" occurs once in "aaa". The needle must not be empty, since the
// search moves on by its length.
std::size_t countOf(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

} // namespace kb::test
