// Session data at the end of a long recording: encoding, writing and reading the
// session.json of a 4-hour show with thousands of cuts and markers, the marker lists and
// the summary built from it, the bext stamp of WAV files of 3.9 GiB (RIFF) and 8 GiB
// (RF64) without reading their audio, and packing a session folder into a ZIP archive.
//
// Targets: the final record write (encode + atomic write with fsync) under 50 ms, reading
// it back under 50 ms, the bext stamp under 1 ms whatever the file size.
#include "project/BWF.h"
#include "project/NLEProjectExporter.h"
#include "project/SessionExporter.h"
#include "project/SessionManifest.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kb::SessionManifest;

constexpr double kFourHours = 4 * 3600;

// A 4-hour show: 8 cameras, 16 audio tracks, a cut every 4.8 s (3000), a marker every
// 7.2 s (2000), 500 sync slates and 1000 soundboard events, all statistics filled in.
const SessionManifest& fourHourShow()
{
    static const SessionManifest show = [] {
        SessionManifest m;
        m.appVersion = "0.1.0";
        m.sessionName = "Weekly Roundtable – episode 212";
        m.createdAt = "2024-05-01T08:00:00.123Z";
        m.recordStart = {"2024-05-01T08:00:01.123Z", 182734.25};
        m.videoCodec = "ProRes 422, 1080p, 50 fps";
        for (int i = 1; i <= 8; ++i) {
            SessionManifest::VideoTrack t{"Camera " + std::to_string(i),
                                          "Video ISO/Cam" + std::to_string(i) + "_Camera " + std::to_string(i) + ".mov"};
            t.firstFrameOffsetSeconds = 0.02 * i;
            t.appendedFrames = 720000;
            t.droppedFrames = i;
            t.duplicatedFrames = 2 * i;
            t.failed = false;
            t.width = 1920;
            t.height = 1080;
            m.videoTracks.push_back(t);
        }
        for (int i = 1; i <= 16; ++i) {
            SessionManifest::AudioTrack a{i - 1, "Mic " + std::to_string(i),
                                          "Audio ISO/Audio_" + std::to_string(i) + "_Mic " + std::to_string(i) + ".wav"};
            a.firstSampleOffsetSeconds = 0.0213 + 0.001 * i;
            a.failed = false;
            if (i % 4 == 0)
                a.channelCount = 2;
            m.audioTracks.push_back(a);
        }
        SessionManifest::VideoTrack program{"Program", "Program/Program.mov"};
        program.firstFrameOffsetSeconds = 0.04;
        program.droppedFrames = 0;
        program.failed = false;
        program.width = 1920;
        program.height = 1080;
        m.programTrack = program;
        for (int i = 0; i < 3000; ++i)
            m.switchEvents.push_back({i * 4.8 + 0.123, "Camera " + std::to_string(i % 8 + 1), i % 5 ? "cut" : "fade",
                                      i % 5 ? std::optional<double>() : 0.5});
        for (int i = 0; i < 500; ++i)
            m.syncMarkers.push_back(i * 28.8 + 0.3);
        static const char* kColors[] = {"green", "yellow", "red", "blue", "purple", "orange"};
        for (int i = 0; i < 2000; ++i)
            m.markers.push_back({i * 7.2 + 1.337, i % 3 ? "Highlight" : "Guest, laughs", kColors[i % 6]});
        m.soundEvents.emplace();
        for (int i = 0; i < 1000; ++i)
            m.soundEvents->push_back({i * 14.4, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "Applause",
                                      i % 2 ? "end" : "start"});
        m.timelineFPS = 50;
        m.timecodeStart = "10:00:01:00";
        m.timecodeStartFrames = 1800050;
        m.recordStopWallClock = "2024-05-01T12:00:02.456Z";
        m.durationSeconds = kFourHours;
        m.audioClockDriftSecondsAtStop = -0.0123;
        return m;
    }();
    return show;
}

fs::path scratchFolder(const char* name)
{
    const fs::path folder = fs::temp_directory_path() / ("kb-project-bench-" + std::to_string(::getpid())) / name;
    fs::create_directories(folder);
    return folder;
}

