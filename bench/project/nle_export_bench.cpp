// Editor-project export at the end of a 4-hour show: 8 ISO cameras and the program
// movie (50 fps, 720,000 frames each), 16 WAV tracks, 2000 cuts, 500 markers. The media
// are real QuickTime and WAV headers around placeholder samples (a sparse hole for the
// audio), so the exporter reads exactly what it reads of a real session.
//
// Target: writeAll (media lengths read once, the Premiere, Resolve, Resolve social and
// Final Cut documents, the marker lists, each written atomically with fsync) under
// 0.5 s. The other figures split that time into reading the media and building text.
#include "project/NLEMedia.h"
#include "project/NLEProjectExporter.h"

#include "../../tests/project/NLEMediaFixtures.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <system_error>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kb::SessionManifest;
namespace Exporter = kb::NLEProjectExporter;

constexpr double kFourHours = 4 * 3600;
constexpr int kFPS = 50;
constexpr int kSources = 8;
constexpr int kTracks = 16;

SessionManifest fourHourShow()
{
    SessionManifest m;
    m.appVersion = "0.1.0";
    m.sessionName = "Weekly Roundtable – episode 212";
    m.recordStart = {"2024-05-01T08:00:01.123Z", 182734.25};
    m.videoCodec = "ProRes 422, 1080p, 50 fps";
    for (int i = 1; i <= kSources; ++i) {
        SessionManifest::VideoTrack t{"Camera " + std::to_string(i),
                                      "Video ISO/Cam" + std::to_string(i) + "_Camera " + std::to_string(i) + ".mov"};
        t.firstFrameOffsetSeconds = 0.02 * i;
        t.width = 1920;
        t.height = 1080;
        m.videoTracks.push_back(t);
    }
    for (int i = 1; i <= kTracks; ++i) {
        SessionManifest::AudioTrack a{i - 1, "Mic " + std::to_string(i),
                                      "Audio ISO/Audio_" + std::to_string(i) + "_Mic " + std::to_string(i) + ".wav"};
        a.firstSampleOffsetSeconds = 0.0213 - 0.001 * i;
        if (i % 4 == 0)
            a.channelCount = 2;
        m.audioTracks.push_back(a);
    }
    SessionManifest::VideoTrack program{"Program", "Program/Program.mov"};
    program.firstFrameOffsetSeconds = 0.04;
    program.width = 1920;
    program.height = 1080;
    m.programTrack = program;
    // 2000 cuts, every fifth a half-second fade; a guest without an ISO file now and then.
    for (int i = 0; i < 2000; ++i) {
        const std::string source = i % 97 == 13 ? "Guest (call)" : "Camera " + std::to_string(i % kSources + 1);
        m.switchEvents.push_back({i * 7.2 + 0.123, source, i % 5 ? "cut" : "fade",
                                  i % 5 ? std::optional<double>() : 0.5});
    }
    static const char* kColors[] = {"green", "yellow", "red", "blue", "purple", "orange"};
    for (int i = 0; i < 450; ++i)
        m.markers.push_back({i * 32.0 + 1.337, i % 3 ? "Highlight" : "Guest, laughs & applause", kColors[i % 6]});
    for (int i = 0; i < 50; ++i)
        m.syncMarkers.push_back(i * 288.0 + 0.3);
    m.timelineFPS = kFPS;
    m.timecodeStart = "10:00:01:00";
    m.timecodeStartFrames = 1800050;
    m.durationSeconds = kFourHours;
    return m;
}

// The session folder, made once per process: one placeholder movie linked under every
// movie name (each is still opened on its own), a sparse WAV file per track.
const fs::path& sessionFolder()
{
    static const fs::path folder = [] {
        const fs::path root = fs::temp_directory_path() / ("kb-nle-bench-" + std::to_string(::getpid()));
        const SessionManifest m = fourHourShow();
        fs::create_directories(root / "Video ISO");
        fs::create_directories(root / "Program");
        fs::create_directories(root / "Audio ISO");
        const fs::path movie = root / m.programTrack->fileName;
        std::string error;
        if (!kb::test::writePlaceholderMovie(movie, static_cast<std::int64_t>(kFourHours * kFPS), kFPS, 1920, 1080,
                                             &error))
            std::abort();
        for (const auto& track : m.videoTracks)
            fs::create_hard_link(movie, root / track.fileName);
        for (const auto& track : m.audioTracks)
            kb::test::writeSilentWav(root / track.fileName, static_cast<std::int64_t>(kFourHours * 48000), 48000,
                                     static_cast<int>(track.channelCount.value_or(1)));
        return root;
    }();
    return folder;
}

// The whole export as the recorder runs it at stop.
void BM_WriteAll(benchmark::State& state)
{
    const SessionManifest show = fourHourShow();
    const fs::path& folder = sessionFolder();
    for (auto _ : state)
        Exporter::writeAll(show, folder, kb::NLEExportSelection{}, kb::SoMeClipLengths{});
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder / "Project files"))
        bytes += entry.file_size();
    state.counters["projects_KiB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_WriteAll)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Reading every file's length: 9 movie headers and 16 WAV headers.
void BM_ReadMediaLengths(benchmark::State& state)
{
    const SessionManifest show = fourHourShow();
    const fs::path& folder = sessionFolder();
    for (auto _ : state) {
        auto media = Exporter::SessionMedia::read(show, folder);
        if (!media.video.front().movieLength)
            state.SkipWithError("the movie duration did not read");
        benchmark::DoNotOptimize(media);
    }
}
BENCHMARK(BM_ReadMediaLengths)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Building the documents' text from lengths already read (arg: 0 Premiere, 1 Resolve
// social, 2 Final Cut).
void BM_BuildDocument(benchmark::State& state)
{
    const SessionManifest show = fourHourShow();
    const auto media = Exporter::SessionMedia::read(show, sessionFolder());
    const kb::SoMeClipLengths lengths;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text;
        switch (state.range(0)) {
        case 0:
            text = Exporter::xmeml(show, media, kFPS, Exporter::XMEMLDialect::premiere, false, true, lengths);
            break;
        case 1:
            text = Exporter::xmeml(show, media, kFPS, Exporter::XMEMLDialect::resolve, true, true, lengths);
            break;
        default:
            text = Exporter::fcpxml(show, media, kFPS, true, lengths);
            break;
        }
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["KiB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_BuildDocument)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(fs::temp_directory_path() / ("kb-nle-bench-" + std::to_string(::getpid())), ignored);
    return 0;
}
