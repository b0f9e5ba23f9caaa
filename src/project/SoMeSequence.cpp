// The vertical social-media sequence of the interchange-XML projects: a 1080 × 1920
// sequence that strings together a stretch of the program movie around every marker,
// scaled to fill the frame.
#include "project/FrameMath.h"
#include "project/TextFormat.h"
#include "project/XMEMLDocument.h"
#include "project/XMEMLTables.h"
#include "project/XMLText.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kb::NLEProjectExporter::XMEMLDocument {

namespace {

using TextTemplate::render;
namespace T = XMEMLTables;

// The editors' scale parameter, in percent, that makes the program picture cover the
// vertical frame. Premiere Pro scales relative to the picture's own size; DaVinci
// Resolve relative to the picture as already fitted into the frame.
std::string scaleText(const VideoItem& program, bool resolveScaling)
{
    const double sx = 1080.0 / static_cast<double>(program.width);
    const double sy = 1920.0 / static_cast<double>(program.height);
    const double big = std::max(sx, sy);
    const double small = std::min(sx, sy);
    const double scale = resolveScaling ? 100 * big / small : 100 * big;
    return TextFormat::fixed(std::isfinite(scale) ? scale : 100.0, 2);
}

} // namespace

void appendSoMeSequence(std::string& out, const Values& values, const VideoItem& program, bool resolveScaling,
                        const std::vector<SoMeClip>& clips)
{
    if (clips.empty())
        return;
    const std::string scale = scaleText(program, resolveScaling);
    const double fps = values.fps;

    std::string video;
    std::string audio1;
    std::string audio2;
    std::string markers;
    std::int64_t cursor = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const SoMeClip& clip = clips[i];
        const std::int64_t n = static_cast<std::int64_t>(i + 1); // a clip left out keeps its number
        const std::int64_t in = std::max<std::int64_t>(0, frameCount(fps * (clip.inPoint - program.offset)));
        const std::int64_t available = program.frames - in;
        if (available <= 0)
            continue;
        const std::int64_t length = std::min(available, std::max<std::int64_t>(1, frameCount(fps * clip.duration)));
        const std::int64_t start = cursor;
        const std::int64_t end = cursor + length;
        const std::string name = XMLText::escaped(clip.name);
        std::array<TextTemplate::Value, 11> items = {{{"n", n},
                                                      {"clip", name},
                                                      {"len", length},
                                                      {"rate", values.rate},
                                                      {"start", start},
                                                      {"end", end},
                                                      {"in", in},
                                                      {"out", in + length},
                                                      {"scale", scale},
                                                      {"programID", program.fileID},
                                                      {"x", std::int64_t(1)}}};
        render(video, T::kSoMeVideoClip, items);
        render(audio1, T::kSoMeAudioClip, items);
        items.back() = {"x", std::int64_t(2)};
        render(audio2, T::kSoMeAudioClip, items);
        // The marker keeps its distance from the clip's in-point, also when the clip's
        // first frame moved because the program movie starts later.
        render(markers, T::kMarker,
               {{"markerName", name}, {"markerFrame", start + frameCount(fps * (clip.markerOffset - clip.inPoint))}});
        cursor = end;
    }

    render(out, T::kSoMeHead, {{"name", values.name}, {"someTotal", cursor}, {"rate", values.rate}});
    out += video;
    render(out, T::kSoMeAudioStart, {{"sampleRate", values.sampleRate}});
    out += audio1;
    render(out, T::kSoMeBetweenAudioTracks, {});
    out += audio2;
    render(out, T::kSoMeTail, {{"rate", values.rate}});
    out += markers;
    render(out, T::kSoMeEnd, {});
}

} // namespace kb::NLEProjectExporter::XMEMLDocument
