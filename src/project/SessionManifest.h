#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

// The record of one recording, kept beside the media as "session.json": which files were
// written, where each starts on the recording's time base, every program switch, marker,
// sync slate and soundboard event, the timeline rate, the start timecode and the timing
// of the stop.
//
// Times are seconds as doubles. `recordStart.hostSeconds` is the recording's zero on the
// host clock (start + 1 s); every offset in the record is seconds after that zero.
// Wall-clock texts are UTC with milliseconds ("2024-05-01T08:00:01.000Z",
// `wallClockText`). `fileName` paths are relative to the session folder, '/'-separated.
//
// A plain value: copy it whole to hand it on. The recorder builds it; exporters, the
// summary and the player only read it.
struct SessionManifest {
    struct TimeReference {
        std::string wallClock{};
        double hostSeconds = 0;
        bool operator==(const TimeReference&) const = default;
    };

    // One movie: an ISO movie in `videoTracks`, or the program movie ("Program").
    // The optional statistics are filled at stop. A movie that got no picture (the
    // recording stopped before its first one) has no file; the final record keeps its
    // entry with `appendedFrames` 0 and no `firstFrameOffsetSeconds` (for the program
    // movie, too, which otherwise carries no `appendedFrames`).
    struct VideoTrack {
        std::string sourceName{};
        std::string fileName{};
        std::optional<double> firstFrameOffsetSeconds{};
        std::optional<std::int64_t> appendedFrames{};
        std::optional<std::int64_t> droppedFrames{};
        std::optional<std::int64_t> duplicatedFrames{};
        std::optional<bool> failed{};
        std::optional<std::int64_t> width{};
        std::optional<std::int64_t> height{};
        bool operator==(const VideoTrack&) const = default;
    };

    // One WAV file. `channelIndex` is the first channel in the audio engine's widened
    // input; `channelCount` is present (2) only for stereo files, absent means 1.
    struct AudioTrack {
        std::int64_t channelIndex = 0;
        std::string channelName{};
        std::string fileName{};
        std::optional<double> firstSampleOffsetSeconds{};
        std::optional<bool> failed{};
        std::optional<std::int64_t> channelCount{};
        bool operator==(const AudioTrack&) const = default;
    };

    // A program switch. Readers take an absent `transition`, or anything but "fade", as
    // a cut; `fadeDurationSeconds` accompanies "fade".
    struct SwitchEvent {
        double offsetSeconds = 0;
        std::string sourceName{};
        std::optional<std::string> transition{};
        std::optional<double> fadeDurationSeconds{};
        bool operator==(const SwitchEvent&) const = default;
    };

    // A marker. `color` is normally a MarkerColor text but readers may meet any text.
    struct Marker {
        double offsetSeconds = 0;
        std::string name{};
        std::string color{};
        bool operator==(const Marker&) const = default;
    };

    // A soundboard event: `soundId` is canonical upper-case UUID text, `action` is
    // "start", "stop" or "end".
    struct SoundEvent {
        double offsetSeconds = 0;
        std::string soundId{};
        std::string name{};
        std::string action{};
        bool operator==(const SoundEvent&) const = default;
    };

    std::string appVersion{};
    std::string sessionName{};
    std::string createdAt{};
    TimeReference recordStart{};
    double audioSampleRateHz = 48000;
    std::string videoCodec{};
    std::vector<VideoTrack> videoTracks{};
    std::vector<AudioTrack> audioTracks{};
    std::optional<VideoTrack> programTrack{};
    std::vector<SwitchEvent> switchEvents{};
    std::vector<double> syncMarkers{};
    std::vector<Marker> markers{};
    std::optional<std::vector<SoundEvent>> soundEvents{}; // present from the first event on
    std::optional<double> timelineFPS{};                   // readers use 25 when absent
    std::optional<std::string> timecodeStart{};
    std::optional<std::int64_t> timecodeStartFrames{};
    std::optional<std::string> recordStopWallClock{}; // final write only
    std::optional<double> durationSeconds{};           // final write only
    std::optional<double> audioClockDriftSecondsAtStop{};

    bool operator==(const SessionManifest&) const = default;

    static constexpr const char* kFileName = "session.json";

    // The record as the bytes of "session.json": UTF-8, pretty-printed with sorted keys
    // in the platform encoder's layout, absent optional values left out (never null).
    // An optional number that is not finite cannot be written: it is left out and its
    // path ("videoTracks[1].firstFrameOffsetSeconds") is added to `omitted`. A required
    // number that is not finite fails the encoding: nullopt with the reason in `error`.
    // Encoding the same record twice gives the same bytes.
    std::optional<std::string> encode(std::string* error = nullptr, std::vector<std::string>* omitted = nullptr) const;

    // Writes "session.json" into `sessionFolder` atomically (a temporary file in the same
    // folder renamed over the old one, so readers see the old or the new file, never a
    // part) and lists it in the folder's ".hidden" so file managers hide it. Never
    // throws: a failure is logged on the "recording" channel, leaves the previous file as
    // it was and comes back as an English reason ("could not create a temporary file in
    // /x: Permission denied"); none on success. Synchronous; any thread.
    std::optional<std::string> write(const std::filesystem::path& sessionFolder) const;

    // Whether a track's file holds nothing: a movie closed without a picture
    // (`appendedFrames` 0), or, in a final record, a WAV file that received no audio (no
    // `firstSampleOffsetSeconds`). Records without the statistics say nothing empty.
    static bool holdsNoPicture(const VideoTrack& track) { return track.appendedFrames == std::int64_t(0); }
    bool holdsNoAudio(const AudioTrack& track) const
    {
        return durationSeconds.has_value() && !track.firstSampleOffsetSeconds.has_value();
    }
    // The record as the editor projects show it: without the movies and WAV files that
    // hold nothing, which would otherwise become clips of media that is not there.
    SessionManifest withoutEmptyMedia() const;

    // Decodes a record. Required keys must be present with their JSON type; optional keys
    // may be missing or null; a wrong type fails the whole record, even for an optional
    // key; unknown keys are ignored. A `fileName` that is absolute or holds ".." fails
    // too, so no path built from a record leaves its session folder. On failure returns
    // nullopt with an English reason in `error` when given.
    static std::optional<SessionManifest> decode(std::string_view bytes, std::string* error = nullptr);

    // Reads and decodes "session.json" of `sessionFolder` in one step. A file larger than
    // kMaxFileBytes is refused unread: no recording comes near it (a day-long show with a
    // cut every few seconds writes a few megabytes), and a planted one must not cost the
    // session browser seconds and gigabytes.
    static constexpr std::uint64_t kMaxFileBytes = std::uint64_t(16) << 20;
    static std::optional<SessionManifest> read(const std::filesystem::path& sessionFolder,
                                               std::string* error = nullptr);

    // `date` as UTC internet date-time with milliseconds: "yyyy-MM-ddTHH:mm:ss.SSSZ"
    // (fraction truncated).
    static std::string wallClockText(std::chrono::system_clock::time_point date);

    // The timeline rate readers use: `timelineFPS`, or 25 when absent.
    double timelineFPSOrDefault() const { return timelineFPS.value_or(25.0); }
};

} // namespace kb
