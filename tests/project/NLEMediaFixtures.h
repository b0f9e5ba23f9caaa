#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Media files for editor-project tests and benchmarks, with real headers and placeholder
// contents: the project writers read only lengths, so the files are cheap to make at
// any duration.
namespace kb::test {

// A QuickTime movie of `frames` video frames at `fps` frames per second, each sample a
// few placeholder bytes (not decodable): the movie header states the real duration.
// `fragmented` writes it as the recorder's writers do before finishing: an empty movie
// header and one fragment per second. False with the reason in `error` when libavformat
// refuses.
bool writePlaceholderMovie(const std::filesystem::path& path, std::int64_t frames, int fps, int width = 64,
                           int height = 36, std::string* error = nullptr, bool fragmented = false);

// The same with a frame duration of num/den seconds (1/25, 1001/30000) and, when
// `audioSeconds` is positive, a 48 kHz stereo PCM sound track of that length (silence),
// which may outlast the picture as the program movie's sound does.
struct PlaceholderMovie {
    std::int64_t frames = 1;
    int frameNum = 1;
    int frameDen = 25;
    int width = 64;
    int height = 36;
    bool fragmented = false;
    double audioSeconds = 0;
};
bool writePlaceholderMovie(const std::filesystem::path& path, const PlaceholderMovie& movie,
                           std::string* error = nullptr);

enum class WavLayout { riff, rf64 };

// A 24-bit PCM WAV file of `frames` sample frames of silence; the audio is a hole in a
// sparse file, so long files cost no disk. False when the file cannot be written.
bool writeSilentWav(const std::filesystem::path& path, std::int64_t frames, int sampleRate, int channels,
                    WavLayout layout = WavLayout::riff);

} // namespace kb::test
