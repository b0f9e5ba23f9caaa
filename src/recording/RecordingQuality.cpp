/*
 * Turns the recording quality choices into text, JSON and numbers, and reads them back. Three
 * tables pair each option with its raw text, and both lookup directions search the same table, so
 * writing and reading cannot disagree. toJson writes through these lookups, while fromJson checks
 * each field and gives either a complete value or none. The size, rate and multiplier functions
 * are plain mappings that keep no state.
 */
#include "recording/RecordingQuality.h"

#include <algorithm>
#include <cmath>

namespace kb {
namespace {

using Quality = RecordingQuality;

// A linear search over a few rows. A value without a row gives a null string, so a new enumerator
// needs a row here, or toJson would write a text that fromJson refuses.
template <class T, std::size_t N>
QString rawOf(const std::array<std::pair<T, const char*>, N>& table, T value)
{
    for (const auto& [v, raw] : table)
        if (v == value)
            return QString::fromUtf8(raw);
    return {};
}

// The match is exact and case-sensitive: "1080p" is found, "1080P" is not.
template <class T, std::size_t N>
std::optional<T> fromRaw(const std::array<std::pair<T, const char*>, N>& table, const QString& raw)
{
    for (const auto& [v, text] : table)
        if (raw == QString::fromUtf8(text))
            return v;
    return std::nullopt;
}

// The texts are the stored form too: after rewording one, fromJson no longer accepts JSON written
// with the old wording.
constexpr std::array<std::pair<Quality::ResolutionOption, const char*>, 4> kResolutions{{
    {Quality::ResolutionOption::automatic, "Auto (match source)"},
    {Quality::ResolutionOption::uhd2160, "2160p (4K UHD)"},
    {Quality::ResolutionOption::hd1080, "1080p"},
    {Quality::ResolutionOption::hd720, "720p"},
}};

constexpr std::array<std::pair<Quality::FrameRateOption, const char*>, 5> kFrameRates{{
    {Quality::FrameRateOption::automatic, "Auto (match source)"},
    {Quality::FrameRateOption::fps25, "25 fps"},
    {Quality::FrameRateOption::fps30, "30 fps"},
    {Quality::FrameRateOption::fps50, "50 fps"},
    {Quality::FrameRateOption::fps60, "60 fps"},
}};

constexpr std::array<std::pair<Quality::BitratePreset, const char*>, 4> kPresets{{
    {Quality::BitratePreset::low, "Low"},
    {Quality::BitratePreset::medium, "Medium"},
    {Quality::BitratePreset::high, "High"},
    {Quality::BitratePreset::custom, "Custom"},
}};

// The type is checked before get, which throws on a value that is not a string. A missing key and
// a wrong type look the same to the caller.
std::optional<QString> textAt(const nlohmann::json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

QString rawValue(Quality::ResolutionOption option) { return rawOf(kResolutions, option); }
QString rawValue(Quality::FrameRateOption option) { return rawOf(kFrameRates, option); }
QString rawValue(Quality::BitratePreset option) { return rawOf(kPresets, option); }

std::optional<Quality::ResolutionOption> resolutionOptionFromRawValue(const QString& raw)
{
    return fromRaw(kResolutions, raw);
}

std::optional<Quality::FrameRateOption> frameRateOptionFromRawValue(const QString& raw)
{
    return fromRaw(kFrameRates, raw);
}

std::optional<Quality::BitratePreset> bitratePresetFromRawValue(const QString& raw)
{
    return fromRaw(kPresets, raw);
}

std::pair<int, int> Quality::estimateSize(ResolutionOption resolution)
{
    // Only the automatic option has no fixed size, so it alone takes the fallback.
    return fixedSize(resolution).value_or(std::pair{1920, 1080});
}

std::optional<std::pair<int, int>> Quality::fixedSize(ResolutionOption resolution)
{
    switch (resolution) {
    case ResolutionOption::automatic:
        return std::nullopt;
    case ResolutionOption::uhd2160:
        return std::pair{3840, 2160};
    case ResolutionOption::hd1080:
        return std::pair{1920, 1080};
    case ResolutionOption::hd720:
        return std::pair{1280, 720};
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // when a new option lacks a case.
    return std::nullopt;
}

double Quality::encoderRate(FrameRateOption rate)
{
    switch (rate) {
    case FrameRateOption::automatic:
        return 50;
    case FrameRateOption::fps25:
        return 25;
    case FrameRateOption::fps30:
        return 30;
    case FrameRateOption::fps50:
        return 50;
    case FrameRateOption::fps60:
        return 60;
    }
    return 50;
}

double Quality::proResEstimateRate(FrameRateOption rate)
{
    return rate == FrameRateOption::automatic ? 25 : encoderRate(rate);
}

double Quality::multiplier(BitratePreset preset)
{
    // Low halves and high doubles; custom is as neutral as medium.
    switch (preset) {
    case BitratePreset::low:
        return 0.5;
    case BitratePreset::high:
        return 2.0;
    case BitratePreset::medium:
    case BitratePreset::custom:
        return 1.0;
    }
    return 1.0;
}

double Quality::clampedManualBitrateMbps(double mbps)
{
    // Tested first because every comparison with NaN is false, so std::clamp would hand it back
    // unchanged. Infinity needs no such test: it ends at the maximum.
    if (std::isnan(mbps))
        return kMinManualBitrateMbps;
    return std::clamp(mbps, kMinManualBitrateMbps, kMaxManualBitrateMbps);
}

nlohmann::json Quality::toJson() const
{
    nlohmann::json json = {{"resolution", rawValue(resolution).toStdString()},
                           {"frameRate", rawValue(frameRate).toStdString()}};
    if (bitratePreset)
        json["bitratePreset"] = rawValue(*bitratePreset).toStdString();
    // JSON has no notation for infinity or NaN, so such a rate is left out. The value is written
    // unclamped: 2000 is stored as 2000 and becomes 1000 when read.
    if (manualBitrateMbps && std::isfinite(*manualBitrateMbps))
        json["manualBitrateMbps"] = *manualBitrateMbps;
    return json;
}

std::optional<Quality> Quality::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto resolutionText = textAt(json, "resolution");
    const auto rateText = textAt(json, "frameRate");
    if (!resolutionText || !rateText)
        return std::nullopt;
    Quality quality;
    const auto resolution = resolutionOptionFromRawValue(*resolutionText);
    const auto rate = frameRateOptionFromRawValue(*rateText);
    if (!resolution || !rate)
        return std::nullopt;
    quality.resolution = *resolution;
    quality.frameRate = *rate;
    // A missing or null preset means that none was chosen. Anything else must be a known text: 5
    // or "Ultra" rejects the whole object, not just this field.
    if (const auto it = json.find("bitratePreset"); it != json.end() && !it->is_null()) {
        const auto preset = it->is_string() ? bitratePresetFromRawValue(QString::fromStdString(it->get<std::string>()))
                                            : std::nullopt;
        if (!preset)
            return std::nullopt;
        quality.bitratePreset = preset;
    }
    // Out-of-range numbers are accepted and clamped, so -3 becomes 0.5, but a string such as "20"
    // rejects the whole object.
    if (const auto it = json.find("manualBitrateMbps"); it != json.end() && !it->is_null()) {
        if (!it->is_number())
            return std::nullopt;
        quality.manualBitrateMbps = clampedManualBitrateMbps(it->get<double>());
    }
    return quality;
}

} // namespace kb
