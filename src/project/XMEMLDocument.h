#pragma once

#include "project/NLEProjectExporter.h"

#include <cstdint>
#include <string>
#include <vector>

// What the pieces of one interchange-XML document share: the document values and the
// video items. Internal to InterchangeXML.cpp and SoMeSequence.cpp.
namespace kb::NLEProjectExporter::XMEMLDocument {

struct Values {
    double fps = 25;
    std::string rate;         // "<rate><timebase>25</timebase><ntsc>FALSE</ntsc></rate>"; 30 and TRUE at 29.97
    std::string name;         // the session name, escaped
    std::int64_t sampleRate = 48000;
};

// One movie in the document. Texts are escaped already, except `sourceName`, which the
// cut compares with the record's switch events.
struct VideoItem {
    std::string fileID;
    std::string sourceName;
    std::string clip;
    std::string fileName;
    std::string pathurl;
    double offset = 0;
    std::int64_t startFrames = 0; // the first frame's time of day, as the movie's timecode track holds it
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool hasAudio = false;
    std::int64_t frames = 1;
};

// Appends "sequence-some": a 1080 × 1920 sequence of the program around every clip of
// `clips`, scaled to fill the frame for DaVinci Resolve (`resolveScaling`) or Premiere
// Pro. Appends nothing when `clips` is empty.
void appendSoMeSequence(std::string& out, const Values& values, const VideoItem& program, bool resolveScaling,
                        const std::vector<SoMeClip>& clips);

} // namespace kb::NLEProjectExporter::XMEMLDocument
