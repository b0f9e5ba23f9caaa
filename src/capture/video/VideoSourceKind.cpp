/*
 * Translates source kinds to text and back by searching one shared table, so the two directions
 * cannot disagree.
 */
#include "capture/video/VideoSourceKind.h"

#include <array>
#include <utility>

namespace kb {
namespace {
// A new kind needs a row here and a larger array size; without its row, rawValue() gives a null
// string for it.
constexpr std::array<std::pair<VideoSourceKind, const char16_t*>, 5> kRawValues{{
    {VideoSourceKind::deckLink, u"deckLink"},
    {VideoSourceKind::ndi, u"ndi"},
    {VideoSourceKind::testPattern, u"testPattern"},
    {VideoSourceKind::camera, u"camera"},
    {VideoSourceKind::call, u"call"},
}};
} // namespace

QString rawValue(VideoSourceKind kind)
{
    for (const auto& [k, raw] : kRawValues)
        if (k == kind)
            return QString::fromUtf16(raw);
    return {};
}

std::optional<VideoSourceKind> videoSourceKindFromRawValue(QStringView raw)
{
    for (const auto& [kind, text] : kRawValues)
        if (raw == QStringView(text))
            return kind;
    return std::nullopt;
}

} // namespace kb