void BM_ManifestEncode(benchmark::State& state)
{
    const SessionManifest& show = fourHourShow();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto text = show.encode();
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["file_KiB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_ManifestEncode)->Unit(benchmark::kMillisecond);

void BM_ManifestDecode(benchmark::State& state)
{
    const std::string text = *fourHourShow().encode();
    for (auto _ : state) {
        auto decoded = SessionManifest::decode(text);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_ManifestDecode)->Unit(benchmark::kMillisecond);

// The recorder's final write: encode, temporary file, fsync, rename.
void BM_ManifestWrite(benchmark::State& state)
{
    const fs::path folder = scratchFolder("write");
    for (auto _ : state)
        fourHourShow().write(folder);
    fs::remove_all(folder);
}
BENCHMARK(BM_ManifestWrite)->Unit(benchmark::kMillisecond);

// A reader (player, ZIP export) loading the record in one step.
void BM_ManifestRead(benchmark::State& state)
{
    const fs::path folder = scratchFolder("read");
    fourHourShow().write(folder);
    for (auto _ : state) {
        auto read = SessionManifest::read(folder);
        if (!read)
            state.SkipWithError("session.json did not read back");
        benchmark::DoNotOptimize(read);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_ManifestRead)->Unit(benchmark::kMillisecond);

void BM_MarkerListsAndSummary(benchmark::State& state)
{
    const SessionManifest& show = fourHourShow();
    for (auto _ : state) {
        auto csv = kb::NLEProjectExporter::markersCSV(show, 50);
        auto edl = kb::NLEProjectExporter::markersEDL(show, 50);
        auto info = kb::SessionExporter::humanReadableInfo(show, "Weekly Roundtable_2024-05-01T1000");
        benchmark::DoNotOptimize(csv);
        benchmark::DoNotOptimize(edl);
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(BM_MarkerListsAndSummary)->Unit(benchmark::kMillisecond);

std::string le(std::uint64_t value, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}

// A sparse WAV of `length` bytes: a real header, holes for the audio (nothing to read).
fs::path sparseWave(const fs::path& folder, std::uint64_t length, bool rf64)
{
    const fs::path path = folder / (rf64 ? "long-rf64.wav" : "long-riff.wav");
    const std::string fmt = "fmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(48000, 4) + le(288000, 4) + le(6, 2) + le(24, 2);
    std::string header;
    if (rf64)
        header = "RF64" + le(0xffffffffu, 4) + "WAVE" + "ds64" + le(28, 4) + le(length - 8, 8) + le(length - 80, 8)
            + le((length - 80) / 6, 8) + le(0, 4) + fmt + "data" + le(0xffffffffu, 4);
    else
        header = "RIFF" + le(length - 8, 4) + "WAVE" + fmt + "data" + le(length - 44, 4);
    std::ofstream(path, std::ios::binary).write(header.data(), static_cast<std::streamsize>(header.size()));
    fs::resize_file(path, length);
    return path;
}

void BM_BextStamp(benchmark::State& state)
{
    const bool rf64 = state.range(0) != 0;
    const std::uint64_t length = rf64 ? (8ull << 30) : (4ull << 30) - (64ull << 20);
    const fs::path folder = scratchFolder(rf64 ? "bext-rf64" : "bext-riff");
    const fs::path wav = sparseWave(folder, length, rf64);
    const auto start = std::chrono::system_clock::now();
    for (auto _ : state) {
        kb::BWF::patchTimeReference(wav, 1728012000, start);
        state.PauseTiming();
        fs::resize_file(wav, length); // take the chunk off again for the next round
        state.ResumeTiming();
    }
    state.counters["file_GiB"] = static_cast<double>(length) / (1ull << 30);
    fs::remove_all(folder);
}
BENCHMARK(BM_BextStamp)->Arg(0)->Arg(1)->ArgNames({"rf64"})->Unit(benchmark::kMicrosecond);

// Packing a session of 256 MiB of media (in the page cache) and the text files: the
// media is stored, so this runs at copy speed.
void BM_ZipExport(benchmark::State& state)
{
    const fs::path root = scratchFolder("zip");
    const fs::path session = root / "Weekly Roundtable_2024-05-01T1000";
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (int cam = 1; cam <= 4; ++cam) {
        fs::create_directories(session / "Video ISO");
        std::ofstream out(session / "Video ISO" / ("Cam" + std::to_string(cam) + ".mov"), std::ios::binary);
        for (int mib = 0; mib < 64; ++mib)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    fourHourShow().write(session);
    std::uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(session))
        if (entry.is_regular_file())
            total += entry.file_size();

    for (auto _ : state) {
        const auto failure = kb::SessionExporter::exportSession(session, root / "show.zip");
        if (failure)
            state.SkipWithError(failure->message.toStdString().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total) * state.iterations());
    fs::remove_all(root);
}
BENCHMARK(BM_ZipExport)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const auto& show = fourHourShow();
    std::printf("4-hour show: %zu cuts, %zu markers, %zu sync slates, %zu sound events; session.json %zu KiB\n",
                show.switchEvents.size(), show.markers.size(), show.syncMarkers.size(), show.soundEvents->size(),
                show.encode()->size() / 1024);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(fs::temp_directory_path() / ("kb-project-bench-" + std::to_string(::getpid())), ignored);
    return 0;
}
