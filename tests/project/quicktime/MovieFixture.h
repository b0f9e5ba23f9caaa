#pragma once

#include <QString>

#include <string>

namespace kb::test {

// A small QuickTime movie made in-process with libavformat's mov muxer, the way the
// studio's writers make theirs.
struct MovieSpec {
    enum class Codec { ProRes, H264 };

    Codec codec = Codec::ProRes;
    bool video = true;
    bool audio = false; // 24-bit stereo PCM
    int width = 160;
    int height = 96;
    int fpsNum = 25;
    int fpsDen = 1;
    double seconds = 2.0;
    int sampleRate = 48000;
    int audioFramesPerPacket = 1024;
    double audioDelaySeconds = 0; // sound starts this long after the picture
    // The mov muxer's movflags. With "frag_custom" a fragment is flushed every
    // `fragmentSeconds` of video; an empty string writes a plain movie.
    std::string movflags = "+frag_custom+empty_moov";
    double fragmentSeconds = 1.0;
    // False: stop as a crashed writer would, without the muxer's trailer (no index at
    // the end, and the fragment being gathered is never written).
    bool finish = true;
    // Encodes one picture and writes its packet for every frame: real boxes around a
    // cheap payload, for large movies (intra codecs only).
    bool repeatOnePicture = false;
    bool flatPicture = false; // mid-grey pictures, the cheapest to encode and store
};

// Writes the movie; false with the reason in `error` when FFmpeg refuses.
bool writeMovie(const QString& path, const MovieSpec& spec, QString* error = nullptr);

} // namespace kb::test
